// The MySQL client of Type 5: a small class over MariaDB Connector/C (libmariadb.so.3). The
// library is loaded at run time and called only through the table of entry points below, so
// the component has no link-time tie to it and a machine without it still loads the component.
// Its header gives the types only.
#pragma once

#include <mariadb/mysql.h>

#include <cstdint>
#include <string>
#include <string_view>

#include "platform/win32/types.h"

// The entry points, in the order they are held and resolved by name.
struct MySqlFunctionTable {
    decltype(&::mysql_init) mysql_init = nullptr;
    decltype(&::mysql_real_connect) mysql_real_connect = nullptr;
    decltype(&::mysql_query) mysql_query = nullptr;
    decltype(&::mysql_use_result) mysql_use_result = nullptr;
    decltype(&::mysql_fetch_row) mysql_fetch_row = nullptr;
    decltype(&::mysql_free_result) mysql_free_result = nullptr;
    decltype(&::mysql_select_db) mysql_select_db = nullptr;
    decltype(&::mysql_list_dbs) mysql_list_dbs = nullptr;
    decltype(&::mysql_list_tables) mysql_list_tables = nullptr;
    decltype(&::mysql_server_init) mysql_server_init = nullptr;
    decltype(&::mysql_server_end) mysql_server_end = nullptr;
    decltype(&::mysql_close) mysql_close = nullptr;
    decltype(&::mysql_set_character_set) mysql_set_character_set = nullptr;
    decltype(&::mysql_errno) mysql_errno = nullptr;
    decltype(&::mysql_error) mysql_error = nullptr;
    decltype(&::mysql_real_query) mysql_real_query = nullptr;
    decltype(&::mysql_affected_rows) mysql_affected_rows = nullptr;
    decltype(&::mysql_field_count) mysql_field_count = nullptr;
    decltype(&::mysql_num_rows) mysql_num_rows = nullptr;
    decltype(&::mysql_num_fields) mysql_num_fields = nullptr;
    decltype(&::mysql_store_result) mysql_store_result = nullptr;
    decltype(&::mysql_next_result) mysql_next_result = nullptr;
    decltype(&::mysql_fetch_fields) mysql_fetch_fields = nullptr;
    decltype(&::mysql_options) mysql_options = nullptr;
};

struct MySqlError {
    int32_t number = 0;
    std::string text;  // ANSI text of the process's code page
};

// What a client last connected with (the character set as used).
struct MySqlConnection {
    std::u16string server, user, password, database, charset;
};

// A Server text split into host and port: "h", "h:p" or "h,p" (a separator at the very start
// belongs to the host). Text is ANSI; double-byte characters are stepped over whole.
struct MySqlAddress {
    std::string host;
    uint32_t port = 0;
};
MySqlAddress SplitMySqlServer(std::string_view server);

// The character set of an empty Charset: the one of the process's ANSI code page.
std::string DefaultMySqlCharset();

class MySqlClient {
  public:
    static constexpr char kLibraryName[] = "libmariadb.so.3";
    // How long a connect and its handshake may wait on the server (the ADO connect's budget);
    // statements on the connection have no limit.
    static constexpr unsigned kConnectBudgetSeconds = 80;

    MySqlClient() = default;
    virtual ~MySqlClient();
    MySqlClient(const MySqlClient&) = delete;
    MySqlClient& operator=(const MySqlClient&) = delete;

    // Beside the component first, then through the system's search; false when neither
    // loads or the library lacks one of the entry points.
    bool LoadClientLibrary();
    // A connected client whose own last connect had the same server, user and database keeps
    // its connection. An empty charset takes DefaultMySqlCharset().
    bool Connect(std::u16string_view server, std::u16string_view user, std::u16string_view password,
                 std::u16string_view database, std::u16string_view charset);
    // Runs one statement and stores its whole result; an unconnected client first connects
    // again with what it last connected with.
    bool Execute(std::u16string_view sql);
    bool StoreResult();
    // Frees the held result and reads past the statement's further results; false when one
    // of them failed, with its error.
    bool DiscardPendingResults();
    // 0 a row is current; 1 the next result set was stored; -1 no further row or result.
    // WalkFailed() tells whether the last fetch met a later result set that failed.
    int16_t FetchRow();
    bool WalkFailed() const { return m_walkFailed; }
    void FreeResult();
    // Frees the held result and forgets its counts, as a statement that failed leaves them.
    void HoldNoResult();
    void Close();
    void SetError(const std::string& context);
    void GetLastError(int32_t* number, std::string* text) const;

    bool IsConnected() const { return m_connected; }
    bool IsEof() const { return m_row == nullptr; }
    int32_t GetFieldCount() const { return m_fieldCount; }
    uint64_t GetRowCount() const { return m_rowCount; }
    // For the fill of the field records: the current row (null when none), and the column
    // descriptions of the held result (null when none is held).
    MYSQL_ROW Row() const { return m_row; }
    const MYSQL_FIELD* Fields() const;
    // The path of the first load attempt; after a failed load the name the search tried.
    const std::string& LibraryPath() const { return m_libraryPath; }
    // Only tests shorten the budget, so that a silent server costs them seconds.
    void SetConnectBudget(unsigned seconds) { m_connectBudget = seconds; }

  private:
    bool Resolve();
    void CloseIfLost(unsigned number);
    void FailLaterResult();

    MYSQL_RES* m_result = nullptr;
    MYSQL_ROW m_row = nullptr;
    MySqlFunctionTable m_api;
    MYSQL* m_connection = nullptr;
    MySqlError m_lastError;
    std::string m_libraryPath;
    int32_t m_fieldCount = 0;
    uint64_t m_rowCount = 0;
    unsigned m_connectBudget = kConnectBudgetSeconds;
    HMODULE m_library = nullptr;
    bool m_connected = false;
    bool m_walkFailed = false;
    MySqlConnection m_last;  // valid while connected, and for Execute's reconnect
};
