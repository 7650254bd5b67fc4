// The registrar: runs a COM class's registry script (the .rgs text format) against our registry,
// and writes the keys that registering a type library leaves behind.
#pragma once

#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/guid/guid.h"
#include "platform/win32/hresult.h"
#include "platform/win32/types.h"

namespace qx {

// Registers (or unregisters) what the script describes. %NAME% takes its text from
// replacements (names compared ignoring ASCII case). The whole script is parsed before the
// registry is touched: a malformed script or an unknown %NAME% gives E_FAIL and writes nothing.
// A failed registry call gives its HRESULT_FROM_WIN32; a registration that fails halfway undoes
// what it had written.
QX_EXPORT HRESULT
RunRegistryScript(std::string_view script, bool registering,
                  const std::vector<std::pair<std::string, std::string>>& replacements);

struct TypeLibRegistration {
    GUID libid;
    WORD major;
    WORD minor;
    std::string helpString;
    std::string modulePath;
    std::string helpDir;
    std::vector<std::pair<GUID, std::string>> interfaces;  // IID and interface name
};

// HKCR\TypeLib\{LIBID}\<major>.<minor> (hex) with 0\win64, FLAGS and HELPDIR, and for each
// interface HKCR\Interface\{IID} with its proxy-stub class and TypeLib keys.
QX_EXPORT HRESULT RegisterTypeLibrary(const TypeLibRegistration& t);
// Removes the version key (the {LIBID} key too once no version is left) and each interface key.
QX_EXPORT HRESULT UnregisterTypeLibrary(const TypeLibRegistration& t);

}  // namespace qx
