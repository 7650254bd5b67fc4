/*
 * Gives one select-list item its block buffers and reads typed values out of them. The constructor
 * settles kind, fetch type and element size and allocates; define then hands the buffer addresses
 * to OCI, and a fetch fills them. The value accessors go through Slot and ValueSlot, which take
 * the row from the owning result set, so columns with the same owner read the same row. Failures
 * surface as oraclient::error.
 */
#include "oraclient/column.h"

#include <cstring>
#include <new>

#include "oraclient/connection.h"
#include "oraclient/error.h"
#include "oraclient/oci_library.h"
#include "oraclient/resultset.h"

namespace oraclient {

namespace {

// A LONG whose described size is 0 is fetched in elements of this size plus its terminator.
constexpr ub4 kLongSize = 0x80000;

struct TypeMapping {
    uint32_t kind;
    ub2 fetchType;
};

// Folds the described types into three kinds, so the accessors need one layout per kind: SQLT_STR
// is null-terminated text, SQLT_VNU fills an OCINumber and SQLT_ODT an OCIDate. On false, mapping
// is left untouched.
bool MapType(ub2 ociType, TypeMapping* mapping) {
    switch (ociType) {
        case SQLT_CHR:
        case SQLT_STR:
        case SQLT_LNG:
        case SQLT_VCS:
        case SQLT_AFC:
        case SQLT_AVC:
        case SQLT_VST:
            *mapping = {CK_TEXT, SQLT_STR};
            return true;
        case SQLT_NUM:
        case SQLT_INT:
        case SQLT_FLT:
        case SQLT_VNU:
        case SQLT_PDN:
        case SQLT_UIN:
            *mapping = {CK_NUMBER, SQLT_VNU};
            return true;
        case SQLT_DAT:
        case SQLT_ODT:
            *mapping = {CK_DATE, SQLT_ODT};
            return true;
        default:
            return false;
    }
}

}  // namespace

column::column(resultset& owner, const char* name, ub4 nameLength, ub2 ociType, int16_t scale,
               ub4 size, uint16_t fetchSize)
    : name_(name != nullptr ? std::string(name, nameLength) : std::string()),
      ociType_(ociType),
      owner_(&owner) {
    // Set here rather than in the initializer list because nameText_ is declared before name_ and
    // would be initialized from a string not yet constructed.
    nameText_ = name_.c_str();
    if (ociType == SQLT_LNG && size == 0) size = kLongSize;
    TypeMapping mapping{};
    if (!MapType(ociType, &mapping))
        throw error(EC_UNSUP_ORA_TYPE, __FILE__, __LINE__, "%s", nameText_);
    kind_ = mapping.kind;
    fetchType_ = mapping.fetchType;
    switch (kind_) {
        case CK_TEXT:
            // One byte more for the terminator that SQLT_STR writes: a described size of 20 gives
            // 21-byte elements, so slot 3 starts at byte 63.
            elementSize_ = size + 1;
            break;
        case CK_NUMBER:
            elementSize_ = sizeof(OCINumber);
            scale_ = scale;
            break;
        default:
            elementSize_ = sizeof(OCIDate);
            break;
    }
    try {
        indicators_.resize(fetchSize);
        if (kind_ == CK_TEXT) lengths_.resize(fetchSize);
        data_.resize(static_cast<size_t>(elementSize_) * fetchSize);
    } catch (const std::bad_alloc&) {
        indicators_ = {};
        lengths_ = {};
        data_ = {};
        throw error(EC_NO_MEMORY, __FILE__, __LINE__);
    }
}

// OCI keeps these addresses and writes through them at fetch, so the vectors must not be resized
// once defined. The element size is also the distance between rows.
void column::define(ub4 position) {
    const OciFunctionTable& api = oci();
    OCIError* err = owner_->get_connection().get_error();
    const sword result =
        api.OCIDefineByPos(owner_->get_statement_handle(), &define_, err, position, data_.data(),
                           static_cast<sb4>(elementSize_), fetchType_, indicators_.data(),
                           lengths_.empty() ? nullptr : lengths_.data(), nullptr, OCI_DEFAULT);
    if (result != OCI_SUCCESS) throw error(result, err, __FILE__, __LINE__, "%s", nameText_);
}

// A positive indicator is the value's full length before it was cut, and -2 means that this length
// does not fit the indicator; 0 is an intact value and -1 a null.
bool column::truncated_in(uint32_t count) const {
    for (uint32_t slot = 0; slot < count && slot < indicators_.size(); ++slot)
        if (indicators_[slot] > 0 || indicators_[slot] == -2) return true;
    return false;
}

uint16_t column::Slot() const {
    if (!owner_->has_current_row())
        throw error(EC_BAD_OUTPUT_TYPE, __FILE__, __LINE__, "%s: no row", nameText_);
    return owner_->current_slot();
}

// A null is refused like a wrong kind, so callers ask is_null first.
uint16_t column::ValueSlot(column_kind kind) const {
    const uint16_t slot = Slot();
    if (kind_ != kind || indicators_[slot] == -1)
        throw error(EC_BAD_OUTPUT_TYPE, __FILE__, __LINE__, "%s", nameText_);
    return slot;
}

bool column::is_null() const {
    return indicators_[Slot()] == -1;
}

// The pointer leads into the block buffer, so the text must be copied if it is needed after a
// later fetch refills that block.
const char* column::as_string() const {
    const uint16_t slot = ValueSlot(CK_TEXT);
    return reinterpret_cast<const char*>(data_.data()) + static_cast<size_t>(elementSize_) * slot;
}

double column::as_double() const {
    const uint16_t slot = ValueSlot(CK_NUMBER);
    const OciFunctionTable& api = oci();
    OCIError* err = owner_->get_connection().get_error();
    const auto* number = reinterpret_cast<const OCINumber*>(data_.data() + elementSize_ * slot);
    double value = 0;
    const sword result = api.OCINumberToReal(err, number, sizeof value, &value);
    if (result != OCI_SUCCESS) throw error(result, err, __FILE__, __LINE__);
    return value;
}

int32_t column::as_long() const {
    const uint16_t slot = ValueSlot(CK_NUMBER);
    const OciFunctionTable& api = oci();
    OCIError* err = owner_->get_connection().get_error();
    const auto* number = reinterpret_cast<const OCINumber*>(data_.data() + elementSize_ * slot);
    int32_t value = 0;
    const sword result = api.OCINumberToInt(err, number, sizeof value, OCI_NUMBER_SIGNED, &value);
    if (result != OCI_SUCCESS) throw error(result, err, __FILE__, __LINE__);
    return value;
}

datetime column::as_datetime() const {
    const uint16_t slot = ValueSlot(CK_DATE);
    OCIDate date{};
    std::memcpy(&date, data_.data() + static_cast<size_t>(elementSize_) * slot, sizeof date);
    return datetime(date);
}

}  // namespace oraclient
