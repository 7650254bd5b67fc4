#include "core/sql/string_utils_ansi.h"

#include <algorithm>
#include <cstring>
#include <string_view>
#include <utility>

#include "platform/codepage/codepage.h"
#include "platform/resources/strings.h"

namespace {

constexpr size_t kLoadedStringBytes = 1024;

std::string_view View(const char* text) {
    return text != nullptr ? std::string_view(text) : std::string_view();
}

size_t IndexOf(int16_t start) {
    return start < 1 ? 0 : static_cast<size_t>(start) - 1;
}

// Bytes of the character at text[i]: a lead byte and its trail byte are one character under a
// double-byte code page; a lead byte at the end of the view stands alone.
size_t CharBytes(std::string_view text, size_t i, UINT codePage) {
    return i + 1 < text.size() ? qx::CharBytesAt(text.data() + i, codePage) : 1;
}

char UpperAscii(char c) {
    return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c;
}

// Whether sought matches text at i character for character: both must split into characters
// of the same widths, so a match never ends inside a double-byte character.
bool MatchesAt(std::string_view text, size_t i, std::string_view sought, bool caseSensitive,
               UINT codePage) {
    for (size_t j = 0; j < sought.size();) {
        const size_t width = CharBytes(sought, j, codePage);
        if (CharBytes(text, i + j, codePage) != width) return false;
        if (width == 1 && !caseSensitive) {
            if (UpperAscii(text[i + j]) != UpperAscii(sought[j])) return false;
        } else if (text.compare(i + j, width, sought, j, width) != 0) {
            return false;
        }
        j += width;
    }
    return true;
}

// Byte index of the first character at or after from where sought matches; npos when none or
// either text is empty.
size_t Find(std::string_view text, std::string_view sought, size_t from, bool caseSensitive,
            UINT codePage) {
    if (text.empty() || sought.empty()) return std::string_view::npos;
    for (size_t i = 0; i + sought.size() <= text.size(); i += CharBytes(text, i, codePage)) {
        if (i >= from && MatchesAt(text, i, sought, caseSensitive, codePage)) return i;
    }
    return std::string_view::npos;
}

// The pieces between separators, at most maxCount; none for an empty text.
std::vector<std::string_view> Pieces(std::string_view text, std::string_view separator,
                                     size_t maxCount) {
    std::vector<std::string_view> pieces;
    if (text.empty()) return pieces;
    const UINT codePage = GetACP();
    size_t begin = 0;
    while (pieces.size() < maxCount) {
        const size_t hit = Find(text, separator, begin, true, codePage);
        if (hit == std::string_view::npos) {
            pieces.push_back(text.substr(begin));
            break;
        }
        pieces.push_back(text.substr(begin, hit - begin));
        begin = hit + separator.size();
    }
    return pieces;
}

bool IsTrimmed(char c) {
    return c == ' ' || c == '\r' || c == '\n';
}

// [begin, end) of the part that trimming keeps. Blanks, CR and LF never trail a lead byte,
// so they can be recognised byte by byte from both ends.
std::pair<size_t, size_t> TrimmedRange(std::string_view text) {
    size_t begin = 0;
    size_t end = text.size();
    while (begin < end && IsTrimmed(text[begin]))
        ++begin;
    while (end > begin && IsTrimmed(text[end - 1]))
        --end;
    return {begin, end};
}

}  // namespace

std::string LeftCopyA(const char* source, size_t n) {
    const std::string_view all = View(source);
    return std::string(all.substr(0, n));
}

std::string CopyFromA(const char* source, size_t n) {
    const std::string_view all = View(source);
    return n < all.size() ? std::string(all.substr(n)) : std::string();
}

void MidA(const char* text, std::string* destination, int16_t start, int16_t length) {
    const std::string_view all = View(text);
    if (all.empty() || destination == nullptr) return;
    const size_t from = std::min(IndexOf(start), all.size());
    const size_t rest = all.size() - from;
    const size_t count = length < 0 ? rest : std::min(static_cast<size_t>(length), rest);
    destination->assign(all.substr(from, count));
}

void TrimA(char* text) {
    if (text == nullptr) return;
    const auto [begin, end] = TrimmedRange(text);
    std::memmove(text, text + begin, end - begin);
    text[end - begin] = 0;
}

void TrimA(std::string* text) {
    if (text == nullptr) return;
    const auto [begin, end] = TrimmedRange(*text);
    text->erase(end);
    text->erase(0, begin);
}

int32_t InStrA(int16_t start, const char* text, const char* sought, int32_t caseSensitive) {
    const size_t hit = Find(View(text), View(sought), IndexOf(start), caseSensitive != 0, GetACP());
    return hit == std::string_view::npos ? 0 : static_cast<int32_t>(hit + 1);
}

uint32_t CountTokensA(const char* text, const char* separator) {
    const size_t n = Pieces(View(text), View(separator), SIZE_MAX).size();
    return static_cast<uint32_t>(std::min<size_t>(n, UINT32_MAX));
}

void SplitA(std::vector<std::string>* pieces, const char* text, uint32_t maxCount, uint32_t* count,
            const char* separator) {
    if (pieces == nullptr) return;
    pieces->clear();
    for (std::string_view piece : Pieces(View(text), View(separator), maxCount))
        pieces->emplace_back(piece);
    if (count != nullptr) *count = static_cast<uint32_t>(pieces->size());
}

std::unique_ptr<char[]> LoadStringAlloc(HMODULE module, UINT id) {
    auto block = std::make_unique<char[]>(kLoadedStringBytes);  // zeroed: empty when missing
    LoadStringA(module, id, block.get(), static_cast<int>(kLoadedStringBytes));
    return block;
}

uint32_t SplitCString(const std::string& text, const std::string& separator,
                      std::vector<std::string>* pieces) {
    if (pieces == nullptr) return 0;
    pieces->clear();
    for (std::string_view piece : Pieces(text, separator, SIZE_MAX))
        pieces->emplace_back(piece);
    return static_cast<uint32_t>(pieces->size());
}
