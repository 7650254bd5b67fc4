// Words for the HRESULTs that COM and the component give the host tool.
#include "tools/hresult_words.h"

#include <cstdio>

#include "platform/win32/hresult.h"

namespace {

// Puts an HRESULT into words for messages: a known code becomes its phrase with the number in
// brackets, another becomes "error" and the number. Words returns null for a code it has no phrase
// for, and HresultWords chooses the form by that null, so a new phrase needs only a new case.
// E_FAIL, for example, gives "the call failed (0x80004005)".
const char* Words(HRESULT hr) {
    switch (hr) {
        case E_FAIL:
            return "the call failed";
        case E_NOTIMPL:
            return "not implemented";
        case E_OUTOFMEMORY:
            return "out of memory";
        case E_INVALIDARG:
            return "an argument is not valid";
        case E_NOINTERFACE:
            return "the object lacks the interface";
        case E_ACCESSDENIED:
            return "access denied";
        case REGDB_E_CLASSNOTREG:
            return "the class is not registered";
        case REGDB_E_READREGDB:
            return "the registry cannot be read";
        case REGDB_E_WRITEREGDB:
            return "the registry cannot be written";
        case CO_E_CLASSSTRING:
            return "the ProgID is not registered";
        case CO_E_DLLNOTFOUND:
            return "the registered component file cannot be loaded";
        case CO_E_ERRORINDLL:
            return "the component file is not a COM server";
        case CLASS_E_CLASSNOTAVAILABLE:
            return "the component does not serve the class";
        case DISP_E_UNKNOWNNAME:
            return "no member of that name";
        case DISP_E_MEMBERNOTFOUND:
            return "the member cannot be used that way";
        case DISP_E_TYPEMISMATCH:
            return "the value has the wrong kind";
        case DISP_E_OVERFLOW:
            return "the value is out of range";
        case DISP_E_BADPARAMCOUNT:
            return "the wrong number of arguments";
        default:
            return nullptr;
    }
}

}  // namespace

std::string HresultWords(HRESULT hr) {
    // The text takes ten characters and a null, which fits in 16.
    char number[16];
    // HRESULT is signed and failures are negative, while %X expects an unsigned value; the cast
    // keeps the bits, and 08 pads to the usual eight digits.
    std::snprintf(number, sizeof number, "0x%08X", static_cast<unsigned>(hr));
    const char* words = Words(hr);
    // The null test must come before std::string is built, since constructing one from null is
    // undefined.
    return words != nullptr ? std::string(words) + " (" + number + ")"
                            : std::string("error ") + number;
}
