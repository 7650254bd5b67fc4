// The session character sets of the stand-in and the conversions between them and its UTF-8
// store: 852 (ZHS16GBK) and 873 (AL32UTF8). A character that the target lacks, or bytes that
// are not text in the source, become "?", as Oracle's replacement character does.
#pragma once

#include <string>
#include <string_view>

#include "oraclient/oci.h"

namespace standin {

inline constexpr ub2 kZhs16Gbk = 852;
inline constexpr ub2 kAl32Utf8 = 873;

bool SupportedCharset(ub2 charset);
std::string ToUtf8(ub2 charset, std::string_view text);
std::string FromUtf8(ub2 charset, std::string_view utf8);
// The longest prefix of text, at most limit bytes, that ends on a character boundary.
size_t CharacterBoundary(ub2 charset, std::string_view text, size_t limit);

}  // namespace standin
