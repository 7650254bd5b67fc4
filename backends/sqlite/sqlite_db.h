// The SQLite client over wxSQLite3: one database file, the SQL text to run, and the whole
// result of the last query held in memory with a row cursor over it. Statements and queries
// run under the session-wide named mutex "SqliteMutex", given back while they wait for another
// connection's lock. wxWidgets stays inside this module.
//
// A query's result is the one that wxSQLite3's table gives, made by our own step loop into a
// table of few blocks (SqliteTable), so that values are read straight from SQLite's text.
#pragma once

#include <wx/wxsqlite3.h>

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "backends/sqlite/sqlite_client.h"
#include "backends/sqlite/sqlite_table.h"

class SqliteDb final : public SqliteClient {
  public:
    SqliteDb() = default;
    ~SqliteDb() override;
    SqliteDb(const SqliteDb&) = delete;
    SqliteDb& operator=(const SqliteDb&) = delete;

    void SetConnectionString(const std::string& path) override;
    std::string GetConnectionString() const override { return path_; }
    void SetSql(const std::string& sql) override;
    std::string GetSql() const override;

    bool Open(bool* opened) override;
    bool Execute() override;
    bool Query() override;
    bool Close() override;
    void ResetRow() override { currentRow_ = 0; }
    void HoldNoResult() override;
    bool MoveFirst() override;
    bool MoveLast() override;
    bool MovePrev() override;
    bool MoveNext() override;
    bool Goto(int32_t row) override;
    bool IsEOF(bool* eof) override;
    bool IsBOF(bool* bof) override;
    bool GetCount(int32_t* rows) override;
    bool FieldCount(int32_t* columns) override;
    bool FieldName(int32_t column, std::string* name) override;
    bool FieldValue(int32_t column, std::string* value) override;
    bool FieldValueText(int32_t column, BSTR* value) override;
    bool FieldValueTexts(BSTR* const* values, int32_t count, int32_t* filled) override;
    bool FieldValueByName(const std::string& name, std::string* value) override;
    bool BeginTrans() override;
    bool CommitTrans() override;
    bool RollbackTrans() override;

    const SqliteFailure& LastError() const override { return error_; }

  private:
    class SessionMutex;
    // wxSQLite3 keeps SQLite's own handle protected; the busy handler is installed on it.
    class Database final : public wxSQLite3Database {
      public:
        using wxSQLite3Database::GetDatabaseHandle;
    };

    // SQLite's busy handler: pauses without the statement's mutex, within the busy time.
    static int BusyWait(void* self, int count);
    // Runs wxSQLite3 calls; an exception becomes the last error and false.
    template <class Call>
    bool Guard(Call&& call);
    bool EndOfRows() const;
    bool BeforeRows() const;
    void SetResultRow(int row);
    // A new result, or another row of it: the converted values are of the row before.
    void ForgetRow();
    // The UTF-16 text of a cell that has to go through wxString and the code page, converted
    // once per row.
    const std::u16string& SlowText(int32_t column, std::string_view utf8);
    // FieldValueText's work inside the guard; throws on failure.
    void ValueText(int32_t column, BSTR* value);

    int32_t currentRow_ = 0;
    Database database_;
    SqliteTable result_;
    std::vector<std::optional<std::string>> names_;  // of the held result
    std::vector<std::u16string> slowValues_;         // of the current row
    std::vector<uint64_t> slowValueRow_;             // the row stamp each one was made for
    uint64_t rowStamp_ = 1;
    std::string path_;  // ANSI, as the caller gave it
    std::string sql_;   // UTF-8
    bool alreadyOpen_ = false;
    SessionMutex* statementMutex_ = nullptr;  // held by the statement running now, if any
    std::chrono::steady_clock::time_point busySince_;
    SqliteFailure error_;
};
