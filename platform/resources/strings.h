// String tables of modules: LoadStringA/W read the table that a module registered.
#pragma once

#include <cstddef>

#include "platform/win32/types.h"

struct QxStringEntry {
    UINT id;
    const char16_t* text;
};

// Registers a module's table (entries sorted by id; the table outlives the module record).
QXAPI void QxSetModuleStrings(HMODULE module, const QxStringEntry* table, size_t count);
// Copies at most bufferMax - 1 bytes of the text (ANSI, the process's code page) and a
// terminator; returns the bytes copied, 0 when the module has no such string.
QXAPI int LoadStringA(HINSTANCE instance, UINT id, LPSTR buffer, int bufferMax);
QXAPI int LoadStringW(HINSTANCE instance, UINT id, LPWSTR buffer, int bufferMax);
