/*
 * Binds one named placeholder to memory held by the parameter and converts between that memory and
 * C++ types. Setup chooses the kind, then hands OCI the addresses of the value buffer, indicator
 * and length, or of the cursor handle. OCI uses these addresses again when the statement executes,
 * so the buffer must not be resized and the object must not move while bound. The assign methods
 * fill the buffer before execution and the as_ methods read it afterwards. Conversions borrow the
 * error handle of the owner's connection, so the owner must still be alive.
 */
#include "oraclient/parameter.h"

#include <cstring>

#include "oraclient/connection.h"
#include "oraclient/error.h"
#include "oraclient/oci_library.h"
#include "oraclient/resultset.h"
#include "oraclient/statement.h"
#include "platform/codepage/codepage.h"

namespace oraclient {

namespace {

struct KindFacts {
    ub2 ociType;
    ub2 size;
};

// By kind: the external type the buffer is bound with and its size. A cursor binds the
// address of its statement handle, a pointer of this machine.
KindFacts FactsOf(uint32_t kind) {
    switch (kind) {
        case PK_NUMBER:
            return {SQLT_VNU, sizeof(OCINumber)};
        case PK_DATE:
            return {SQLT_ODT, sizeof(OCIDate)};
        case PK_TEXT:
            return {SQLT_STR, 1024};
        // Only PK_CURSOR arrives here, because KindOf lets no value outside 1 to 4 through.
        default:
            return {SQLT_RSET, sizeof(OCIStmt*)};
    }
}

// An explicit type wins; type 0 reads the letter after one ':' and one 't'.
uint32_t KindOf(const std::string& name, uint32_t type) {
    if (type >= PK_NUMBER && type <= PK_CURSOR) return type;
    if (type == 0) {
        // ":name" and ":tname" both give a number. In ":total" the 't' is skipped and 'o' is read,
        // which matches no kind and raises the error. Letters are case-sensitive.
        size_t at = 0;
        if (at < name.size() && name[at] == ':') ++at;
        if (at < name.size() && name[at] == 't') ++at;
        if (at < name.size()) {
            switch (name[at]) {
                case 'n':
                    return PK_NUMBER;
                case 'd':
                    return PK_DATE;
                case 's':
                    return PK_TEXT;
                case 'c':
                    return PK_CURSOR;
            }
        }
    }
    // Also reached for an explicit type above 4.
    throw error(EC_BAD_PARAM_PREFIX, __FILE__, __LINE__, "%s", name.c_str());
}

// The longest prefix of at most limit bytes that ends on a whole character of the ANSI code
// page, so that a cut never leaves half a character behind.
size_t WholeCharacters(const char* text, size_t length, size_t limit) {
    if (length <= limit) return length;
    // UTF-8 continuation bytes have the form 10xxxxxx, so the cut steps back to the start of a
    // character. With limit 1022 and a three-byte character at 1021, text[1022] is a continuation
    // byte and the result is 1021.
    if (GetACP() == CP_UTF8) {
        size_t cut = limit;
        while (cut > 0 && (static_cast<unsigned char>(text[cut]) & 0xC0) == 0x80)
            --cut;
        return cut;
    }
    // In a double-byte code page a trail byte can look like a lead byte, so the walk must begin at
    // the start of the text. With limit 1022, a two-byte character at 1021 would end at 1023 and
    // is left out.
    size_t at = 0;
    while (at < limit) {
        const size_t step = IsDBCSLeadByte(static_cast<BYTE>(text[at])) && at + 1 < length ? 2 : 1;
        if (at + step > limit) break;
        at += step;
    }
    return at;
}

}  // namespace

// Defined here because the header only forward-declares resultset.
void parameter::ResultsetRelease::operator()(resultset* rs) const {
    resultset::release(rs);
}

parameter::parameter(statement& owner, const std::string& name, uint32_t type, uint16_t fetchSize)
    : name_(name), owner_(&owner), fetchSize_(fetchSize) {
    // The destructor does not run for a constructor that throws, so the cursor handle has to be
    // freed here.
    try {
        Setup(type);
    } catch (...) {
        Cleanup();
        throw;
    }
}

parameter::~parameter() {
    Cleanup();
}

void parameter::Setup(uint32_t type) {
    kind_ = KindOf(name_, type);
    const KindFacts facts = FactsOf(kind_);
    ociType_ = facts.ociType;
    size_ = facts.size;
    // Until something is assigned the value goes out as NULL, even though the buffer holds a zero,
    // the current date or an empty text.
    indicator_ = -1;
    length_ = 0;
    const OciFunctionTable& api = oci();
    connection& conn = owner_->get_connection();
    OCIError* err = conn.get_error();
    const auto* placeholder = reinterpret_cast<const OraText*>(name_.c_str());
    const auto placeholderLength = static_cast<sb4>(name_.size());
    sword result = OCI_SUCCESS;
    if (kind_ == PK_CURSOR) {
        result = api.OCIHandleAlloc(conn.get_environment(), reinterpret_cast<void**>(&cursor_),
                                    OCI_HTYPE_STMT, 0, nullptr);
        if (result != OCI_SUCCESS) {
            // Keeps Cleanup from freeing a handle that was not allocated.
            cursor_ = nullptr;
            throw error(result, conn.get_environment(), __FILE__, __LINE__);
        }
        // OCI gets the address of cursor_ but no indicator, so indicator_ stays -1 and is_null()
        // remains true for a cursor.
        result = api.OCIBindByName(owner_->get_handle(), &bind_, err, placeholder,
                                   placeholderLength, &cursor_, static_cast<sb4>(size_), ociType_,
                                   nullptr, nullptr, nullptr, 0, nullptr, OCI_DEFAULT);
    } else {
        value_.assign(size_, 0);  // a text starts empty
        if (kind_ == PK_NUMBER) {
            api.OCINumberSetZero(err, reinterpret_cast<OCINumber*>(value_.data()));
        } else if (kind_ == PK_DATE) {
            OCIDate now{};
            result = api.OCIDateSysDate(err, &now);
            if (result != OCI_SUCCESS) throw error(result, err, __FILE__, __LINE__);
            std::memcpy(value_.data(), &now, sizeof now);
        }
        // OCI reads this as the input length and writes the returned length back to it.
        length_ = size_;
        result =
            api.OCIBindByName(owner_->get_handle(), &bind_, err, placeholder, placeholderLength,
                              value_.data(), static_cast<sb4>(size_), ociType_, &indicator_,
                              &length_, nullptr, 0, nullptr, OCI_DEFAULT);
    }
    if (result != OCI_SUCCESS) throw error(result, err, __FILE__, __LINE__, "%s", name_.c_str());
}

void parameter::Cleanup() noexcept {
    bind_ = nullptr;  // the statement's handle owns its binds
    // The result set works on cursor_, so it goes before the handle is freed.
    cursorRows_.reset();
    if (cursor_ != nullptr) {
        // LoadedOci gives null where oci would throw, and a throw out of this noexcept function
        // would end the process.
        if (const OciFunctionTable* api = LoadedOci()) api->OCIHandleFree(cursor_, OCI_HTYPE_STMT);
        cursor_ = nullptr;
    }
    value_.clear();
}

unsigned char* parameter::Input(parameter_kind kind) {
    if (kind_ != kind) throw error(EC_BAD_INPUT_TYPE, __FILE__, __LINE__, "%s", name_.c_str());
    return value_.data();
}

// Only -1 counts as NULL; a truncated value, which OCI marks with a different indicator, is still
// handed out.
const unsigned char* parameter::Output(parameter_kind kind) const {
    if (kind_ != kind || indicator_ == -1)
        throw error(EC_BAD_OUTPUT_TYPE, __FILE__, __LINE__, "%s", name_.c_str());
    return value_.data();
}

parameter& parameter::assign(const char* text) {
    if (text == nullptr) {
        if (kind_ == PK_CURSOR)
            throw error(EC_BAD_INPUT_TYPE, __FILE__, __LINE__, "%s", name_.c_str());
        // The indicator alone makes the value NULL; buffer and length keep their old contents.
        indicator_ = -1;
        return *this;
    }
    unsigned char* buffer = Input(PK_TEXT);
    // Room for the text and its terminator; a text that fills the buffer loses two bytes.
    const size_t length = std::strlen(text);
    // With size_ 1024, a text of 1023 bytes is kept whole and its terminator takes the last byte;
    // one of 1024 bytes is cut to at most 1022.
    const size_t kept = length < size_ ? length : WholeCharacters(text, length, size_ - 2u);
    std::memcpy(buffer, text, kept);
    buffer[kept] = 0;
    // The length counts the terminator: "abc" gives 4.
    length_ = static_cast<ub2>(kept + 1);
    indicator_ = 0;
    return *this;
}

parameter& parameter::assign(double value) {
    unsigned char* buffer = Input(PK_NUMBER);
    OCIError* err = owner_->get_connection().get_error();
    const sword result =
        oci().OCINumberFromReal(err, &value, sizeof value, reinterpret_cast<OCINumber*>(buffer));
    if (result != OCI_SUCCESS) throw error(result, err, __FILE__, __LINE__, "%s", name_.c_str());
    // Set only after the conversion succeeded, so a parameter that was NULL stays NULL on failure.
    indicator_ = 0;
    return *this;
}

parameter& parameter::assign(int32_t value) {
    unsigned char* buffer = Input(PK_NUMBER);
    OCIError* err = owner_->get_connection().get_error();
    // Width and sign flag must match int32_t; read as unsigned, -1 would become 4294967295.
    const sword result = oci().OCINumberFromInt(err, &value, sizeof value, OCI_NUMBER_SIGNED,
                                                reinterpret_cast<OCINumber*>(buffer));
    if (result != OCI_SUCCESS) throw error(result, err, __FILE__, __LINE__, "%s", name_.c_str());
    indicator_ = 0;
    return *this;
}

parameter& parameter::assign(const datetime& value) {
    unsigned char* buffer = Input(PK_DATE);
    OCIDate date{};
    value.to_oci_date(date);
    std::memcpy(buffer, &date, sizeof date);
    indicator_ = 0;
    return *this;
}

// Points into the bound buffer, so the text changes with the next assignment or execution and ends
// with the parameter.
const char* parameter::as_string() const {
    return reinterpret_cast<const char*>(Output(PK_TEXT));
}

double parameter::as_double() const {
    const unsigned char* buffer = Output(PK_NUMBER);
    OCIError* err = owner_->get_connection().get_error();
    double value = 0;
    const sword result = oci().OCINumberToReal(err, reinterpret_cast<const OCINumber*>(buffer),
                                               sizeof value, &value);
    if (result != OCI_SUCCESS) throw error(result, err, __FILE__, __LINE__, "%s", name_.c_str());
    return value;
}

int32_t parameter::as_long() const {
    const unsigned char* buffer = Output(PK_NUMBER);
    OCIError* err = owner_->get_connection().get_error();
    int32_t value = 0;
    // A number outside the 32-bit range makes the call fail and raises an error instead of
    // wrapping.
    const sword result = oci().OCINumberToInt(err, reinterpret_cast<const OCINumber*>(buffer),
                                              sizeof value, OCI_NUMBER_SIGNED, &value);
    if (result != OCI_SUCCESS) throw error(result, err, __FILE__, __LINE__, "%s", name_.c_str());
    return value;
}

datetime parameter::as_datetime() const {
    OCIDate date{};
    std::memcpy(&date, Output(PK_DATE), sizeof date);
    return datetime(date);
}

// Checks the kind directly instead of calling Output, whose NULL test would reject every cursor.
// The statement must have been executed first, since that opens the cursor.
resultset* parameter::as_resultset() {
    if (kind_ != PK_CURSOR)
        throw error(EC_BAD_OUTPUT_TYPE, __FILE__, __LINE__, "%s", name_.c_str());
    if (!cursorRows_) {
        // Held locally until the fetch succeeds; if it throws, the rows are released and the next
        // call starts afresh.
        std::unique_ptr<resultset, ResultsetRelease> rows(
            new resultset(cursor_, owner_->get_connection(), fetchSize_));
        rows->fetch_rows();
        cursorRows_ = std::move(rows);
    }
    return cursorRows_.get();
}

}  // namespace oraclient
