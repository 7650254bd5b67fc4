#include "backends/sqlite/sqlite_db.h"

#include <sqlite3.h>

#include <algorithm>
#include <chrono>
#include <exception>
#include <iterator>
#include <thread>

#include "backends/sqlite/sqlite_text.h"
#include "platform/codepage/codepage.h"
#include "platform/files/files.h"
#include "platform/sync/named_mutex.h"

namespace {

using sqlite_text::ToAnsi;
using sqlite_text::ToWx;

constexpr char kSessionMutexName[] = "SqliteMutex";
constexpr char kNullText[] = "NULL";
constexpr char16_t kNullWide[] = u"NULL";
// The dependency's own code for a failure that SQLite did not report.
constexpr int32_t kUnknownErrorCode = -1;

// SQLite's default sleep pattern while a lock is busy, in milliseconds; the last repeats.
constexpr int kBusyPauseMs[] = {1, 2, 5, 10, 15, 20, 25, 25, 25, 50, 50, 100};
// The busy timeout that wxSQLite3's Open sets, kept as the whole time one wait may last.
constexpr std::chrono::milliseconds kBusyTime{60000};

}  // namespace

// Holds "SqliteMutex" for one statement or query: every SQLite call of every process of the
// session that runs one waits for it, whatever the database file. While it is held, *current
// names it, so that a wait for a lock can give it back for a while.
class SqliteDb::SessionMutex {
  public:
    explicit SessionMutex(SessionMutex*& current) : current_(current) {
        handle_ = OpenMutexA(MUTEX_ALL_ACCESS, FALSE, kSessionMutexName);
        if (handle_ == nullptr) handle_ = CreateMutexA(nullptr, FALSE, kSessionMutexName);
        Take();
        current_ = this;
    }
    ~SessionMutex() {
        current_ = nullptr;
        if (handle_ == nullptr) return;
        Give();
        CloseHandle(handle_);
    }
    SessionMutex(const SessionMutex&) = delete;
    SessionMutex& operator=(const SessionMutex&) = delete;

    // Without a usable runtime folder the statement still runs, unserialised, as it would
    // with a null handle on Windows.
    void Take() {
        if (handle_ != nullptr && !owned_)
            owned_ = WaitForSingleObject(handle_, INFINITE) != WAIT_FAILED;
    }
    void Give() {
        if (owned_) ReleaseMutex(handle_);
        owned_ = false;
    }

  private:
    SessionMutex*& current_;
    HANDLE handle_ = nullptr;
    bool owned_ = false;
};

// The holder of the lock may be another process of the session whose next statement needs
// the mutex before it can end its transaction and let the lock go: so each pause is taken
// without the mutex. Zero ends the wait, and SQLite reports "database is locked".
int SqliteDb::BusyWait(void* self, int count) {
    auto& db = *static_cast<SqliteDb*>(self);
    try {
        const auto now = std::chrono::steady_clock::now();
        if (count <= 0) db.busySince_ = now;
        const auto waited = now - db.busySince_;
        if (waited >= kBusyTime) return 0;
        constexpr int kPauses = static_cast<int>(std::size(kBusyPauseMs));
        const std::chrono::milliseconds pause{kBusyPauseMs[std::clamp(count, 0, kPauses - 1)]};
        if (db.statementMutex_ != nullptr) db.statementMutex_->Give();
        std::this_thread::sleep_for(
            std::min<std::chrono::steady_clock::duration>(pause, kBusyTime - waited));
        if (db.statementMutex_ != nullptr) db.statementMutex_->Take();
        return 1;
    } catch (...) {
        return 0;  // nothing may unwind through SQLite; the statement ends with what it holds
    }
}

template <class Call>
bool SqliteDb::Guard(Call&& call) {
    try {
        call();
        error_.code = 0;
        error_.message.clear();
        return true;
    } catch (const wxSQLite3Exception& e) {
        error_.code = e.GetErrorCode();
        error_.message = ToAnsi(e.GetMessage());
    } catch (const std::exception& e) {
        error_.code = kUnknownErrorCode;
        error_.message = e.what();
    }
    return false;
}

SqliteDb::~SqliteDb() {
    currentRow_ = 0;
    Guard([&] { database_.Close(); });
}

void SqliteDb::SetConnectionString(const std::string& path) {
    if (!database_.IsOpen()) {
        alreadyOpen_ = false;
        path_ = path;
    } else if (path != path_) {
        currentRow_ = 0;
        Guard([&] { database_.Close(); });
        alreadyOpen_ = false;
        path_ = path;
    } else {
        alreadyOpen_ = true;
    }
}

void SqliteDb::SetSql(const std::string& sql) {
    sql_ = qx::AnsiToUtf8(sql);
}

std::string SqliteDb::GetSql() const {
    return qx::Utf8ToAnsi(sql_);
}

bool SqliteDb::Open(bool* opened) {
    *opened = false;
    if (path_.empty()) return Guard([] {});
    if (alreadyOpen_) {
        *opened = true;
        return Guard([] {});
    }
    // NOMUTEX: a connection belongs to one object, used by one thread at a time, so SQLite's
    // own serialisation of it would buy nothing.
    const int flags = WXSQLITE_OPEN_READWRITE | WXSQLITE_OPEN_CREATE | WXSQLITE_OPEN_NOMUTEX;
    *opened = Guard([&] {
        database_.Open(wxString::FromUTF8(qx::MapPath(path_)), wxEmptyString, flags);
        // In place of the busy timeout that Open set: same time, but without the mutex.
        const int rc = sqlite3_busy_handler(static_cast<sqlite3*>(database_.GetDatabaseHandle()),
                                            &SqliteDb::BusyWait, this);
        if (rc != SQLITE_OK) throw wxSQLite3Exception(rc, wxString::FromUTF8(sqlite3_errstr(rc)));
        // An empty result would otherwise come back without its column names.
        database_.ExecuteUpdate("PRAGMA empty_result_callbacks=1");
    });
    return *opened;
}

bool SqliteDb::Execute() {
    return Guard([&] {
        if (sql_.empty()) return;
        SessionMutex held(statementMutex_);
        database_.ExecuteUpdate(sql_.c_str());
    });
}

bool SqliteDb::Query() {
    const bool ok = Guard([&] {
        if (sql_.empty()) return;
        {
            SessionMutex held(statementMutex_);
            // A closed database fails as wxSQLite3 fails it.
            if (!database_.IsOpen()) database_.GetTable(sql_.c_str());
            std::string message;
            const int rc = SqliteTable::Run(static_cast<sqlite3*>(database_.GetDatabaseHandle()),
                                            sql_.c_str(), &result_, &message);
            if (rc != SQLITE_OK) throw wxSQLite3Exception(rc, wxString::FromUTF8(message));
            names_.clear();
            ForgetRow();
        }
        if (result_.RowCount() > 0) {
            currentRow_ = 0;
            SetResultRow(currentRow_);
        }
    });
    // The earlier rows must not be read as this query's.
    if (!ok) HoldNoResult();
    return ok;
}

// What a statement without columns gives: no rows, no columns.
void SqliteDb::HoldNoResult() {
    result_ = SqliteTable::Empty();
    names_.clear();
    ForgetRow();
    currentRow_ = 0;
}

bool SqliteDb::Close() {
    return Guard([&] { database_.Close(); });
}

bool SqliteDb::MoveFirst() {
    return Guard([&] {
        if (result_.RowCount() <= 0) return;
        currentRow_ = 0;
        SetResultRow(currentRow_);
    });
}

bool SqliteDb::MoveLast() {
    return Guard([&] {
        const int rows = result_.RowCount();
        if (rows <= 0) return;
        currentRow_ = rows - 1;
        SetResultRow(currentRow_);
    });
}

bool SqliteDb::EndOfRows() const {
    const int rows = result_.RowCount();
    return rows == 0 || currentRow_ >= rows;
}

bool SqliteDb::BeforeRows() const {
    return result_.RowCount() == 0 || currentRow_ < 0;
}

// Past either end the held result stays on the last (first) row, so its values stay readable.
bool SqliteDb::MoveNext() {
    return Guard([&] {
        if (EndOfRows()) return;
        ++currentRow_;
        if (!EndOfRows()) SetResultRow(currentRow_);
    });
}

bool SqliteDb::MovePrev() {
    return Guard([&] {
        if (BeforeRows()) return;
        --currentRow_;
        if (!BeforeRows()) SetResultRow(currentRow_);
    });
}

// The table checks the row first, so a bad one leaves the cursor where it was.
bool SqliteDb::Goto(int32_t row) {
    return Guard([&] {
        const int index = row > 0 ? row - 1 : -1;
        SetResultRow(index);
        currentRow_ = index;
    });
}

bool SqliteDb::IsEOF(bool* eof) {
    return Guard([&] { *eof = EndOfRows(); });
}

bool SqliteDb::IsBOF(bool* bof) {
    return Guard([&] { *bof = BeforeRows(); });
}

bool SqliteDb::GetCount(int32_t* rows) {
    return Guard([&] { *rows = result_.RowCount(); });
}

bool SqliteDb::FieldCount(int32_t* columns) {
    return Guard([&] { *columns = result_.ColumnCount(); });
}

void SqliteDb::SetResultRow(int row) {
    result_.SetRow(row);
    ForgetRow();
}

void SqliteDb::ForgetRow() {
    ++rowStamp_;
}

// Names are converted once per result.
bool SqliteDb::FieldName(int32_t column, std::string* name) {
    return Guard([&] {
        const SqliteTable::Text text = result_.ColumnName(column);  // throws for a bad column
        if (names_.size() < static_cast<size_t>(result_.ColumnCount()))
            names_.resize(static_cast<size_t>(result_.ColumnCount()));
        std::optional<std::string>& cached = names_[static_cast<size_t>(column)];
        if (!cached) cached = sqlite_text::CellToAnsi(text.bytes);
        *name = *cached;
    });
}

// A host reads each value twice, through the field records and through FieldValue, so a value
// that takes the long road is converted once per row.
const std::u16string& SqliteDb::SlowText(int32_t column, std::string_view utf8) {
    const size_t at = static_cast<size_t>(column);
    if (slowValues_.size() <= at) {
        slowValues_.resize(static_cast<size_t>(result_.ColumnCount()));
        slowValueRow_.resize(slowValues_.size(), 0);
    }
    if (slowValueRow_[at] != rowStamp_) {
        slowValues_[at] = qx::AnsiToWide(sqlite_text::CellToAnsi(utf8));
        slowValueRow_[at] = rowStamp_;
    }
    return slowValues_[at];
}

// NULL is tested on the column itself: a name can be borne by more than one column.
bool SqliteDb::FieldValue(int32_t column, std::string* value) {
    return Guard([&] {
        if (result_.RowCount() == 0) {
            value->clear();
            return;
        }
        SqliteTable::Text text;
        if (result_.Value(column, &text))
            *value = sqlite_text::CellToAnsi(text.bytes);
        else
            *value = kNullText;
    });
}

// Inlined into both of its callers: it is the whole of a value's read.
[[gnu::always_inline]] inline void SqliteDb::ValueText(int32_t column, BSTR* value) {
    std::u16string_view text;
    SqliteTable::Text cell;
    switch (result_.Current(column, &cell)) {
        case SqliteTable::Read::kNoRows:
            text = u"";
            break;
        case SqliteTable::Read::kNull:
            text = kNullWide;
            break;
        case SqliteTable::Read::kText:
            if (sqlite_text::DirectCellToBstr(cell, value)) return;
            text = SlowText(column, cell.bytes);
            break;
    }
    if (!SysReAllocStringLen(value, text.data(), static_cast<UINT>(text.size())))
        throw std::bad_alloc();
}

bool SqliteDb::FieldValueText(int32_t column, BSTR* value) {
    return Guard([&] { ValueText(column, value); });
}

bool SqliteDb::FieldValueTexts(BSTR* const* values, int32_t count, int32_t* filled) {
    *filled = 0;
    return Guard([&] {
        for (; *filled < count; ++*filled)
            ValueText(*filled, values[*filled]);
    });
}

bool SqliteDb::FieldValueByName(const std::string& name, std::string* value) {
    return Guard([&] {
        if (result_.RowCount() == 0) {
            value->clear();
            return;
        }
        SqliteTable::Text text;
        if (result_.Value(result_.FindColumn(ToWx(name)), &text))
            *value = sqlite_text::CellToAnsi(text.bytes);
        else
            *value = kNullText;
    });
}

bool SqliteDb::BeginTrans() {
    return Guard([&] { database_.Begin(); });
}

bool SqliteDb::CommitTrans() {
    return Guard([&] { database_.Commit(); });
}

bool SqliteDb::RollbackTrans() {
    return Guard([&] { database_.Rollback(); });
}
