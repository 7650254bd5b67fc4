// A statement of the stand-in: its kind by its first words, its execution on the session's
// store with Oracle's transaction rules, the describe of a query, and array fetches into the
// defined buffers.
#include <cstring>
#include <string>

#include "tests/oci_standin/binds.h"
#include "tests/oci_standin/charset.h"
#include "tests/oci_standin/handles.h"
#include "tests/oci_standin/oracle_date.h"
#include "tests/oci_standin/oracle_number.h"
#include "tests/oci_standin/sql_text.h"
#include "tests/oci_standin/sqlite_errors.h"
#include "tests/oci_standin/type_mapping.h"
#include "tests/oci_standin/value_conversion.h"

namespace standin {

namespace {

bool OneOf(const std::string& word, std::initializer_list<const char*> words) {
    for (const char* w : words)
        if (word == w) return true;
    return false;
}

// SQLite keeps only the latest error of a connection, so this has to run before another call on
// it.
ErrorRecord StoreError(sqlite3* db) {
    return OraFromSqlite(sqlite3_extended_errcode(db), sqlite3_errmsg(db));
}

}  // namespace

Statement::~Statement() {
    CloseCursor();
}

// Ends the cursor but leaves executed_ alone: a later Fetch then finds no row and reports the end
// of the data, not a statement that was never executed.
void Statement::CloseCursor() {
    if (cursor_ != nullptr) sqlite3_finalize(cursor_);
    cursor_ = nullptr;
    haveRow_ = false;
    if (session_ != nullptr) session_->RemoveCursor(this);
    session_ = nullptr;
}

// Called by the session while it drops its cursors, so it does not deregister itself. Clearing
// executed_ makes a later Fetch fail with kNotExecuted.
void Statement::Disconnect() {
    if (cursor_ != nullptr) sqlite3_finalize(cursor_);
    cursor_ = nullptr;
    haveRow_ = false;
    session_ = nullptr;
    executed_ = false;
}

// Only classifies the text; SQLite sees it at execution, so a syntax error surfaces there. Earlier
// binds and defines are dropped and must be made again after each Prepare.
ErrorRecord Statement::Prepare(std::string utf8Text) {
    CloseCursor();
    defines_.clear();
    binds_.clear();
    columns_.clear();
    executed_ = false;
    rowCount_ = rowsFetched_ = 0;
    if (IsBlank(utf8Text)) {
        prepared_ = false;
        return Ora(kInvalidStatementLength);
    }
    text_ = std::move(utf8Text);
    const std::vector<std::string> words = LeadingWords(text_, 1);
    const std::string first = words.empty() ? std::string() : words[0];
    struct Entry {
        const char* word;
        Kind kind;
        ub2 type;
    };
    static constexpr Entry kEntries[] = {
        {"SELECT", Kind::Query, OCI_STMT_SELECT},
        {"WITH", Kind::Query, OCI_STMT_SELECT},
        {"UPDATE", Kind::Dml, OCI_STMT_UPDATE},
        {"DELETE", Kind::Dml, OCI_STMT_DELETE},
        {"INSERT", Kind::Dml, OCI_STMT_INSERT},
        {"CREATE", Kind::Ddl, OCI_STMT_CREATE},
        {"DROP", Kind::Ddl, OCI_STMT_DROP},
        {"ALTER", Kind::Ddl, OCI_STMT_ALTER},
        {"TRUNCATE", Kind::Ddl, OCI_STMT_UNKNOWN},
        {"BEGIN", Kind::Block, OCI_STMT_BEGIN},
        {"DECLARE", Kind::Block, OCI_STMT_DECLARE},
        {"COMMIT", Kind::Commit, OCI_STMT_UNKNOWN},
        {"ROLLBACK", Kind::Rollback, OCI_STMT_UNKNOWN},
    };
    // A first word missing from the table leaves Kind::Other, which can be prepared but is refused
    // by Execute.
    kind_ = Kind::Other;
    statementType_ = OCI_STMT_UNKNOWN;
    for (const Entry& entry : kEntries) {
        if (first == entry.word) {
            kind_ = entry.kind;
            statementType_ = entry.type;
        }
    }
    prepared_ = true;
    return {};
}

// A record that comes back with *warning set means the statement ran; without the warning it is a
// failure.
ErrorRecord Statement::Execute(Session& session, ub4 iterations, ub4 mode, bool* warning) {
    *warning = false;
    if (!prepared_) return Ora(kNotPrepared);
    // A query may run with zero iterations: it is then opened and described, and its rows are left
    // to Fetch.
    if (kind_ != Kind::Query && iterations == 0) return Ora(kZeroIterations);
    if (kind_ != Kind::Block && EndsWithSemicolon(text_)) return Ora(kInvalidCharacter);
    // Executing again starts from a fresh cursor; the binds and defines are kept.
    CloseCursor();
    executed_ = false;
    rowCount_ = rowsFetched_ = 0;
    ErrorRecord record;
    switch (kind_) {
        case Kind::Query:
            record = ExecuteQuery(session, (mode & OCI_DESCRIBE_ONLY) != 0);
            if (!record.set && iterations > 0 && !(mode & OCI_DESCRIBE_ONLY)) {
                // Set ahead of the common assignment below, because Fetch refuses a statement that
                // is not marked as executed.
                executed_ = true;
                const sword fetched = Fetch(iterations, &record);
                if (fetched == OCI_SUCCESS_WITH_INFO) *warning = true;
                // A result shorter than the rows asked for is no error of Execute; rowsFetched_
                // tells how many arrived.
                if (fetched == OCI_NO_DATA) record = {};
            }
            break;
        case Kind::Dml:
            record = ExecuteDml(session, iterations);
            break;
        case Kind::Ddl:
            record = ExecuteDdl(session, warning);
            break;
        case Kind::Commit:
            record = session.Commit();
            break;
        case Kind::Rollback:
            record = session.Rollback();
            break;
        case Kind::Block:
            record = ExecuteBlock(session);
            break;
        case Kind::Other:
            record = Ora(kInvalidStatement);
            break;
    }
    // A warning passes this line, so a statement that ran with one is still marked as executed and
    // committed on request.
    if (record.set && !*warning) return record;
    executed_ = true;
    if (mode & OCI_COMMIT_ON_SUCCESS) {
        ErrorRecord committed = session.Commit();
        if (committed.set) return committed;
    }
    return record;
}

// Compiles the text, registers the cursor with the session and binds the values. On failure
// cursor_ is null again, so callers only have to return the record.
ErrorRecord Statement::PrepareStore(Session& session, const std::string& sql) {
    const char* tail = nullptr;
    if (sqlite3_prepare_v2(session.db(), sql.c_str(), static_cast<int>(sql.size()), &cursor_,
                           &tail) != SQLITE_OK) {
        ErrorRecord record = StoreError(session.db());
        cursor_ = nullptr;
        return record;
    }
    // SQLite reports success without a statement when the text holds nothing to run.
    if (cursor_ == nullptr) return Ora(kInvalidStatement);
    // SQLite compiles only up to the first ";", so anything but blanks and comments behind it
    // would be dropped silently.
    if (tail != nullptr && !IsBlank(tail)) {
        sqlite3_finalize(cursor_);
        cursor_ = nullptr;
        return Ora(kInvalidCharacter);
    }
    // Registered before binding, so that CloseCursor can undo both steps if a bind fails.
    session_ = &session;
    session.AddCursor(this);
    if (ErrorRecord record = BindValues(cursor_, binds_, env()->charset); record.set) {
        CloseCursor();
        return record;
    }
    return {};
}

// Steps onto the first row without consuming it: haveRow_ means that cursor_ stands on a row not
// yet written. Errors in evaluating that row thus appear at execution, not at the first fetch.
ErrorRecord Statement::StepFirst() {
    const int rc = sqlite3_step(cursor_);
    haveRow_ = rc == SQLITE_ROW;
    if (rc == SQLITE_ROW || rc == SQLITE_DONE) return {};
    return StoreError(session_->db());
}

ErrorRecord Statement::ExecuteQuery(Session& session, bool describeOnly) {
    if (ErrorRecord record = PrepareStore(session, text_); record.set) return record;
    if (!describeOnly) {
        if (ErrorRecord record = StepFirst(); record.set) {
            CloseCursor();
            return record;
        }
    }
    // Comes after the first step because DescribeColumn is told whether a row is there to look at.
    Describe();
    return {};
}

void Statement::Describe() {
    columns_.clear();
    const int count = sqlite3_column_count(cursor_);
    for (int i = 0; i < count; ++i) {
        ColumnDescription column;
        // Unquoted identifiers are upper case in Oracle.
        std::string name = sqlite3_column_name(cursor_, i);
        // Only ASCII letters are changed, so the bytes of a multi-byte UTF-8 character stay
        // intact.
        for (char& c : name)
            if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
        column.name = FromUtf8(env()->charset, name);
        DescribeColumn(cursor_, i, haveRow_, &column);
        columns_.push_back(column);
    }
}

ErrorRecord Statement::ExecuteDml(Session& session, ub4 iterations) {
    // Without an open transaction SQLite would commit each change by itself, and a later ROLLBACK
    // could not undo it.
    if (ErrorRecord record = session.BeginTransactionIfNone(); record.set) return record;
    if (ErrorRecord record = PrepareStore(session, text_); record.set) return record;
    ub4 changed = 0;
    // The values were bound once in PrepareStore and sqlite3_reset keeps them, so the iterations
    // run with the same values. Inserting one row three times gives a row count of 3.
    for (ub4 i = 0; i < iterations; ++i) {
        int rc = SQLITE_ROW;
        // A statement with a RETURNING clause yields rows; they are stepped over until it is done.
        while (rc == SQLITE_ROW)
            rc = sqlite3_step(cursor_);
        if (rc != SQLITE_DONE) {
            ErrorRecord record = StoreError(session.db());
            CloseCursor();
            return record;
        }
        changed += static_cast<ub4>(sqlite3_changes(session.db()));
        sqlite3_reset(cursor_);
    }
    CloseCursor();
    // Reached only when the iterations have succeeded; after a failure the count stays at the 0
    // set by Execute.
    rowCount_ = changed;
    return {};
}

// DDL commits what is pending first. CREATE [OR REPLACE] [NO]FORCE VIEW is Oracle's: a
// view that cannot be read is refused, or with FORCE created with a compilation error.
ErrorRecord Statement::ExecuteDdl(Session& session, bool* warning) {
    // This commit stands even if the statement itself is refused further down.
    if (ErrorRecord record = session.Commit(); record.set) return record;
    std::string sql = text_;
    // Six words cover the longest form needed: CREATE OR REPLACE FORCE VIEW name.
    const std::vector<std::string> words = LeadingWords(text_, 6);
    if (!words.empty() && words[0] == "TRUNCATE") {
        if (words.size() < 3 || words[1] != "TABLE") return Ora(kInvalidStatement);
        // SQLite has no TRUNCATE. As the commit above closed the transaction, this DELETE takes
        // effect at once and ROLLBACK cannot bring the rows back.
        sql = "DELETE FROM " + words[2];
    }
    // Index of the next word to test. For CREATE OR REPLACE FORCE VIEW V it goes from 1 to 3 and
    // then 4, where VIEW stands, and the name is at 5.
    size_t at = 1;
    bool replace = false, force = false, view = false;
    if (words.size() > 2 && words[0] == "CREATE") {
        if (words.size() > 3 && words[1] == "OR" && words[2] == "REPLACE") {
            replace = true;
            at = 3;
        }
        if (at < words.size() && OneOf(words[at], {"FORCE", "NOFORCE"})) {
            force = words[at] == "FORCE";
            ++at;
        }
        view = at + 1 < words.size() && words[at] == "VIEW";
    }
    std::string viewName;
    if (view) {
        viewName = words[at + 1];
        // The store knows neither OR REPLACE nor FORCE: its text starts at VIEW.
        const size_t keyword = [&] {
            // Upper-casing ASCII letters keeps the length, so a position found in the copy holds
            // for text_ too.
            std::string upper = text_;
            for (char& c : upper)
                if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
            return upper.find("VIEW");
        }();
        sql = "CREATE " + text_.substr(keyword);
        if (replace) {
            const std::string drop = "DROP VIEW IF EXISTS " + viewName;
            sqlite3_exec(session.db(), drop.c_str(), nullptr, nullptr, nullptr);
        }
    }
    char* message = nullptr;
    const int rc = sqlite3_exec(session.db(), sql.c_str(), nullptr, nullptr, &message);
    ErrorRecord record;
    if (rc != SQLITE_OK) record = OraFromSqlite(rc, message != nullptr ? message : "");
    sqlite3_free(message);
    if (record.set || !view) return record;
    // SQLite creates a view without checking the tables behind it. Preparing a query on it brings
    // such errors out, and no row has to be read.
    const std::string probe = "SELECT * FROM " + viewName;
    sqlite3_stmt* read = nullptr;
    const int readable = sqlite3_prepare_v2(session.db(), probe.c_str(), -1, &read, nullptr);
    ErrorRecord unreadable = readable == SQLITE_OK ? ErrorRecord{} : StoreError(session.db());
    sqlite3_finalize(read);
    if (!unreadable.set) return {};
    // With FORCE the view stays, and the warning makes Execute treat the statement as done.
    if (force) {
        *warning = true;
        return Ora(kCompilationError);
    }
    // Without FORCE the view just created is removed again, and the caller gets the error of the
    // probe.
    const std::string drop = "DROP VIEW " + viewName;
    sqlite3_exec(session.db(), drop.c_str(), nullptr, nullptr, nullptr);
    return unreadable;
}

// Runs the two forms ParseBlock knows. An assignment writes into the target's bind buffer; OPEN
// FOR hands the query to the statement whose handle lies in the target's buffer.
ErrorRecord Statement::ExecuteBlock(Session& session) {
    const Block block = ParseBlock(text_);
    if (block.kind == Block::Kind::kOther) return Ora(kUnimplemented);
    const auto target = binds_.find(block.target);
    if (target == binds_.end()) return Ora(kNotAllBound);
    if (block.kind == Block::Kind::kAssign) {
        if (target->second.type == SQLT_RSET)
            return Ora(kInconsistentTypes, "expected - got CURSOR");
        return Assign(session, block.target, block.text);
    }
    Statement* cursor = nullptr;
    if (target->second.type == SQLT_RSET && target->second.value != nullptr)
        cursor = Live<Statement>(*static_cast<OCIStmt**>(target->second.value), OCI_HTYPE_STMT);
    // A block must not open itself as the cursor: OpenFor would replace the text and clear the
    // binds still in use here.
    if (cursor == nullptr || cursor == this) return Ora(kInconsistentTypes, "expected CURSOR");
    // The cursor gets a copy of the binds without its own handle, which is no value for the query.
    // The block's binds stay as they are for another execution.
    BindMap others = binds_;
    others.erase(block.target);
    return cursor->OpenFor(session, block.text, std::move(others));
}

ErrorRecord Statement::OpenFor(Session& session, std::string query, BindMap binds) {
    if (ErrorRecord record = Prepare(std::move(query)); record.set) return record;
    if (!isQuery()) return Ora(kInvalidStatement);
    // Has to follow Prepare, which clears the binds.
    binds_ = std::move(binds);
    bool warning = false;
    // Zero iterations open the query and fetch nothing, so that the client can describe the cursor
    // and define its buffers first.
    return Execute(session, 0, OCI_DEFAULT, &warning);
}

// The expression is the store's, evaluated as a query of one value with the block's binds,
// and written into the target's buffer as a fetch writes a define's.
ErrorRecord Statement::Assign(Session& session, const std::string& target,
                              const std::string& expression) {
    // For "BEGIN :x := :a + 1; END;" this becomes a SELECT of ":a + 1", and only its first column
    // is used.
    const std::string sql = "SELECT " + expression;
    sqlite3_stmt* query = nullptr;
    if (sqlite3_prepare_v2(session.db(), sql.c_str(), static_cast<int>(sql.size()), &query,
                           nullptr) != SQLITE_OK ||
        query == nullptr) {
        ErrorRecord record = StoreError(session.db());
        sqlite3_finalize(query);
        return record.set ? record : Ora(kInvalidStatement);
    }
    ErrorRecord record = BindValues(query, binds_, env()->charset);
    if (!record.set) {
        const int rc = sqlite3_step(query);
        if (rc != SQLITE_ROW) {
            record = rc == SQLITE_DONE ? Ora(kNoDataFound) : StoreError(session.db());
        } else {
            ColumnDescription column;
            DescribeColumn(query, 0, true, &column);
            const Bind& bind = binds_.at(target);
            // Dresses the bind's buffer up as a define for column 1; with slot 0 below, the value
            // goes into the first element.
            const Define define{1,           bind.value, bind.size, bind.type, bind.indicator,
                                bind.length, nullptr};
            switch (WriteValue(query, 0, column, define, 0, env()->charset, &record)) {
                // A value cut short fails the assignment, whereas Fetch reports it as a warning.
                case WriteOutcome::kTruncated:
                    record = Ora(kValueError, "character string buffer too small");
                    break;
                case WriteOutcome::kFailed:
                case WriteOutcome::kDone:
                    break;
            }
        }
    }
    sqlite3_finalize(query);
    return record;
}

// Makes a bind entry only for a name that occurs in the text, and returns null for others. The
// comparison is exact, so the name must come in upper case and without its colon.
Bind* Statement::BindAt(const std::string& placeholder) {
    for (const std::string& name : Placeholders(text_))
        if (name == placeholder) return &binds_[name];
    return nullptr;
}

// Defining a position again reuses its entry. The entry lives on the heap, so the pointer stays
// valid while other positions are added, until Prepare clears them.
Define* Statement::DefineAt(ub4 position) {
    auto& slot = defines_[position];
    if (!slot) slot = std::make_unique<Define>();
    slot->position = position;
    return slot.get();
}

// Writes up to the given number of rows into the defined buffers. With three rows and fetches of
// two, the first returns success; the second writes one row and returns OCI_NO_DATA with
// rowsFetched_ at 1, so callers must look at that count even then.
sword Statement::Fetch(ub4 rows, ErrorRecord* record) {
    *record = {};
    rowsFetched_ = 0;
    if (!executed_ || !isQuery()) {
        *record = Ora(kNotExecuted);
        return OCI_ERROR;
    }
    // Asking for zero rows cancels the cursor and frees its statement.
    if (rows == 0) {
        CloseCursor();
        return OCI_SUCCESS;
    }
    if (!columns_.empty() && defines_.empty()) {
        *record = Ora(kDefineNotDone);
        return OCI_ERROR;
    }
    // Positions are checked before a row is written, because WriteRow uses them as indexes into
    // columns_ without a test of its own.
    for (const auto& [position, define] : defines_) {
        if (position < 1 || position > columns_.size()) {
            *record = Ora(kNotInSelectList);
            return OCI_ERROR;
        }
    }
    bool truncated = false;
    // The cursor stands one row ahead: the current row is written first, then the step decides
    // whether another follows.
    while (rowsFetched_ < rows && haveRow_ && cursor_ != nullptr) {
        const Outcome outcome = WriteRow(rowsFetched_, record);
        // The failed row is not counted and the cursor is not moved, so it still stands on that
        // row.
        if (outcome == Outcome::Failed) return OCI_ERROR;
        truncated |= outcome == Outcome::Truncated;
        ++rowsFetched_;
        ++rowCount_;
        const int rc = sqlite3_step(cursor_);
        haveRow_ = rc == SQLITE_ROW;
        // Rows written before the failing step stay counted in rowsFetched_, but the cursor is
        // gone and cannot be continued.
        if (rc != SQLITE_ROW && rc != SQLITE_DONE) {
            *record = StoreError(session_->db());
            CloseCursor();
            return OCI_ERROR;
        }
    }
    // Truncation is reported ahead of the end of the data. If both happen in one call, the next
    // call finds no row and returns OCI_NO_DATA.
    if (truncated) {
        *record = Ora(kTruncationOrNull);
        return OCI_SUCCESS_WITH_INFO;
    }
    if (rowsFetched_ < rows) {
        *record = Ora(kNoDataFound);
        return OCI_NO_DATA;
    }
    return OCI_SUCCESS;
}

// Writes the current row into element slot of the defined buffers; columns without a define are
// passed over.
Statement::Outcome Statement::WriteRow(ub4 slot, ErrorRecord* record) {
    bool truncated = false;
    for (const auto& [position, define] : defines_) {
        // Positions count from 1, SQLite's columns from 0.
        const int i = static_cast<int>(position - 1);
        switch (
            WriteValue(cursor_, i, columns_[position - 1], *define, slot, env()->charset, record)) {
            // Columns handled earlier in this row have already been written by then.
            case WriteOutcome::kFailed:
                return Outcome::Failed;
            // A truncated column does not stop the row; the remaining columns are still written.
            case WriteOutcome::kTruncated:
                truncated = true;
                break;
            case WriteOutcome::kDone:
                break;
        }
    }
    return truncated ? Outcome::Truncated : Outcome::Done;
}

}  // namespace standin
