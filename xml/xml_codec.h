// XmlCodec: encoding names to Windows code pages, and conversions between code pages, UTF-8,
// UTF-16 (code page 1200) and UTF-32 (65005) through the platform's code-page calls.
#pragma once

#include <cstdint>
#include <string>

// One conversion: the target and source encoding names, the source units (bytes, UTF-16
// units for 1200 or 32-bit units for 65005) and their number, the output capacity in target
// units (0 to measure; afterwards the units produced or needed), and whether a character had
// no form in the target and became its default character.
struct XmlConverter {
    std::string to;
    std::string from;
    const void* source = nullptr;
    int32_t sourceLength = 0;
    int32_t count = 0;
    int32_t lost = 0;
};

class XmlCodec {
  public:
    static constexpr int32_t kUtf16 = 1200;
    static constexpr int32_t kUtf32 = 65005;
    static constexpr int32_t kUtf8 = 65001;

    // The code page of an encoding name: 0 for the empty name (the ANSI code page), 65005 for
    // a name beginning with "UTF-32", the table's page for any other name in any ASCII case,
    // -1 for a name it does not know or of 100 bytes or more.
    static int32_t CodePageOf(const char* name);
    // Both names known and their code pages different (the empty name is GetACP's page).
    static bool CanConvert(const char* a, const char* b);
    // Converts into out (NULL: measures); returns the units and leaves them in count. On the
    // way from UTF-16 to a code page, out must offer count + 1 bytes. Nothing produced from a
    // non-empty source leaves the platform's last error.
    static int32_t Convert(XmlConverter& conversion, void* out);
};
