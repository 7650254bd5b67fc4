#include "platform/resources/container.h"

#include <algorithm>
#include <charconv>
#include <set>

#include "platform/codepage/codepage.h"
#include "platform/files/atomic_file.h"
#include "platform/win32/errors.h"

namespace qx {
namespace {

constexpr std::string_view kHeader = "QXRC 1";

// Appends the code points of strict UTF-8 (no overlongs, surrogates or values past U+10FFFF)
// as UTF-16; false at the first byte that breaks the rule.
bool AppendUtf8AsUtf16(std::string_view in, std::u16string* out) {
    size_t i = 0;
    while (i < in.size()) {
        const auto lead = static_cast<unsigned char>(in[i]);
        char32_t cp = 0;
        size_t extra = 0;
        char32_t least = 0;
        if (lead < 0x80) {
            cp = lead;
        } else if ((lead & 0xE0) == 0xC0) {
            cp = lead & 0x1F, extra = 1, least = 0x80;
        } else if ((lead & 0xF0) == 0xE0) {
            cp = lead & 0x0F, extra = 2, least = 0x800;
        } else if ((lead & 0xF8) == 0xF0) {
            cp = lead & 0x07, extra = 3, least = 0x10000;
        } else {
            return false;
        }
        if (in.size() - i <= extra) return false;
        for (size_t k = 1; k <= extra; ++k) {
            const auto trail = static_cast<unsigned char>(in[i + k]);
            if ((trail & 0xC0) != 0x80) return false;
            cp = (cp << 6) | (trail & 0x3F);
        }
        if (cp < least || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return false;
        if (cp >= 0x10000) {
            cp -= 0x10000;
            out->push_back(static_cast<char16_t>(0xD800 + (cp >> 10)));
            out->push_back(static_cast<char16_t>(0xDC00 + (cp & 0x3FF)));
        } else {
            out->push_back(static_cast<char16_t>(cp));
        }
        i += extra + 1;
    }
    return true;
}

// Resolves the escapes of one text; the result is still UTF-8.
bool Unescape(std::string_view text, std::string* out, std::string* why) {
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '\\') {
            out->push_back(text[i]);
            continue;
        }
        if (++i == text.size()) {
            *why = "a backslash ends the text";
            return false;
        }
        switch (text[i]) {
            case 'n':
                out->push_back('\n');
                break;
            case 't':
                out->push_back('\t');
                break;
            case 'r':
                out->push_back('\r');
                break;
            case '\\':
                out->push_back('\\');
                break;
            case '"':
                out->push_back('"');
                break;
            default:
                *why = std::string("unknown escape \\") + text[i];
                return false;
        }
    }
    return true;
}

bool ParseLine(std::string_view line, UINT* id, std::u16string* text, std::string* why) {
    const size_t tab = line.find('\t');
    if (tab == std::string_view::npos) {
        *why = "no tab between id and text";
        return false;
    }
    const std::string_view digits = line.substr(0, tab);
    const char* end = digits.data() + digits.size();
    const bool allDigits = !digits.empty() && std::all_of(digits.begin(), digits.end(), [](char c) {
        return c >= '0' && c <= '9';
    });
    const auto parsed = std::from_chars(digits.data(), end, *id);  // errc on overflow
    if (!allDigits || parsed.ec != std::errc() || parsed.ptr != end) {
        *why = "the id is not a decimal number of 32 bits";
        return false;
    }
    std::string utf8;
    if (!Unescape(line.substr(tab + 1), &utf8, why)) return false;
    if (!AppendUtf8AsUtf16(utf8, text)) {
        *why = "the text is not UTF-8";
        return false;
    }
    return true;
}

void Escape(std::string_view utf8, std::string* out) {
    for (char c : utf8) {
        switch (c) {
            case '\n':
                out->append("\\n");
                break;
            case '\t':
                out->append("\\t");
                break;
            case '\r':
                out->append("\\r");
                break;
            case '\\':
                out->append("\\\\");
                break;
            case '"':
                out->append("\\\"");
                break;
            default:
                out->push_back(c);
        }
    }
}

}  // namespace

namespace resources {

bool LooksLikeContainer(std::string_view firstBytes) {
    return firstBytes.substr(0, 5) == "QXRC ";
}

bool ParseContainer(std::string_view bytes, StringContainerEntries* out, std::string* error) {
    StringContainerEntries entries;
    std::set<UINT> seen;
    size_t lineNo = 0;
    auto fail = [&](const std::string& why) {
        if (error) *error = "line " + std::to_string(lineNo) + ": " + why;
        return false;
    };
    while (!bytes.empty() || lineNo == 0) {
        ++lineNo;
        const size_t nl = bytes.find('\n');
        std::string_view line = bytes.substr(0, nl);
        bytes.remove_prefix(nl == std::string_view::npos ? bytes.size() : nl + 1);
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        if (lineNo == 1) {
            if (line != kHeader) return fail("not a \"QXRC 1\" resource container");
            continue;
        }
        if (line.empty()) continue;
        UINT id = 0;
        std::u16string text;
        std::string why;
        if (!ParseLine(line, &id, &text, &why)) return fail(why);
        if (!seen.insert(id).second) return fail("id " + std::to_string(id) + " given twice");
        entries.emplace_back(id, std::move(text));
    }
    std::sort(entries.begin(), entries.end(),
              [](const auto& a, const auto& b) { return a.first < b.first; });
    if (out) *out = std::move(entries);
    return true;
}

}  // namespace resources

bool WriteStringContainer(const std::string& nativePath, const StringContainerEntries& entries) {
    std::string bytes(kHeader);
    bytes.push_back('\n');
    std::set<UINT> seen;
    for (const auto& [id, text] : entries) {
        std::string utf8;
        if (!seen.insert(id).second || !qx::AppendStrictUtf8(text, &utf8)) return false;
        bytes.append(std::to_string(id)).push_back('\t');
        Escape(utf8, &bytes);
        bytes.push_back('\n');
    }
    return ReplaceFileContents(nativePath, bytes, 0644) == ERROR_SUCCESS;
}

}  // namespace qx
