/*
 * Searches, slices, trims, splits and rewrites UTF-16 text one code unit at a time. The public
 * functions turn raw pointers into views, let the private helpers work on 0-based indexes, and
 * convert back to 1-based positions, where 0 means not found. Counting and splitting share one
 * piece scanner, so they agree on what a piece is when no limit cuts the split short. The in-place
 * replacements share a single-pass rewriter that differs only in the mapping it is given.
 */
#include "core/sql/string_utils_wide.h"

#include <algorithm>
#include <string>
#include <string_view>

namespace {

constexpr char16_t kLf = u'\n';
constexpr char16_t kCr = u'\r';

std::u16string_view View(const OLECHAR* text) {
    return {text != nullptr ? text : u"", qx::U16Len(text)};
}

// 0-based index of a 1-based start; starts below 1 begin at the first character.
size_t IndexOf(int16_t start) {
    return start < 1 ? 0 : static_cast<size_t>(start) - 1;
}

// Simple upper-casing of the letters whose capital is in ASCII, Latin-1 or Latin Extended-A.
char16_t UpperW(char16_t c) {
    // Each mapping is one unit to one unit, so folding never changes a length and Find can compare
    // equal-sized windows. A letter without a single-unit capital, such as ß, comes back
    // unchanged.
    if (c >= u'a' && c <= u'z') return static_cast<char16_t>(c - 0x20);
    if (c < 0xB5) return c;
    if (c >= 0xE0 && c <= 0xFE && c != 0xF7) return static_cast<char16_t>(c - 0x20);  // not ÷
    if (c == 0xFF) return 0x178;                                                      // ÿ
    if (c == 0x131) return u'I';                                                      // dotless ı
    if (c == 0x17F) return u'S';                                                      // long ſ
    // In these ranges capitals have even codes and the small letter follows, so clearing the low
    // bit gives the capital: 0x101 becomes 0x100. Capitals map to themselves.
    const bool evenUpper =
        (c >= 0x100 && c <= 0x12F) || (c >= 0x132 && c <= 0x137) || (c >= 0x14A && c <= 0x177);
    if (evenUpper) return static_cast<char16_t>(c & ~1u);
    // Here the pairs are shifted by one, with capitals on odd codes: 0x13A becomes 0x139.
    const bool oddUpper = (c >= 0x139 && c <= 0x148) || (c >= 0x179 && c <= 0x17E);
    if (oddUpper && c % 2 == 0) return static_cast<char16_t>(c - 1);
    return c;
}

// Index of the first occurrence of sought at or after from; npos when none or either is empty.
size_t Find(std::u16string_view text, std::u16string_view sought, size_t from, bool caseSensitive) {
    if (text.empty() || sought.empty() || sought.size() > text.size()) return std::u16string::npos;
    if (caseSensitive) return text.find(sought, from);
    for (size_t i = from; i + sought.size() <= text.size(); ++i) {
        const bool match =
            std::equal(sought.begin(), sought.end(), text.begin() + i,
                       [](char16_t a, char16_t b) { return UpperW(a) == UpperW(b); });
        if (match) return i;
    }
    return std::u16string::npos;
}

// The pieces between separators, at most maxCount; none for an empty text.
std::vector<std::u16string_view> Pieces(std::u16string_view text, std::u16string_view separator,
                                        size_t maxCount) {
    std::vector<std::u16string_view> pieces;
    if (text.empty()) return pieces;
    size_t begin = 0;
    // Reaching maxCount drops the remaining text instead of adding it to the last piece: "a|b|c"
    // with a limit of 2 gives "a" and "b". A separator at the very end yields a final empty piece.
    while (pieces.size() < maxCount) {
        const size_t hit = Find(text, separator, begin, true);
        if (hit == std::u16string::npos) {
            pieces.push_back(text.substr(begin));
            break;
        }
        pieces.push_back(text.substr(begin, hit - begin));
        begin = hit + separator.size();
    }
    return pieces;
}

// Only a null separator selects the bar. An empty one is passed on, never matches, and so leaves
// the text in one piece.
std::u16string_view SeparatorOrBar(const OLECHAR* separator) {
    return separator != nullptr ? View(separator) : std::u16string_view(u"|");
}

// Rewrites a non-empty string by replacing each character that `replace` maps to a text.
template <typename Replace>
void Rewrite(qx::Bstr* text, Replace replace) {
    if (text == nullptr || text->empty()) return;
    std::u16string out;
    out.reserve(text->length());
    // Walks the original characters only, so inserted text is not scanned again within the same
    // call. A null result from replace keeps the character.
    for (char16_t c : text->view()) {
        if (const char16_t* with = replace(c))
            out += with;
        else
            out += c;
    }
    *text = qx::Bstr(std::u16string_view(out));
}

bool IsTrimmed(char16_t c) {
    return c == u' ' || c == kCr || c == kLf;
}

// The part of text that trimming keeps.
std::u16string_view TrimmedPart(std::u16string_view text) {
    size_t begin = 0;
    size_t end = text.size();
    while (begin < end && IsTrimmed(text[begin]))
        ++begin;
    while (end > begin && IsTrimmed(text[end - 1]))
        --end;
    return text.substr(begin, end - begin);
}

}  // namespace

void MidW(const OLECHAR* text, int16_t start, int16_t length, qx::Bstr* out) {
    const std::u16string_view all = View(text);
    // An empty text returns before *out is assigned, so the caller's earlier value survives; a
    // start past the end does assign, an empty string.
    if (all.empty() || out == nullptr) return;
    const size_t from = std::min(IndexOf(start), all.size());
    const size_t rest = all.size() - from;
    // A negative length means the rest. For "abcdef", start 3 and length 2 give from 2, rest 4 and
    // count 2, hence "cd".
    const size_t count = length < 0 ? rest : std::min(static_cast<size_t>(length), rest);
    *out = qx::Bstr(all.substr(from, count));
}

int32_t InStrW(int16_t start, const OLECHAR* text, const OLECHAR* sought, int32_t caseSensitive) {
    const size_t hit = Find(View(text), View(sought), IndexOf(start), caseSensitive != 0);
    return hit == std::u16string::npos ? 0 : static_cast<int32_t>(hit + 1);
}

void TrimW(OLECHAR* text) {
    if (text == nullptr) return;
    const std::u16string_view kept = TrimmedPart(View(text));
    std::copy(kept.begin(), kept.end(), text);  // moves left, so the ranges may overlap
    // The kept part is never longer than the original, so the terminator fits in the caller's
    // buffer.
    text[kept.size()] = 0;
}

void TrimW(std::u16string* text) {
    if (text == nullptr) return;
    *text = std::u16string(TrimmedPart(*text));
}

// Expects start to be the 1-based position of the opening parenthesis, which is counted as depth 1
// without being looked at. For "f(a(b)c)" and start 2, the inner pair raises the depth to 2 and
// back to 1, and the last ")" gives 8. Parentheses inside quotes count too.
int32_t FindCloseParenW(int16_t start, const OLECHAR* text) {
    const std::u16string_view all = View(text);
    const size_t open = IndexOf(start);
    if (open >= all.size()) return 0;
    size_t depth = 1;
    for (size_t i = open + 1; i < all.size(); ++i) {
        if (all[i] == u'(') {
            ++depth;
        } else if (all[i] == u')' && --depth == 0) {
            return static_cast<int32_t>(i + 1);
        }
    }
    return 0;
}

void LfToCrLfBstr(qx::Bstr* text) {
    Rewrite(text, [](char16_t c) { return c == kLf ? u"\r\n" : nullptr; });
}

void EscapeAnglesBstr(qx::Bstr* text) {
    Rewrite(text, [](char16_t c) { return c == u'<' ? u"&lt;" : c == u'>' ? u"&gt;" : nullptr; });
}

// When a text needs both escapes, this one has to run before EscapeAnglesBstr; afterwards it would
// turn "&lt;" into "&amp;lt;".
void EscapeAmpBstr(qx::Bstr* text) {
    Rewrite(text, [](char16_t c) { return c == u'&' ? u"&amp;" : nullptr; });
}

void SpacesToPlusBstr(qx::Bstr* text) {
    Rewrite(text, [](char16_t c) { return c == u' ' ? u"+" : nullptr; });
}

uint32_t CountTokensW(const OLECHAR* text, const OLECHAR* separator) {
    const size_t n = Pieces(View(text), SeparatorOrBar(separator), SIZE_MAX).size();
    return static_cast<uint32_t>(std::min<size_t>(n, UINT32_MAX));
}

void SplitW(std::vector<qx::Bstr>* pieces, const OLECHAR* text, uint32_t maxCount, uint32_t* count,
            const OLECHAR* separator) {
    // Without a vector to fill, *count is left untouched as well.
    if (pieces == nullptr) return;
    pieces->clear();
    for (std::u16string_view piece : Pieces(View(text), SeparatorOrBar(separator), maxCount))
        pieces->emplace_back(piece);
    if (count != nullptr) *count = static_cast<uint32_t>(pieces->size());
}

uint32_t ParseKeyValueListW(const OLECHAR* text, std::vector<qx::Bstr>* keys,
                            std::vector<qx::Bstr>* values) {
    if (keys == nullptr || values == nullptr) return 0;
    keys->clear();
    values->clear();
    std::u16string key;
    std::u16string value;
    bool inValue = false;
    auto endPair = [&] {
        // A pair with an empty key is dropped together with its value. Otherwise both lists grow
        // by one, so the same index always addresses a key and its value.
        if (!key.empty()) {
            keys->emplace_back(std::u16string_view(key));
            values->push_back(value.empty() ? qx::Bstr() : qx::Bstr(std::u16string_view(value)));
        }
        key.clear();
        value.clear();
        inValue = false;
    };
    for (char16_t c : View(text)) {
        // Only the first "=" separates, so "a=b=c" gives the value "b=c". Before it a ";" is
        // ordinary key text: "a;b=1" has the key "a;b".
        if (!inValue) {
            if (c == u'=')
                inValue = true;
            else
                key += c;
        } else if (c == u';') {
            endPair();
        } else {
            value += c;
        }
    }
    // Text left over without a "=" is no pair and is discarded: "a=1;b" gives only "a".
    if (inValue) endPair();  // the end of the text ends the last value
    return static_cast<uint32_t>(keys->size());
}
