// The lines of a log file as the tests read them back: split at CR LF, each checked for the
// writer's whole form, so that lines written from many threads at once show a torn one.
#pragma once

#include <regex>
#include <string>
#include <string_view>
#include <vector>

#include "platform/codepage/codepage.h"

namespace qxtest {

// The lines of a log's text (as UTF-16), without their CR LF; a rest without one is a line too.
inline std::vector<std::u16string> LogLines(std::u16string_view text) {
    std::vector<std::u16string> lines;
    for (size_t at = 0; at < text.size();) {
        const size_t end = text.find(u"\r\n", at);
        lines.emplace_back(text.substr(at, end == std::u16string_view::npos ? end : end - at));
        at = end == std::u16string_view::npos ? text.size() : end + 2;
    }
    return lines;
}

// [name TAB] date, blank, time with milliseconds, TAB, a mark, TAB, the text (no CR or LF).
inline bool IsWholeLogLine(const std::u16string& line) {
    static const std::regex kForm(
        "([^\t\r\n]*\t)?\\d{4}-\\d\\d-\\d\\d \\d\\d:\\d\\d:\\d\\d "
        "\\d{3}\t(i|!|\xC3\x97)?\t[^\r\n]*");
    return std::regex_match(qx::WideToUtf8(line), kForm);
}

inline size_t LinesHolding(const std::vector<std::u16string>& lines, std::u16string_view text) {
    size_t count = 0;
    for (const std::u16string& line : lines)
        if (line.find(text) != std::u16string::npos) ++count;
    return count;
}

}  // namespace qxtest
