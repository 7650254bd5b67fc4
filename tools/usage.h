// The host tool's usage text: what --help, -h and a bare qxdb print.
#pragma once

#include <string>

std::string UsageText();
