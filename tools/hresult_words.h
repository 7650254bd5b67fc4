// An HRESULT in words, with its number after them for a search.
#pragma once

#include <string>

#include "platform/win32/types.h"

std::string HresultWords(HRESULT hr);
