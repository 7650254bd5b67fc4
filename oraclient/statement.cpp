/*
 * Takes one SQL text from preparation to execution on an OCI statement handle. The constructor
 * allocates the handle, prepares the text and reads the statement type, which execute uses to
 * choose the iteration count. select executes and builds a result set on the same handle, so the
 * statement must outlive that result set or be handed to it with set_owned_statement. Parameters
 * are owned by a list in bind order, with a map beside it for lookup by name.
 */
#include "oraclient/statement.h"

#include <cstring>
#include <memory>

#include "oraclient/connection.h"
#include "oraclient/error.h"
#include "oraclient/oci_library.h"
#include "oraclient/parameter.h"
#include "oraclient/resultset.h"

namespace oraclient {

namespace {

// Result sets of the component's queries, and of cursor parameters, fetch this many rows per
// block.
constexpr uint16_t kSelectFetchSize = 100;

}  // namespace

statement::statement(connection& conn, const char* sql, int length) : connection_(&conn) {
    try {
        Prepare(sql, length);
    } catch (...) {
        // handle_ is a raw handle and the destructor does not run after a throwing constructor, so
        // it would leak without this call.
        Cleanup();
        throw;
    }
}

statement::~statement() {
    Cleanup();
}

void statement::release(statement* s) {
    delete s;
}

void statement::Prepare(const char* sql, int length) {
    const OciFunctionTable& api = oci();
    OCIEnv* env = connection_->get_environment();
    sword result =
        api.OCIHandleAlloc(env, reinterpret_cast<void**>(&handle_), OCI_HTYPE_STMT, 0, nullptr);
    if (result != OCI_SUCCESS) {
        // Cleanup frees any handle that is not null, so a failed allocation must leave null. The
        // error text comes from the environment, on which the allocation was made.
        handle_ = nullptr;
        throw error(result, env, __FILE__, __LINE__);
    }
    if (sql == nullptr) sql = "";
    const ub4 bytes = length < 0 ? static_cast<ub4>(std::strlen(sql)) : static_cast<ub4>(length);
    OCIError* err = connection_->get_error();
    result = api.OCIStmtPrepare(handle_, err, reinterpret_cast<const OraText*>(sql), bytes,
                                OCI_NTV_SYNTAX, OCI_DEFAULT);
    if (result == OCI_SUCCESS) {
        // The attribute is two bytes wide, so it is read into a ub2 and then widened into the ub4
        // member.
        ub2 type = 0;
        result = api.OCIAttrGet(handle_, OCI_HTYPE_STMT, &type, nullptr, OCI_ATTR_STMT_TYPE, err);
        statementType_ = type;
    }
    if (result != OCI_SUCCESS) throw error(result, err, __FILE__, __LINE__);
    prepared_ = true;
    executed_ = false;
}

void statement::execute(ub4 mode) {
    const OciFunctionTable& api = oci();
    OCIError* err = connection_->get_error();
    // OCI needs at least one iteration to carry out anything but a query. With 0 a query runs
    // without fetching, which leaves the first block to fetch_rows.
    const ub4 iterations = statementType_ == OCI_STMT_SELECT ? 0 : 1;
    const sword result = api.OCIStmtExecute(connection_->get_service_context(), handle_, err,
                                            iterations, 0, nullptr, nullptr, mode);
    if (result != OCI_SUCCESS) throw error(result, err, __FILE__, __LINE__);
    executed_ = true;
}

resultset* statement::select(ub4 mode) {
    execute(mode);
    // The unique_ptr keeps the result set until its first block is in, so an error in fetch_rows
    // destroys it.
    auto rs = std::make_unique<resultset>(handle_, *connection_, kSelectFetchSize);
    rs->fetch_rows();
    return rs.release();
}

parameter* statement::bind(const std::string& name, uint32_t type) {
    auto made = std::unique_ptr<parameter, ParameterDelete>(
        new parameter(*this, name, type, kSelectFetchSize));
    parameter* bound = made.get();
    // The list takes ownership first and the map then borrows the pointer. A replaced name leaves
    // the older parameter in the list, where its index still reaches it.
    parameters_.push_back(std::move(made));
    parametersByName_[name] = bound;
    return bound;
}

parameter* statement::operator[](const std::string& name) {
    const auto found = parametersByName_.find(name);
    if (found == parametersByName_.end())
        throw error(EC_PARAMETER_NOT_FOUND, __FILE__, __LINE__, "%s", name.c_str());
    return found->second;
}

parameter* statement::operator[](uint16_t index) {
    if (index < 1 || index > parameters_.size())
        throw error(EC_PARAMETER_NOT_FOUND, __FILE__, __LINE__, "%d", index);
    return parameters_[index - 1].get();
}

void statement::ParameterDelete::operator()(parameter* p) const {
    delete p;
}

void statement::Cleanup() {
    // The handle is freed before the parameters bound on it go. If the OCI library is no longer
    // loaded, the handle is just forgotten.
    if (handle_ != nullptr) {
        if (const OciFunctionTable* api = LoadedOci()) api->OCIHandleFree(handle_, OCI_HTYPE_STMT);
        handle_ = nullptr;
    }
    parametersByName_.clear();
    parameters_.clear();
}

}  // namespace oraclient
