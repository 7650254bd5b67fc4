// Stepping through ANSI text by characters: a lead byte of a double-byte code page and the
// byte that trails it are one character, as the platform's code pages say; every other byte
// is one. Positions stay byte offsets.
#pragma once

#include <cstdint>

#include "platform/codepage/codepage.h"

class XmlCharStep {
  public:
    // For the process's ANSI code page at the time of the call.
    XmlCharStep() : dbcs_(GetACP() == CP_936) {}
    explicit XmlCharStep(bool dbcs) : dbcs_(dbcs) {}

    bool Dbcs() const { return dbcs_; }
    // Bytes of the character at p; p must not point at the terminating NUL.
    int32_t At(const char* p) const {
        if (!dbcs_ || static_cast<unsigned char>(*p) < 0x81) return 1;
        return static_cast<int32_t>(qx::CharBytesAt(p, CP_936));
    }
    // The same inside a counted text: a lead byte at its last byte is one character.
    int32_t At(const char* p, const char* end) const { return p + 1 < end ? At(p) : 1; }

  private:
    bool dbcs_;
};
