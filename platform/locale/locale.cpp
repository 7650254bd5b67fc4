/*
 * Answers Windows locale queries from a fixed table, choosing the default rows by environment
 * variables. A POSIX locale name is split into language and territory and matched to a row, first
 * exactly, then by language alone, and at last to en_US. The default-LCID calls return that row's
 * number, and GetLocaleInfoA turns an LCID back into a row and copies out one of its texts. The
 * environment is read again at each call and nothing is cached, so a changed variable shows at the
 * next query.
 */
#include "platform/locale/locale.h"

#include <cctype>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>

#include "platform/win32/errors.h"

namespace {

// Row order carries meaning: the language-only search takes the first match, and row 0 is the
// fallback. Add a territory after the main one of its language.
struct LocaleRow {
    const char* posix;  // language_TERRITORY
    LCID lcid;
    const char* abbreviation;  // LOCALE_SABBREVLANGNAME
    const char* english;       // LOCALE_SENGLANGUAGE
};

// The first row of a language is its main territory: a bare "zh" or an unlisted "zh_XX"
// takes it.
constexpr LocaleRow kLocales[] = {
    {"en_US", 0x0409, "ENU", "English"},    {"en_GB", 0x0809, "ENG", "English"},
    {"en_AU", 0x0C09, "ENA", "English"},    {"en_CA", 0x1009, "ENC", "English"},
    {"en_NZ", 0x1409, "ENZ", "English"},    {"en_IE", 0x1809, "ENI", "English"},
    {"zh_CN", 0x0804, "CHS", "Chinese"},    {"zh_TW", 0x0404, "CHT", "Chinese"},
    {"zh_HK", 0x0C04, "ZHH", "Chinese"},    {"zh_SG", 0x1004, "ZHI", "Chinese"},
    {"zh_MO", 0x1404, "ZHM", "Chinese"},    {"ja_JP", 0x0411, "JPN", "Japanese"},
    {"ko_KR", 0x0412, "KOR", "Korean"},     {"de_DE", 0x0407, "DEU", "German"},
    {"de_CH", 0x0807, "DES", "German"},     {"de_AT", 0x0C07, "DEA", "German"},
    {"fr_FR", 0x040C, "FRA", "French"},     {"fr_BE", 0x080C, "FRB", "French"},
    {"fr_CA", 0x0C0C, "FRC", "French"},     {"fr_CH", 0x100C, "FRS", "French"},
    {"es_ES", 0x0C0A, "ESN", "Spanish"},    {"es_MX", 0x080A, "ESM", "Spanish"},
    {"it_IT", 0x0410, "ITA", "Italian"},    {"ru_RU", 0x0419, "RUS", "Russian"},
    {"pt_BR", 0x0416, "PTB", "Portuguese"}, {"pt_PT", 0x0816, "PTG", "Portuguese"},
    {"nl_NL", 0x0413, "NLD", "Dutch"},      {"nl_BE", 0x0813, "NLB", "Dutch"},
    {"sv_SE", 0x041D, "SVE", "Swedish"},    {"pl_PL", 0x0415, "PLK", "Polish"},
    {"da_DK", 0x0406, "DAN", "Danish"},     {"fi_FI", 0x040B, "FIN", "Finnish"},
    {"nb_NO", 0x0414, "NOR", "Norwegian"},  {"cs_CZ", 0x0405, "CSY", "Czech"},
    {"hu_HU", 0x040E, "HUN", "Hungarian"},  {"tr_TR", 0x041F, "TRK", "Turkish"},
    {"el_GR", 0x0408, "ELL", "Greek"},      {"uk_UA", 0x0422, "UKR", "Ukrainian"},
    {"he_IL", 0x040D, "HEB", "Hebrew"},     {"ar_SA", 0x0401, "ARA", "Arabic"},
    {"th_TH", 0x041E, "THA", "Thai"},       {"vi_VN", 0x042A, "VIT", "Vietnamese"},
};

const LocaleRow& Fallback() {
    return kLocales[0];  // en_US
}

// "zh_CN.UTF-8", "zh-tw", "sr_RS@latin", "zh": language and territory, in table case.
const LocaleRow& RowOfPosixName(std::string_view name) {
    // Drops the encoding and the modifier; a name with neither stays whole, since substr accepts
    // npos as a length.
    name = name.substr(0, name.find_first_of(".@"));
    const size_t sep = name.find_first_of("_-");
    std::string language(name.substr(0, sep));
    std::string territory(sep == std::string_view::npos ? std::string_view()
                                                        : name.substr(sep + 1));
    // The casts to unsigned char are needed because tolower and toupper are undefined for negative
    // char values.
    for (char& c : language)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    for (char& c : territory)
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    // "en-gb" becomes "en_GB" and matches its row exactly. A bare "zh" becomes "zh_", which equals
    // no row and goes on to the language search.
    const std::string full = language + "_" + territory;
    for (const LocaleRow& row : kLocales)
        if (full == row.posix) return row;
    if (language.size() < 2) return Fallback();  // "C" and the like
    // "zh_XX" ends at zh_CN, the first zh row. The underscore test demands that the whole language
    // matched, so a mere prefix of a row's language is not enough. It runs only after strncmp
    // succeeds, which keeps the index inside the row's text. "POSIX" matches nothing here and
    // falls through to en_US.
    for (const LocaleRow& row : kLocales)
        if (std::strncmp(row.posix, language.c_str(), language.size()) == 0 &&
            row.posix[language.size()] == '_')
            return row;
    return Fallback();
}

const char* NonEmptyEnv(const char* name) {
    // A variable set to an empty text counts as unset, so the next one in line is tried.
    const char* value = std::getenv(name);
    return value && *value ? value : nullptr;
}

const LocaleRow& DefaultRow(const char* override) {
    // The first variable with a value decides, even when its name is unknown: LC_ALL=C with
    // LANG=de_DE gives en_US, not German.
    for (const char* name : {override, "LC_ALL", "LC_MESSAGES", "LANG"})
        if (const char* value = NonEmptyEnv(name)) return RowOfPosixName(value);
    return Fallback();
}

const LocaleRow* RowOfLcid(LCID locale) {
    // The two default LCIDs are markers rather than table rows, so they are resolved before the
    // search. Zero is taken as the user default.
    if (locale == LOCALE_SYSTEM_DEFAULT) return &DefaultRow("QX_LOCALE_SYSTEM");
    if (locale == LOCALE_USER_DEFAULT || locale == 0) return &DefaultRow("QX_LOCALE_USER");
    for (const LocaleRow& row : kLocales)
        if (row.lcid == locale) return &row;
    // Null only for an explicit LCID that the table lacks; the defaults always find a row.
    return nullptr;
}

}  // namespace

LCID GetSystemDefaultLCID(void) {
    return DefaultRow("QX_LOCALE_SYSTEM").lcid;
}

LCID GetUserDefaultLCID(void) {
    return DefaultRow("QX_LOCALE_USER").lcid;
}

int GetLocaleInfoA(LCID locale, LCTYPE type, LPSTR data, int cchData) {
    // A null buffer is accepted only together with size 0, the size query.
    if (cchData < 0 || (data == nullptr && cchData != 0)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    const LocaleRow* row = RowOfLcid(locale);
    if (row == nullptr) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    const char* text = nullptr;
    // The two modifier bits are masked off and have no effect on the result; the remaining value
    // must equal a known type exactly.
    switch (type & ~(LOCALE_NOUSEROVERRIDE | LOCALE_USE_CP_ACP)) {
        case LOCALE_SABBREVLANGNAME:
            text = row->abbreviation;
            break;
        case LOCALE_SENGLANGUAGE:
            text = row->english;
            break;
        default:
            SetLastError(ERROR_INVALID_FLAGS);
            return 0;
    }
    // "ENU" needs 4 bytes and "English" 8.
    const int needed = static_cast<int>(std::strlen(text)) + 1;
    if (cchData == 0) return needed;
    // A short buffer is left untouched rather than given a cut text.
    if (cchData < needed) {
        SetLastError(ERROR_INSUFFICIENT_BUFFER);
        return 0;
    }
    // The count includes the terminator, so the copy ends the text as well.
    std::memcpy(data, text, static_cast<size_t>(needed));
    return needed;
}
