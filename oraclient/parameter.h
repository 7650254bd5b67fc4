// oraclient::parameter: one bind variable of a prepared statement, bound by name: a typed
// value buffer that the caller fills before executing and reads afterwards, or a cursor
// variable whose rows come back as a result set. Only statement::bind makes them.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "oraclient/datetime.h"
#include "oraclient/oci.h"

namespace oraclient {

class resultset;
class statement;

enum parameter_kind : uint32_t {
    PK_NUMBER = 1,
    PK_DATE = 2,
    PK_TEXT = 3,
    PK_CURSOR = 4,
};

class parameter {
  public:
    // type 0 takes the kind from the name (":n...", ":tn...", "n..." for a number; d a date,
    // s a text, c a cursor), 1 to 4 names it. Binds at once; a failure frees what was made
    // and passes on.
    parameter(statement& owner, const std::string& name, uint32_t type, uint16_t fetchSize);
    ~parameter();
    parameter(const parameter&) = delete;
    parameter& operator=(const parameter&) = delete;

    // A null text makes the value NULL; a text of 1024 bytes or more is cut to 1022. Each
    // raises error 1005 for a parameter of another kind.
    parameter& assign(const char* text);
    parameter& assign(double value);
    parameter& assign(int32_t value);
    parameter& assign(const datetime& value);

    // The value; error 1006 for another kind or a NULL value.
    const char* as_string() const;
    double as_double() const;
    int32_t as_long() const;
    datetime as_datetime() const;
    // The rows of a cursor parameter, fetched on the first call; the parameter owns them.
    resultset* as_resultset();

    const std::string& get_name() const { return name_; }
    uint32_t get_kind() const { return kind_; }
    ub2 get_oci_type() const { return ociType_; }
    ub2 get_size() const { return size_; }
    bool is_null() const { return indicator_ == -1; }
    ub2 get_length() const { return length_; }

  private:
    struct ResultsetRelease {
        void operator()(resultset* rs) const;
    };

    void Setup(uint32_t type);
    void Cleanup() noexcept;
    // The value buffer when the parameter is of this kind, else error 1005.
    unsigned char* Input(parameter_kind kind);
    // The value buffer when the parameter is of this kind and not NULL, else error 1006.
    const unsigned char* Output(parameter_kind kind) const;

    std::string name_;
    uint32_t kind_ = 0;
    ub2 ociType_ = 0;
    ub2 size_ = 0;
    sb2 indicator_ = -1;
    ub2 length_ = 0;
    std::vector<unsigned char> value_;
    statement* owner_;
    OCIBind* bind_ = nullptr;
    OCIStmt* cursor_ = nullptr;
    std::unique_ptr<resultset, ResultsetRelease> cursorRows_;
    uint16_t fetchSize_;
};

}  // namespace oraclient
