/*
 * Makes, clears and frees the array of column records, and fills in their names. All of it stays
 * on the C heap, where calloc's zero bytes already stand for empty VARIANTs and null buffers.
 */
#include "core/object/qx_field.h"

#include <algorithm>
#include <cstdlib>
#include <span>

bool QXFieldArray::Allocate(size_t count) {
    Free();
    if (count == 0) return true;
    fields_ = static_cast<QXField*>(std::calloc(count, sizeof(QXField)));
    if (fields_ == nullptr) return false;
    count_ = allocated_ = count;
    return true;
}

void QXFieldArray::Free() {
    // Walks allocated_, not count_, so records hidden by SetCount also give up their values.
    for (QXField& field : std::span(fields_, allocated_)) {
        VariantClear(&field.value);
        VariantClear(&field.previous);
        VariantClear(&field.saved);
        for (void* buffer :
             {field.dataBuffer, field.rawBuffer, static_cast<void*>(field.lengths),
              static_cast<void*>(field.indicators), field.datetimeBuffer, field.datetime4Buffer})
            std::free(buffer);
    }
    std::free(fields_);
    fields_ = nullptr;
    count_ = allocated_ = 0;
}

void SetFieldName(QXField& field, std::u16string_view name) {
    // One unit stays for the terminator: 250 units are cut to 199.
    const size_t n = std::min(name.size(), kFieldNameUnits - 1);
    std::copy_n(name.data(), n, field.name);
    field.name[n] = 0;
}
