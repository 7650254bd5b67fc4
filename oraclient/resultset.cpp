/*
 * Walks the rows of an executed OCI statement in blocks. Construction reads the select list into
 * column objects and has each of them define its output; fetch_rows then brings in a block, and
 * next moves the current row and fetches again when the rows at hand run out. rowsFetched_,
 * currentRow_ and endOfData_ carry the position between these calls. Both row numbers count from
 * the start of the execution, and only the slot derived from them wraps at the fetch size. OCI
 * failures leave as error exceptions.
 */
#include "oraclient/resultset.h"

#include <optional>

#include "oraclient/connection.h"
#include "oraclient/error.h"
#include "oraclient/oci_library.h"
#include "oraclient/statement.h"

namespace oraclient {

namespace {

// Frees a parameter descriptor at the end of the scope.
class ParamDescriptor {
  public:
    ParamDescriptor() = default;
    // Runs at the end of each pass in Describe and also when that pass throws. LoadedOci may give
    // null, and then there is no function left to free with.
    ~ParamDescriptor() {
        const OciFunctionTable* api = LoadedOci();
        if (descriptor_ != nullptr && api != nullptr)
            api->OCIDescriptorFree(descriptor_, OCI_DTYPE_PARAM);
    }
    ParamDescriptor(const ParamDescriptor&) = delete;
    ParamDescriptor& operator=(const ParamDescriptor&) = delete;

    // OCIParamGet writes the new descriptor through this address. Use one object per call: a
    // second write would overwrite the first descriptor, which would then never be freed.
    void** out() { return &descriptor_; }
    void* get() const { return descriptor_; }

  private:
    void* descriptor_ = nullptr;
};

}  // namespace

// Defined here because the header only forward-declares statement, and the call needs the full
// type.
void resultset::StatementRelease::operator()(statement* s) const {
    statement::release(s);
}

resultset::resultset(OCIStmt* statementHandle, connection& conn, uint16_t fetchSize)
    : connection_(&conn), statementHandle_(statementHandle), fetchSize_(fetchSize) {
    // A size of 0 must not get further, since current_slot takes the row number modulo the fetch
    // size.
    if (fetchSize_ == 0) throw error(EC_INTERNAL, __FILE__, __LINE__, "fetch size 0");
    try {
        Describe();
        Define();
    } catch (...) {
        // The destructor does not run for an object whose constructor throws, so the columns made
        // so far are dropped here before the error goes on.
        Cleanup();
        throw;
    }
}

resultset::~resultset() {
    Cleanup();
}

void resultset::release(resultset* rs) {
    delete rs;
}

void resultset::set_owned_statement(statement* owned) {
    ownedStatement_.reset(owned);
}

ub4 resultset::StatementAttribute(ub4 attribute) {
    const OciFunctionTable& api = oci();
    OCIError* err = connection_->get_error();
    // OCI writes the attribute through this address, so only attributes that are four bytes wide
    // can be read with this method.
    ub4 value = 0;
    const sword result =
        api.OCIAttrGet(statementHandle_, OCI_HTYPE_STMT, &value, nullptr, attribute, err);
    if (result != OCI_SUCCESS) throw error(result, err, __FILE__, __LINE__);
    return value;
}

uint32_t resultset::get_column_count() {
    return StatementAttribute(OCI_ATTR_PARAM_COUNT);
}

uint32_t resultset::get_row_count() {
    // OCI counts the rows fetched since the last execution, not those of the last block.
    // fetch_rows depends on this to work out the block's size.
    return StatementAttribute(OCI_ATTR_ROW_COUNT);
}

void resultset::Describe() {
    const OciFunctionTable& api = oci();
    OCIError* err = connection_->get_error();
    const uint32_t count = get_column_count();
    columns_.reserve(count);
    // OCI numbers the select list from 1. In each pass the first failing call makes the later ones
    // skip, so the single check at the end reports the error of the call that failed.
    for (ub4 position = 1; position <= count; ++position) {
        ParamDescriptor descriptor;
        OraText* name = nullptr;
        ub4 nameLength = 0;
        ub2 type = 0;
        sb1 scale = 0;  // OCI_ATTR_SCALE is one signed byte: FLOAT reports -127
        ub2 size = 0;
        sword result =
            api.OCIParamGet(statementHandle_, OCI_HTYPE_STMT, err, descriptor.out(), position);
        if (result == OCI_SUCCESS)
            result = api.OCIAttrGet(descriptor.get(), OCI_DTYPE_PARAM, &name, &nameLength,
                                    OCI_ATTR_NAME, err);
        if (result == OCI_SUCCESS)
            result = api.OCIAttrGet(descriptor.get(), OCI_DTYPE_PARAM, &type, nullptr,
                                    OCI_ATTR_DATA_TYPE, err);
        if (result == OCI_SUCCESS)
            result = api.OCIAttrGet(descriptor.get(), OCI_DTYPE_PARAM, &scale, nullptr,
                                    OCI_ATTR_SCALE, err);
        if (result == OCI_SUCCESS)
            result = api.OCIAttrGet(descriptor.get(), OCI_DTYPE_PARAM, &size, nullptr,
                                    OCI_ATTR_DATA_SIZE, err);
        if (result != OCI_SUCCESS) throw error(result, err, __FILE__, __LINE__);
        auto made = std::make_unique<column>(*this, reinterpret_cast<const char*>(name), nameLength,
                                             type, static_cast<int16_t>(scale), size, fetchSize_);
        // The map borrows a pointer to the column itself, which stays valid when the unique_ptr
        // moves into the vector.
        columnsByName_[made->get_name()] = made.get();
        columns_.push_back(std::move(made));
    }
    described_ = true;
    defined_ = false;
}

// Needs the columns from Describe and must run before the first fetch. Column i of the vector is
// OCI position i + 1.
void resultset::Define() {
    for (size_t i = 0; i < columns_.size(); ++i)
        columns_[i]->define(static_cast<ub4>(i + 1));
    defined_ = true;
}

// The block's size is the difference of two totals. With a fetch size of 100 and 250 rows the
// totals are 100, 200 and 250, the blocks 100, 100 and 50, and the short third block sets
// endOfData_. With exactly 200 rows a third fetch brings a block of 0 and ends the data.
void resultset::fetch_rows() {
    const OciFunctionTable& api = oci();
    OCIError* err = connection_->get_error();
    const uint32_t before = rowsFetched_;
    const sword result =
        api.OCIStmtFetch(statementHandle_, err, fetchSize_, OCI_FETCH_NEXT, OCI_DEFAULT);
    // OCI_NO_DATA is no failure here: the last, partly filled block arrives with it.
    if (result != OCI_SUCCESS && result != OCI_SUCCESS_WITH_INFO && result != OCI_NO_DATA)
        throw error(result, err, __FILE__, __LINE__);
    // The warning's text is taken before any other call can replace it.
    std::optional<error> warning;
    if (result == OCI_SUCCESS_WITH_INFO) warning.emplace(result, err, __FILE__, __LINE__);
    const uint32_t total = get_row_count();
    const uint32_t block = total - before;
    if (warning) {
        for (const auto& col : columns_) {
            if (col->truncated_in(block)) {
                // A block with a cut value brings no row: nothing of it is read.
                endOfData_ = true;
                warning->append(col->get_name());
                throw *warning;
            }
        }
    }
    // Moved only after the check for cut values. When that check throws, the old total stays and
    // endOfData_ is set, so a following next returns false. A warning with no cut column is
    // dropped.
    rowsFetched_ = total;
    if (block != fetchSize_) endOfData_ = true;
}

// The first block must already be fetched, with row 0 current. From row 99 of 100 fetched, the
// step to 100 calls fetch_rows; if that brings the total to 150, row 100 is current and lies in
// slot 0.
bool resultset::next() {
    ++currentRow_;
    if (currentRow_ >= rowsFetched_) {
        if (endOfData_) return false;
        fetch_rows();
    }
    return currentRow_ < rowsFetched_;
}

bool resultset::eod() const {
    return currentRow_ >= rowsFetched_ && endOfData_;
}

bool resultset::fetch_first() {
    const OciFunctionTable& api = oci();
    OCIError* err = connection_->get_error();
    const sword result = api.OCIStmtExecute(connection_->get_service_context(), statementHandle_,
                                            err, 0, 0, nullptr, nullptr, OCI_DEFAULT);
    if (result != OCI_SUCCESS) throw error(result, err, __FILE__, __LINE__);
    // The counters go back to zero before fetch_rows, because OCI counts anew after an execution.
    // With an old total of 250 left in place, a first block of 100 would be computed as 100 - 250
    // and wrap.
    rowsFetched_ = 0;
    currentRow_ = 0;
    endOfData_ = false;
    fetch_rows();
    return true;
}

bool resultset::fetch_last() {
    throw error(EC_BAD_TRANSFORM, __FILE__, __LINE__,
                "fetch_last: the result set reads forward only");
}

column* resultset::operator[](const std::string& name) {
    const auto found = columnsByName_.find(name);
    if (found == columnsByName_.end())
        throw error(EC_COLUMN_NOT_FOUND, __FILE__, __LINE__, "%s", name.c_str());
    return found->second;
}

column* resultset::operator[](uint16_t index) {
    // Index 0 is refused before the subtraction below, so index 1 reaches element 0 and nothing
    // wraps.
    if (index < 1 || index > columns_.size())
        throw error(EC_COLUMN_NOT_FOUND, __FILE__, __LINE__, "%d", index);
    return columns_[index - 1].get();
}

// The name map goes before the columns it points to, and the columns before the owned statement.
// The statement handle is only forgotten here; freeing it is the statement's part.
void resultset::Cleanup() {
    columnsByName_.clear();
    columns_.clear();
    statementHandle_ = nullptr;
    ownedStatement_.reset();
}

}  // namespace oraclient
