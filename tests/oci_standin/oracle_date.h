// Oracle DATE values: the external form SQLT_ODT (OCIDate) read from the store's texts
// ("YYYY-MM-DD" with an optional time "HH:MM:SS" after a blank or a "T"), and the text of the
// session's default date format, DD-MON-RR.
#pragma once

#include <string>
#include <string_view>

#include "oraclient/oci.h"

namespace standin {

// 0, or the ORA number of what is wrong with the text.
sb4 ParseStoredDate(std::string_view text, OCIDate* date);
std::string DefaultDateText(const OCIDate& date);
OCIDate LocalNow();

}  // namespace standin
