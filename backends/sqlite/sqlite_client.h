// The component's view of its SQLite client. The client lives in a module of its own
// (libqxsqlite.so, which links wxSQLite3), loaded only after the SQLite library itself was
// found; so nothing here names wxWidgets, and no exception crosses the module boundary: an
// operation that failed returns false and leaves the failure in LastError().
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "platform/bstr/bstr.h"

struct SqliteFailure {
    int32_t code = 0;     // the dependency's error code, as it reports it
    std::string message;  // its message, ANSI text of the process's code page
};

class SqliteClient {
  public:
    virtual ~SqliteClient() = default;

    // Paths, SQL text, names and values are ANSI text of the process's code page.
    virtual void SetConnectionString(const std::string& path) = 0;
    virtual std::string GetConnectionString() const = 0;
    virtual void SetSql(const std::string& sql) = 0;
    virtual std::string GetSql() const = 0;

    virtual bool Open(bool* opened) = 0;
    virtual bool Execute() = 0;
    // The result is held until the next query; a failed query holds no rows and no columns.
    virtual bool Query() = 0;
    virtual bool Close() = 0;
    virtual void ResetRow() = 0;
    // Holds no rows and no columns, as a failed query leaves it.
    virtual void HoldNoResult() = 0;
    virtual bool MoveFirst() = 0;
    virtual bool MoveLast() = 0;
    virtual bool MovePrev() = 0;
    virtual bool MoveNext() = 0;
    virtual bool Goto(int32_t row) = 0;  // 1-based
    virtual bool IsEOF(bool* eof) = 0;
    virtual bool IsBOF(bool* bof) = 0;
    virtual bool GetCount(int32_t* rows) = 0;
    virtual bool FieldCount(int32_t* columns) = 0;
    virtual bool FieldName(int32_t column, std::string* name) = 0;
    // SQL NULL reads as the text "NULL"; no rows give the empty text.
    virtual bool FieldValue(int32_t column, std::string* value) = 0;
    // The same text as a COM string: AnsiToWide of what FieldValue gives. *value is a string
    // of the caller's or null; its memory is reused where the text fits. On failure *value is
    // as it was.
    virtual bool FieldValueText(int32_t column, BSTR* value) = 0;
    // FieldValueText of columns 0 to count - 1 into *values[0] to *values[count - 1], in
    // order; on failure *filled columns hold their new texts and the rest are as they were.
    virtual bool FieldValueTexts(BSTR* const* values, int32_t count, int32_t* filled) = 0;
    virtual bool FieldValueByName(const std::string& name, std::string* value) = 0;
    virtual bool BeginTrans() = 0;
    virtual bool CommitTrans() = 0;
    virtual bool RollbackTrans() = 0;

    virtual const SqliteFailure& LastError() const = 0;
};

// Loads the SQLite library (beside the component first, then through the system's search),
// then the client module, and makes a client. On failure: null, and *failure says why, with
// the dependency's code -1 and message form.
std::unique_ptr<SqliteClient> CreateSqliteClient(SqliteFailure* failure);

// The module's one entry point, resolved by name after the module is loaded.
extern "C" typedef SqliteClient* (*QxCreateSqliteClientFn)();
inline constexpr char kCreateSqliteClientSymbol[] = "QxCreateSqliteClient";
