// The table from Windows code page numbers to glibc iconv's names. A page is listed only where
// iconv's converter is the same encoding as Windows' page; the pages that have none here are
// named in the README and fail as an unknown page fails on Windows.
#include "platform/codepage/code_page_table.h"

#include <iconv.h>

#include <algorithm>
#include <atomic>
#include <iterator>

namespace qx {
namespace {

constexpr uint8_t A = kAsciiCompatible;
// kAsciiCompatible here covers only bytes that begin a character: the decoder must step over a
// lead byte and its trail together before it looks for ASCII again.
constexpr uint8_t D = kAsciiCompatible | kDoubleByte;
constexpr uint8_t E = 0;  // EBCDIC and 7-bit national pages: no byte means ASCII for sure
constexpr uint8_t S = kStateful;
// The caller's flags, default character and "used default" pointer are refused for these pages, on
// top of the single-pass conversion that kStateful asks for.
constexpr uint8_t N = kStateful | kNoDefaultChar;

// Sorted by page.
constexpr CodePageEntry kCodePages[] = {
    {37, "IBM037", E},          {420, "IBM420", E},
    {437, "IBM437", A},         {708, "ASMO-708", A},
    {737, "CP737", A},          {775, "CP775", A},
    {850, "IBM850", A},         {852, "IBM852", A},
    {857, "IBM857", A},         {861, "IBM861", A},
    {862, "IBM862", A},         {866, "IBM866", A},
    {869, "IBM869", A},         {870, "IBM870", E},
    {874, "CP874", A},          {875, "IBM875", E},
    {932, "CP932", D},          {936, "CP936", D},
    {949, "CP949", D},          {950, "CP950", D},
    {1026, "IBM1026", E},       {1140, "IBM1140", E},
    {1141, "IBM1141", E},       {1142, "IBM1142", E},
    {1143, "IBM1143", E},       {1144, "IBM1144", E},
    {1145, "IBM1145", E},       {1146, "IBM1146", E},
    {1147, "IBM1147", E},       {1148, "IBM1148", E},
    {1149, "IBM1149", E},       {1250, "CP1250", A},
    {1251, "CP1251", A},        {1252, "CP1252", A},
    {1253, "CP1253", A},        {1254, "CP1254", A},
    {1255, "CP1255", A},        {1256, "CP1256", A},
    {1257, "CP1257", A},        {1258, "CP1258", A},
    {1361, "JOHAB", D},         {10000, "MACINTOSH", A},
    {10007, "MAC-CYRILLIC", A}, {10029, "MAC-CENTRALEUROPE", A},
    {10079, "MAC-IS", A},       {20106, "ISO646-DE", E},
    {20107, "ISO646-SE", E},    {20108, "ISO646-NO", E},
    {20127, "ASCII", A},        {20273, "IBM273", E},
    {20277, "IBM277", E},       {20278, "IBM278", E},
    {20280, "IBM280", E},       {20284, "IBM284", E},
    {20285, "IBM285", E},       {20290, "IBM290", E},
    {20423, "IBM423", E},       {20424, "IBM424", E},
    {20866, "KOI8-R", A},       {20871, "IBM871", E},
    {20880, "IBM880", E},       {20905, "IBM905", E},
    {21025, "IBM1025", E},      {21866, "KOI8-U", A},
    {28591, "ISO-8859-1", A},   {28592, "ISO-8859-2", A},
    {28593, "ISO-8859-3", A},   {28594, "ISO-8859-4", A},
    {28595, "ISO-8859-5", A},   {28596, "ISO-8859-6", A},
    {28597, "ISO-8859-7", A},   {28598, "ISO-8859-8", A},
    {28599, "ISO-8859-9", A},   {28605, "ISO-8859-15", A},
    {38598, "ISO-8859-8", A},  // "logical" order: the same bytes
    {50220, "ISO-2022-JP", N},  {50225, "ISO-2022-KR", N},
    {50930, "IBM930", S},       {50933, "IBM933", S},
    {50935, "IBM935", S},       {50937, "IBM937", S},
    {50939, "IBM939", S},       {51932, "EUC-JP", A},
    {51936, "EUC-CN", A},       {51949, "EUC-KR", A},
    {65000, "UTF-7", N},
};

// Also sizes g_available, whose slots run parallel to the table: slot i belongs to kCodePages[i].
constexpr size_t kCount = std::size(kCodePages);

// 0 not tried yet, 1 available, 2 not available here.
std::atomic<uint8_t> g_available[kCount];

// Only probes: the descriptor is closed at once, and a conversion opens its own. iconv_open
// reports failure as -1 cast to iconv_t, not as null.
bool Opens(const char* to, const char* from) {
    iconv_t cd = iconv_open(to, from);
    if (cd == reinterpret_cast<iconv_t>(-1)) return false;
    iconv_close(cd);
    return true;
}

}  // namespace

const CodePageEntry* FindCodePage(UINT page) {
    const CodePageEntry* end = kCodePages + kCount;
    // The binary search needs the table in ascending page order; an entry out of place could make
    // pages unfindable. It yields the first page not below the one asked for.
    const CodePageEntry* found = std::lower_bound(
        kCodePages, end, page, [](const CodePageEntry& e, UINT p) { return e.page < p; });
    // The end test must come first, since 65001 lies past the last entry and leaves nothing to
    // read. Page 951 stops at 1026, which differs, so the result is null.
    return found != end && found->page == page ? found : nullptr;
}

bool CodePageAvailable(const CodePageEntry& entry) {
    // The slot index comes from the entry's address, so entry must be the table's own element as
    // FindCodePage returns it; a copy would index outside the array.
    std::atomic<uint8_t>& state = g_available[&entry - kCodePages];
    uint8_t known = state.load(std::memory_order_acquire);
    if (known == 0) {
        // Two threads may both find 0 and probe at once; each stores its own result, and no lock
        // is needed. A failure is remembered as 2, so it is not tried again either.
        known = Opens("UTF-16LE", entry.iconvName) && Opens(entry.iconvName, "UTF-16LE") ? 1 : 2;
        state.store(known, std::memory_order_release);
    }
    return known == 1;
}

bool IsLeadByte(const CodePageEntry& entry, unsigned char b) {
    // The EUC pages stop here as well, being listed without kDoubleByte: their multi-byte
    // characters are left to iconv.
    if (!(entry.traits & kDoubleByte)) return false;
    switch (entry.page) {
        case 932:
            // The gap 0xA0 to 0xDF is where Shift-JIS has its single-byte half-width katakana:
            // 0xB1 is a whole character, while 0x83 starts a pair.
            return (b >= 0x81 && b <= 0x9F) || (b >= 0xE0 && b <= 0xFC);
        case 1361:
            return (b >= 0x84 && b <= 0xD3) || (b >= 0xD8 && b <= 0xDE) || (b >= 0xE0 && b <= 0xF9);
        default:
            // Serves 936, 949 and 950; 0x80 and 0xFF are not lead bytes there.
            return b >= 0x81 && b <= 0xFE;
    }
}

}  // namespace qx
