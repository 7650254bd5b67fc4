// Texts of the component's string table, and the [out] texts that requests hand back.
#pragma once

#include <string>
#include <string_view>

#include "core/module/module.h"
#include "platform/bstr/bstr.h"
#include "platform/codepage/codepage.h"
#include "platform/resources/strings.h"

// Loaded into a buffer of this many bytes, as every text of the table is.
inline constexpr int kStringBufferBytes = 1024;

// A text of the string table as the resource instance has it now.
inline std::u16string ResourceText(UINT id) {
    char buffer[kStringBufferBytes];
    LoadStringA(Module().ResourceInstance(), id, buffer, sizeof buffer);
    return qx::AnsiToWide(buffer);
}

// Replaces a caller's [out] text, freeing what it held; nothing when the caller gave none.
inline void SetOut(BSTR* out, std::u16string_view text) {
    if (out == nullptr) return;
    SysFreeString(*out);
    *out = SysAllocStringLen(text.data(), static_cast<UINT>(text.size()));
}
