/*
 * Reads and writes a line-based text container of string resources and dialog templates. On
 * reading, ParseContents cuts the bytes into lines, checks the header, and sends each line by its
 * first word to a field parser; fields are split at raw tabs before escapes are resolved and the
 * UTF-8 becomes UTF-16. On writing, FormatContainer runs the same steps backwards with the same id
 * ranges, class names and duplicate rules, and WriteContainer hands the result to the file layer.
 * Both directions build into a local and assign the caller's output on success, so a failure
 * leaves that output as it was.
 */
#include "platform/resources/container.h"

#include <algorithm>
#include <charconv>
#include <cstdint>
#include <optional>
#include <set>

#include "platform/codepage/codepage.h"
#include "platform/files/atomic_file.h"
#include "platform/win32/errors.h"

namespace qx {
namespace {

// Compared with the whole first line, so a different version number or trailing text after it is
// refused.
constexpr std::string_view kHeader = "QXRC 1";

// Appends the code points of strict UTF-8 (no overlongs, surrogates or values past U+10FFFF)
// as UTF-16; false at the first byte that breaks the rule.
bool AppendUtf8AsUtf16(std::string_view in, std::u16string* out) {
    size_t i = 0;
    while (i < in.size()) {
        const auto lead = static_cast<unsigned char>(in[i]);
        char32_t cp = 0;
        size_t extra = 0;
        // The smallest code point that needs this many bytes. C0 80 decodes to 0, below 0x80, and
        // is refused as overlong.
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
            // A trail byte (80 to BF) with no lead before it, or a byte from F8 up.
            return false;
        }
        // The sequence needs extra + 1 bytes from i on; this keeps in[i + k] below within the
        // input when the text is cut off mid-character.
        if (in.size() - i <= extra) return false;
        for (size_t k = 1; k <= extra; ++k) {
            const auto trail = static_cast<unsigned char>(in[i + k]);
            if ((trail & 0xC0) != 0x80) return false;
            // Each trail byte adds six bits: E2 82 AC gives 0x2, then 0x82, then 0x20AC.
            cp = (cp << 6) | (trail & 0x3F);
        }
        if (cp < least || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return false;
        if (cp >= 0x10000) {
            // A surrogate pair carries 20 bits once 0x10000 is taken off: U+1F600 leaves 0xF600,
            // which becomes D83D DE00.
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
        // Steps onto the character after the backslash; the loop's own ++i then moves past it, so
        // "\\\\n" gives a backslash and an n, not a line break.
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
            // Unknown escapes fail instead of passing through, so a mistyped one is reported with
            // its line.
            default:
                *why = std::string("unknown escape \\") + text[i];
                return false;
        }
    }
    return true;
}

// One escaped UTF-8 field as UTF-16.
bool ParseText(std::string_view field, std::u16string* text, std::string* why) {
    std::string utf8;
    // Both steps append, so *text must start empty, and after a failed conversion it may hold the
    // part decoded before the bad byte.
    if (!Unescape(field, &utf8, why)) return false;
    if (!AppendUtf8AsUtf16(utf8, text)) {
        *why = "the text is not UTF-8";
        return false;
    }
    return true;
}

// A signed or unsigned decimal, or a "0x" hexadecimal number, within [least, most].
bool ParseNumber(std::string_view field, int64_t least, int64_t most, int64_t* value) {
    int base = 10;
    // A bare "0x" is too short to match here, stays decimal, and fails below because parsing stops
    // at the x.
    if (field.size() > 2 && field[0] == '0' && (field[1] == 'x' || field[1] == 'X')) {
        field.remove_prefix(2);
        base = 16;
    }
    // from_chars takes a minus sign in base 16 too, so "0x-5" has to be refused here. "-0x5" stays
    // decimal and stops at the x.
    if (field.empty() || field[0] == '+' || (base == 16 && field[0] == '-')) return false;
    const char* end = field.data() + field.size();
    const auto parsed = std::from_chars(field.data(), end, *value, base);
    // The ptr test refuses trailing characters such as "12a" or "12 ", which from_chars alone
    // would accept as 12.
    return parsed.ec == std::errc() && parsed.ptr == end && *value >= least && *value <= most;
}

// Narrows to T after the range check, so the caller's bounds must fit the type of *out. On failure
// *out is left alone and *why names the field and its bounds.
template <class T>
bool ParseField(std::string_view field, int64_t least, int64_t most, T* out, const char* what,
                std::string* why) {
    int64_t value = 0;
    if (!ParseNumber(field, least, most, &value)) {
        *why = std::string(what) + " is not a number from " + std::to_string(least) + " to " +
               std::to_string(most);
        return false;
    }
    *out = static_cast<T>(value);
    return true;
}

// Splits at the first count - 1 tabs; the last field runs to the end (later tabs are text).
bool SplitFields(std::string_view line, size_t count, std::vector<std::string_view>* fields) {
    // The fields are views into line and live no longer than its bytes. With count 10, nine tabs
    // are needed, and field 0 is the word that opens the line.
    fields->clear();
    for (size_t i = 0; i + 1 < count; ++i) {
        const size_t tab = line.find('\t');
        if (tab == std::string_view::npos) return false;
        fields->push_back(line.substr(0, tab));
        line.remove_prefix(tab + 1);
    }
    fields->push_back(line);
    return true;
}

// Reads a string line, an id and its text. Just the first tab separates, so raw tabs after it
// belong to the text.
bool ParseLine(std::string_view line, UINT* id, std::u16string* text, std::string* why) {
    const size_t tab = line.find('\t');
    if (tab == std::string_view::npos) {
        *why = "no tab between id and text";
        return false;
    }
    const std::string_view digits = line.substr(0, tab);
    const char* end = digits.data() + digits.size();
    // An id takes plain digits, with no sign and no "0x" form, unlike the numeric fields of
    // dialogs. 4294967295 is the largest accepted; 4294967296 overflows and fails.
    const bool allDigits = !digits.empty() && std::all_of(digits.begin(), digits.end(), [](char c) {
        return c >= '0' && c <= '9';
    });
    const auto parsed = std::from_chars(digits.data(), end, *id);  // errc on overflow
    if (!allDigits || parsed.ec != std::errc() || parsed.ptr != end) {
        *why = "the id is not a decimal number of 32 bits";
        return false;
    }
    return ParseText(line.substr(tab + 1), text, why);
}

// These words cannot be mistaken for a string line, which has to begin with a digit.
constexpr std::string_view kDialogWord = "DIALOG";
constexpr std::string_view kControlWord = "CONTROL";
constexpr std::string_view kEndWord = "END";
// Bounds for positions and sizes, -32768 to 32767, held as int64_t to match ParseField.
constexpr int64_t kLeastShort = INT16_MIN;
constexpr int64_t kMostShort = INT16_MAX;

// The word must be followed by a tab or the end of the line: "DIALOGS" does not match, while a
// lone "DIALOG" does and then gets the message about missing fields.
bool StartsWithWord(std::string_view line, std::string_view word) {
    return line.substr(0, word.size()) == word &&
           (line.size() == word.size() || line[word.size()] == '\t');
}

// DIALOG <id> <x> <y> <cx> <cy> <style> <font> <points> <caption>
bool ParseDialogLine(std::string_view line, DialogTemplate* dialog, std::string* why) {
    std::vector<std::string_view> f;
    if (!SplitFields(line, 10, &f)) {
        *why = "a DIALOG line needs id, x, y, cx, cy, style, font, points and caption";
        return false;
    }
    // The chain stops at the first bad field, so *why describes that one, and the fields after it
    // keep their earlier values.
    return ParseField(f[1], 1, 65535, &dialog->id, "the dialog id", why) &&
           ParseField(f[2], kLeastShort, kMostShort, &dialog->x, "x", why) &&
           ParseField(f[3], kLeastShort, kMostShort, &dialog->y, "y", why) &&
           ParseField(f[4], kLeastShort, kMostShort, &dialog->cx, "cx", why) &&
           ParseField(f[5], kLeastShort, kMostShort, &dialog->cy, "cy", why) &&
           ParseField(f[6], 0, UINT32_MAX, &dialog->style, "the style", why) &&
           ParseText(f[7], &dialog->fontName, why) &&
           ParseField(f[8], 0, 65535, &dialog->pointSize, "the point size", why) &&
           ParseText(f[9], &dialog->caption, why);
}

// The window classes the dialog layer draws, as Windows spells them.
constexpr std::u16string_view kControlClasses[] = {u"Button", u"Edit", u"Static", u"ListBox",
                                                   u"ComboBox"};

// The class's own spelling, or empty when the layer has no such class (names of window
// classes compare without regard to ASCII case, as on Windows).
std::u16string_view KnownClass(std::u16string_view name) {
    // Folds a to z alone; other characters must match exactly.
    auto fold = [](char16_t c) { return c >= u'a' && c <= u'z' ? char16_t(c - 32) : c; };
    for (std::u16string_view known : kControlClasses) {
        if (known.size() == name.size() &&
            std::equal(known.begin(), known.end(), name.begin(),
                       [&](char16_t a, char16_t b) { return fold(a) == fold(b); }))
            return known;
    }
    // Empty can serve as "not found" because no entry in the table is empty.
    return {};
}

// CONTROL <id> <class> <style> <x> <y> <cx> <cy> <text>
bool ParseControlLine(std::string_view line, ControlTemplate* control, std::string* why) {
    std::vector<std::string_view> f;
    if (!SplitFields(line, 9, &f)) {
        *why = "a CONTROL line needs id, class, style, x, y, cx, cy and text";
        return false;
    }
    std::u16string className;
    // Controls may use -1 but not 65535, whereas a dialog id runs from 1 to 65535.
    if (!ParseField(f[1], -1, 65534, &control->id, "the control id", why) ||
        !ParseText(f[2], &className, why))
        return false;
    const std::u16string_view known = KnownClass(className);
    if (known.empty()) {
        *why = "unknown control class \"" + std::string(f[2]) + "\"";
        return false;
    }
    // Stores the table's spelling, so "BUTTON" in the container arrives as "Button" in the
    // template.
    control->className = std::u16string(known);
    return ParseField(f[3], 0, UINT32_MAX, &control->style, "the style", why) &&
           ParseField(f[4], kLeastShort, kMostShort, &control->x, "x", why) &&
           ParseField(f[5], kLeastShort, kMostShort, &control->y, "y", why) &&
           ParseField(f[6], kLeastShort, kMostShort, &control->cx, "cx", why) &&
           ParseField(f[7], kLeastShort, kMostShort, &control->cy, "cy", why) &&
           ParseText(f[8], &control->text, why);
}

// The reverse of Unescape. Line breaks and tabs must not reach the container raw, since lines and
// fields are cut before escapes are resolved; a raw carriage return at the end of a line would be
// dropped as part of its ending.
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

// Leaves out the version, so "QXRC 2" passes here and is then refused by ParseContents with an
// error. Input shorter than five bytes gives false.
bool LooksLikeContainer(std::string_view firstBytes) {
    return firstBytes.substr(0, 5) == "QXRC ";
}

// Either pointer may be null: without out the call just validates, without error the reason is
// dropped.
bool ParseContents(std::string_view bytes, ContainerContents* out, std::string* error) {
    ContainerContents contents;
    std::set<UINT> seenStrings;
    std::set<UINT> seenDialogs;
    std::optional<DialogTemplate> open;  // the DIALOG block being read
    size_t openedAt = 0;
    size_t lineNo = 0;
    auto fail = [&](const std::string& why) {
        if (error) *error = "line " + std::to_string(lineNo) + ": " + why;
        return false;
    };
    // The lineNo test lets the loop run once on empty input, which then fails the header check
    // instead of passing as an empty container.
    while (!bytes.empty() || lineNo == 0) {
        ++lineNo;
        const size_t nl = bytes.find('\n');
        // On a last line with no line break nl is npos, and substr then takes the rest.
        std::string_view line = bytes.substr(0, nl);
        bytes.remove_prefix(nl == std::string_view::npos ? bytes.size() : nl + 1);
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        if (lineNo == 1) {
            if (line != kHeader) return fail("not a \"QXRC 1\" resource container");
            continue;
        }
        // Blank lines are allowed, inside dialogs as well, and still count towards the line
        // numbers in errors.
        if (line.empty()) continue;
        std::string why;
        if (StartsWithWord(line, kDialogWord)) {
            if (open) return fail("DIALOG inside the dialog of line " + std::to_string(openedAt));
            open.emplace();
            openedAt = lineNo;
            if (!ParseDialogLine(line, &*open, &why)) return fail(why);
            // Strings and dialogs have separate id sets, so string 100 and dialog 100 can share a
            // container.
            if (!seenDialogs.insert(open->id).second)
                return fail("dialog " + std::to_string(open->id) + " given twice");
        } else if (StartsWithWord(line, kControlWord)) {
            if (!open) return fail("CONTROL outside a DIALOG block");
            ControlTemplate control;
            if (!ParseControlLine(line, &control, &why)) return fail(why);
            // Controls keep the order of their lines; unlike strings and dialogs they are not
            // sorted, and their ids may repeat.
            open->controls.push_back(std::move(control));
        } else if (line == kEndWord) {
            // END must stand alone on its line; with anything after it, the line is taken for a
            // string and fails there.
            if (!open) return fail("END without a DIALOG");
            contents.dialogs.push_back(std::move(*open));
            // Moving the template out leaves the optional engaged, so without the reset the next
            // DIALOG would be refused as nested.
            open.reset();
        } else {
            // Any line that matches no word lands here, so a misspelled CONTROL inside a dialog is
            // reported as a string.
            if (open) return fail("a string inside the dialog of line " + std::to_string(openedAt));
            UINT id = 0;
            std::u16string text;
            if (!ParseLine(line, &id, &text, &why)) return fail(why);
            if (!seenStrings.insert(id).second)
                return fail("id " + std::to_string(id) + " given twice");
            contents.strings.emplace_back(id, std::move(text));
        }
    }
    // Input that ends inside a block is an error, so a container cut off there does not yield a
    // shortened dialog.
    if (open) return fail("the dialog of line " + std::to_string(openedAt) + " has no END");
    // Ids are unique by now, so the order is fully determined whatever order the lines had.
    std::sort(contents.strings.begin(), contents.strings.end(),
              [](const auto& a, const auto& b) { return a.first < b.first; });
    std::sort(contents.dialogs.begin(), contents.dialogs.end(),
              [](const auto& a, const auto& b) { return a.id < b.id; });
    if (out) *out = std::move(contents);
    return true;
}

// The dialogs are parsed and checked too, so an error in a DIALOG block also fails a caller that
// wants just the strings.
bool ParseContainer(std::string_view bytes, StringContainerEntries* out, std::string* error) {
    ContainerContents contents;
    if (!ParseContents(bytes, &contents, error)) return false;
    if (out) *out = std::move(contents.strings);
    return true;
}

}  // namespace resources

namespace {

// Converts before it appends, so on failure bytes is unchanged.
bool AppendText(std::u16string_view text, std::string* bytes) {
    std::string utf8;
    if (!qx::AppendStrictUtf8(text, &utf8)) return false;
    Escape(utf8, bytes);
    return true;
}

// A DWORD needs at most eight hex digits, so the buffer always suffices. 80 becomes "0x50", a form
// ParseNumber reads back.
std::string Hex(DWORD value) {
    char digits[16];
    const auto end = std::to_chars(digits, digits + sizeof digits, value, 16).ptr;
    return "0x" + std::string(digits, end);
}

// Puts a tab after each number, the last included, so the caller appends the next field directly:
// 7 and -3 give "7\t-3\t".
template <class... Numbers>
void AppendFields(std::string* bytes, Numbers... numbers) {
    ((bytes->append(std::to_string(numbers)).push_back('\t')), ...);
}

// Field order must match ParseDialogLine and ParseControlLine. On failure bytes may end in a
// half-written block, so the caller has to discard it.
bool AppendDialog(const DialogTemplate& d, std::string* bytes) {
    if (d.id < 1 || d.id > 65535) return false;
    bytes->append(kDialogWord).push_back('\t');
    AppendFields(bytes, d.id, d.x, d.y, d.cx, d.cy);
    bytes->append(Hex(d.style)).push_back('\t');
    if (!AppendText(d.fontName, bytes)) return false;
    bytes->push_back('\t');
    AppendFields(bytes, d.pointSize);
    if (!AppendText(d.caption, bytes)) return false;
    bytes->push_back('\n');
    for (const ControlTemplate& c : d.controls) {
        const std::u16string_view known = KnownClass(c.className);
        // The same limits as ParseControlLine, so a control that could not be read back makes the
        // whole dialog fail.
        if (c.id < -1 || c.id > 65534 || known.empty()) return false;
        bytes->append(kControlWord).push_back('\t');
        AppendFields(bytes, c.id);
        // Writes the table's spelling, not the caller's. The result goes untested because these
        // names are plain ASCII.
        AppendText(known, bytes);
        bytes->push_back('\t');
        bytes->append(Hex(c.style)).push_back('\t');
        AppendFields(bytes, c.x, c.y, c.cx, c.cy);
        if (!AppendText(c.text, bytes)) return false;
        bytes->push_back('\n');
    }
    bytes->append(kEndWord).push_back('\n');
    return true;
}

}  // namespace

// Writes strings, then dialogs, each in the order given; sorting happens on reading. out must not
// be null.
bool FormatContainer(const ContainerContents& contents, std::string* out) {
    std::string bytes(kHeader);
    bytes.push_back('\n');
    std::set<UINT> seen;
    for (const auto& [id, text] : contents.strings) {
        // ParseContents refuses a repeated id, so a container with one is not produced.
        if (!seen.insert(id).second) return false;
        bytes.append(std::to_string(id)).push_back('\t');
        if (!AppendText(text, &bytes)) return false;
        bytes.push_back('\n');
    }
    // Dialog ids are checked apart from string ids, as in ParseContents.
    seen.clear();
    for (const DialogTemplate& dialog : contents.dialogs)
        if (!seen.insert(dialog.id).second || !AppendDialog(dialog, &bytes)) return false;
    *out = std::move(bytes);
    return true;
}

// Formatting comes first, so contents that cannot be expressed return false before the file is
// touched.
bool WriteContainer(const std::string& nativePath, const ContainerContents& contents) {
    std::string bytes;
    return FormatContainer(contents, &bytes) &&
           ReplaceFileContents(nativePath, bytes, 0644) == ERROR_SUCCESS;
}

// Nothing is read from nativePath first, so dialogs already stored there are not carried into the
// new contents.
bool WriteStringContainer(const std::string& nativePath, const StringContainerEntries& entries) {
    return WriteContainer(nativePath, ContainerContents{entries, {}});
}

}  // namespace qx
