// The text of a catalogue value in a schema list.
#include "core/object/schema_lists.h"

BSTR VariantToBstr(const VARIANT& value, bool copy) {
    if (value.vt == VT_BSTR) {
        if (!copy || value.bstrVal == nullptr) return value.bstrVal;
        return SysAllocStringLen(value.bstrVal, SysStringLen(value.bstrVal));
    }
    VARIANT source = value;  // VarFormat takes its input by a non-const pointer
    BSTR text = nullptr;
    if (FAILED(VarFormat(&source, nullptr, 0, 0, VAR_FORMAT_NOSUBSTITUTE, &text))) return nullptr;
    return text;
}
