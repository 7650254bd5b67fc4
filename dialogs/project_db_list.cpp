// Reading ProjectDbList into ConnItems, and the C runtime's reading of the type.
#include "dialogs/project_db_list.h"

#include <cstdint>
#include <limits>

#include "core/sql/string_utils_wide.h"

namespace {

constexpr OLECHAR kEntryEnd[] = u"}";
constexpr OLECHAR kFieldSeparator[] = u"|";
constexpr size_t kFieldCount = 8;

bool IsCrtBlank(char16_t c) {
    // The range from tab to carriage return is codes 9 to 13, which takes in line feed, vertical
    // tab and form feed.
    return c == u' ' || (c >= u'\t' && c <= u'\r');
}

}  // namespace

int32_t ReadCrtInteger(std::u16string_view text) {
    size_t i = 0;
    while (i < text.size() && IsCrtBlank(text[i]))
        ++i;
    bool negative = false;
    // One sign at most is consumed, so "+-5" stops at the "-" and gives 0.
    if (i < text.size() && (text[i] == u'+' || text[i] == u'-')) negative = text[i++] == u'-';
    // Accumulated as a magnitude that stops growing one past INT32_MAX's.
    constexpr int64_t kLimit = static_cast<int64_t>(std::numeric_limits<int32_t>::max()) + 1;
    int64_t magnitude = 0;
    for (; i < text.size() && text[i] >= u'0' && text[i] <= u'9'; ++i) {
        magnitude = magnitude * 10 + (text[i] - u'0');
        // Capping at 2^31 in every round keeps the next product within 64 bits, however many
        // digits follow.
        if (magnitude > kLimit) magnitude = kLimit;
    }
    if (negative) return static_cast<int32_t>(-magnitude);  // -2^31 fits
    // "2147483647" is below the limit and passes unchanged; "2147483648" reaches it and gives
    // INT32_MAX.
    return magnitude >= kLimit ? std::numeric_limits<int32_t>::max()
                               : static_cast<int32_t>(magnitude);
}

std::vector<ConnItem> ParseProjectDbList(const OLECHAR* list) {
    std::vector<ConnItem> entries;
    if (list == nullptr || *list == 0) return entries;
    std::vector<qx::Bstr> pieces;
    // Counting with the same separator makes the maximum equal to the number of pieces, so none is
    // cut off. "x}y}" gives three: "x", "y" and an empty one.
    SplitW(&pieces, list, CountTokensW(list, kEntryEnd), nullptr, kEntryEnd);
    entries.resize(pieces.size());
    std::vector<qx::Bstr> fields;
    for (size_t i = 0; i < pieces.size(); ++i) {
        SplitW(&fields, pieces[i].get(), CountTokensW(pieces[i].get(), kFieldSeparator), nullptr,
               kFieldSeparator);
        // Skipping leaves a default entry in place, so entry i still belongs to piece i.
        if (fields.size() < kFieldCount) continue;
        ConnItem& entry = entries[i];
        // The strings can be moved out because SplitW replaces the contents of `fields` in the
        // next round.
        entry.name = std::move(fields[0]);
        entry.description = std::move(fields[1]);
        entry.type = ReadCrtInteger(fields[2].view());
        entry.connectionString = std::move(fields[3]);
        entry.server = std::move(fields[4]);
        entry.database = std::move(fields[5]);
        entry.user = std::move(fields[6]);
        entry.password = std::move(fields[7]);
    }
    return entries;
}
