// A statement of the stand-in: its kind by its first words, its execution on the session's
// store with Oracle's transaction rules, the describe of a query, and array fetches into the
// defined buffers.
#include <cstring>
#include <string>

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

constexpr sb2 kNullIndicator = -1;
constexpr sb2 kTooLongIndicator = -2;

bool OneOf(const std::string& word, std::initializer_list<const char*> words) {
    for (const char* w : words)
        if (word == w) return true;
    return false;
}

ErrorRecord StoreError(sqlite3* db) {
    return OraFromSqlite(sqlite3_extended_errcode(db), sqlite3_errmsg(db));
}

}  // namespace

Statement::~Statement() {
    CloseCursor();
}

void Statement::CloseCursor() {
    if (cursor_ != nullptr) sqlite3_finalize(cursor_);
    cursor_ = nullptr;
    haveRow_ = false;
    if (session_ != nullptr) session_->RemoveCursor(this);
    session_ = nullptr;
}

void Statement::Disconnect() {
    if (cursor_ != nullptr) sqlite3_finalize(cursor_);
    cursor_ = nullptr;
    haveRow_ = false;
    session_ = nullptr;
    executed_ = false;
}

ErrorRecord Statement::Prepare(std::string utf8Text) {
    CloseCursor();
    defines_.clear();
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

ErrorRecord Statement::Execute(Session& session, ub4 iterations, ub4 mode, bool* warning) {
    *warning = false;
    if (!prepared_) return Ora(kNotPrepared);
    if (kind_ != Kind::Query && iterations == 0) return Ora(kZeroIterations);
    if (kind_ != Kind::Block && EndsWithSemicolon(text_)) return Ora(kInvalidCharacter);
    CloseCursor();
    executed_ = false;
    rowCount_ = rowsFetched_ = 0;
    ErrorRecord record;
    switch (kind_) {
        case Kind::Query:
            record = ExecuteQuery(session, (mode & OCI_DESCRIBE_ONLY) != 0);
            if (!record.set && iterations > 0 && !(mode & OCI_DESCRIBE_ONLY)) {
                executed_ = true;
                const sword fetched = Fetch(iterations, &record);
                if (fetched == OCI_SUCCESS_WITH_INFO) *warning = true;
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
            record = Ora(kUnimplemented);
            break;
        case Kind::Other:
            record = Ora(kInvalidStatement);
            break;
    }
    if (record.set && !*warning) return record;
    executed_ = true;
    if (mode & OCI_COMMIT_ON_SUCCESS) {
        ErrorRecord committed = session.Commit();
        if (committed.set) return committed;
    }
    return record;
}

ErrorRecord Statement::PrepareStore(Session& session, const std::string& sql) {
    const char* tail = nullptr;
    if (sqlite3_prepare_v2(session.db(), sql.c_str(), static_cast<int>(sql.size()), &cursor_,
                           &tail) != SQLITE_OK) {
        ErrorRecord record = StoreError(session.db());
        cursor_ = nullptr;
        return record;
    }
    if (cursor_ == nullptr) return Ora(kInvalidStatement);
    if (tail != nullptr && !IsBlank(tail)) {
        sqlite3_finalize(cursor_);
        cursor_ = nullptr;
        return Ora(kInvalidCharacter);
    }
    session_ = &session;
    session.AddCursor(this);
    return {};
}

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
        for (char& c : name)
            if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
        column.name = FromUtf8(env()->charset, name);
        DescribeColumn(cursor_, i, haveRow_, &column);
        columns_.push_back(column);
    }
}

ErrorRecord Statement::ExecuteDml(Session& session, ub4 iterations) {
    if (ErrorRecord record = session.BeginTransactionIfNone(); record.set) return record;
    if (ErrorRecord record = PrepareStore(session, text_); record.set) return record;
    ub4 changed = 0;
    for (ub4 i = 0; i < iterations; ++i) {
        int rc = SQLITE_ROW;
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
    rowCount_ = changed;
    return {};
}

// DDL commits what is pending first. CREATE [OR REPLACE] [NO]FORCE VIEW is Oracle's: a
// view that cannot be read is refused, or with FORCE created with a compilation error.
ErrorRecord Statement::ExecuteDdl(Session& session, bool* warning) {
    if (ErrorRecord record = session.Commit(); record.set) return record;
    std::string sql = text_;
    const std::vector<std::string> words = LeadingWords(text_, 6);
    if (!words.empty() && words[0] == "TRUNCATE") {
        if (words.size() < 3 || words[1] != "TABLE") return Ora(kInvalidStatement);
        sql = "DELETE FROM " + words[2];
    }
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
    const std::string probe = "SELECT * FROM " + viewName;
    sqlite3_stmt* read = nullptr;
    const int readable = sqlite3_prepare_v2(session.db(), probe.c_str(), -1, &read, nullptr);
    ErrorRecord unreadable = readable == SQLITE_OK ? ErrorRecord{} : StoreError(session.db());
    sqlite3_finalize(read);
    if (!unreadable.set) return {};
    if (force) {
        *warning = true;
        return Ora(kCompilationError);
    }
    const std::string drop = "DROP VIEW " + viewName;
    sqlite3_exec(session.db(), drop.c_str(), nullptr, nullptr, nullptr);
    return unreadable;
}

Define* Statement::DefineAt(ub4 position) {
    auto& slot = defines_[position];
    if (!slot) slot = std::make_unique<Define>();
    slot->position = position;
    return slot.get();
}

sword Statement::Fetch(ub4 rows, ErrorRecord* record) {
    *record = {};
    rowsFetched_ = 0;
    if (!executed_ || !isQuery()) {
        *record = Ora(kNotExecuted);
        return OCI_ERROR;
    }
    if (rows == 0) {
        CloseCursor();
        return OCI_SUCCESS;
    }
    if (!columns_.empty() && defines_.empty()) {
        *record = Ora(kDefineNotDone);
        return OCI_ERROR;
    }
    for (const auto& [position, define] : defines_) {
        if (position < 1 || position > columns_.size()) {
            *record = Ora(kNotInSelectList);
            return OCI_ERROR;
        }
    }
    bool truncated = false;
    while (rowsFetched_ < rows && haveRow_ && cursor_ != nullptr) {
        const Outcome outcome = WriteRow(rowsFetched_, record);
        if (outcome == Outcome::Failed) return OCI_ERROR;
        truncated |= outcome == Outcome::Truncated;
        ++rowsFetched_;
        ++rowCount_;
        const int rc = sqlite3_step(cursor_);
        haveRow_ = rc == SQLITE_ROW;
        if (rc != SQLITE_ROW && rc != SQLITE_DONE) {
            *record = StoreError(session_->db());
            CloseCursor();
            return OCI_ERROR;
        }
    }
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

Statement::Outcome Statement::WriteRow(ub4 slot, ErrorRecord* record) {
    bool truncated = false;
    for (const auto& [position, define] : defines_) {
        const int i = static_cast<int>(position - 1);
        const ColumnDescription& column = columns_[position - 1];
        // A define without a buffer takes nothing.
        const size_t size =
            define->value != nullptr && define->size > 0 ? static_cast<size_t>(define->size) : 0;
        char* value = static_cast<char*>(define->value) + size * slot;
        sb2* indicator = define->indicators != nullptr ? define->indicators + slot : nullptr;
        ub2* length = define->lengths != nullptr ? define->lengths + slot : nullptr;
        ub2* code = define->codes != nullptr ? define->codes + slot : nullptr;
        if (code != nullptr) *code = 0;
        if (sqlite3_column_type(cursor_, i) == SQLITE_NULL) {
            if (indicator == nullptr) {
                *record = Ora(kFetchedNull);
                return Outcome::Failed;
            }
            *indicator = kNullIndicator;
            if (code != nullptr) *code = kFetchedNull;
            continue;
        }
        std::string detail;
        sb4 failed = 0;
        size_t written = 0;
        switch (define->type) {
            case SQLT_VNU: {
                Decimal number;
                OCINumber encoded{};
                failed = StoredNumber(cursor_, i, column, &number, &detail);
                if (!failed) failed = EncodeNumber(number, &encoded);
                if (!failed && size < sizeof encoded) failed = kFetchedTruncated;
                if (!failed) std::memcpy(value, &encoded, written = sizeof encoded);
                break;
            }
            case SQLT_ODT: {
                OCIDate date{};
                failed = StoredDate(cursor_, i, column, &date, &detail);
                if (!failed && size < sizeof date) failed = kFetchedTruncated;
                if (!failed) std::memcpy(value, &date, written = sizeof date);
                break;
            }
            case SQLT_INT:
            case SQLT_FLT: {
                Decimal number;
                failed = StoredNumber(cursor_, i, column, &number, &detail);
                if (failed) break;
                if (define->type == SQLT_FLT && (size == 4 || size == 8)) {
                    const double real = DecimalToDouble(number);
                    const float narrow = static_cast<float>(real);
                    std::memcpy(value, size == 4 ? static_cast<const void*>(&narrow) : &real,
                                written = size);
                    break;
                }
                bool negative = false;
                uint64_t magnitude = 0;
                const int bits = static_cast<int>(size * 8);
                if ((size != 1 && size != 2 && size != 4 && size != 8) ||
                    !DecimalToInteger(number, bits == 64 ? INT64_MIN : -(int64_t{1} << (bits - 1)),
                                      bits == 64 ? INT64_MAX : (uint64_t{1} << (bits - 1)) - 1,
                                      &negative, &magnitude)) {
                    failed = kIntegerOverflow;
                    break;
                }
                const int64_t integer = negative ? -static_cast<int64_t>(magnitude - 1) - 1
                                                 : static_cast<int64_t>(magnitude);
                std::memcpy(value, &integer, written = size);  // little-endian: the low bytes
                break;
            }
            default: {
                std::string text;
                failed = StoredText(cursor_, i, column, env()->charset, &text);
                if (failed) break;
                const bool terminated = define->type == SQLT_STR;
                const size_t room = terminated ? (size > 0 ? size - 1 : 0) : size;
                if (text.size() > room) {
                    const size_t kept = CharacterBoundary(env()->charset, text, room);
                    if (kept > 0) std::memcpy(value, text.data(), kept);
                    if (terminated && size > 0) value[kept] = '\0';
                    written = kept;
                    truncated = true;
                    if (indicator != nullptr)
                        *indicator =
                            text.size() > 32767 ? kTooLongIndicator : static_cast<sb2>(text.size());
                    if (length != nullptr) *length = static_cast<ub2>(kept);
                    if (code != nullptr) *code = kFetchedTruncated;
                    continue;
                }
                if (!text.empty()) std::memcpy(value, text.data(), text.size());
                if (terminated) value[text.size()] = '\0';
                written = text.size();
                break;
            }
        }
        if (failed) {
            *record = Ora(failed, detail);
            return Outcome::Failed;
        }
        if (indicator != nullptr) *indicator = 0;
        if (length != nullptr) *length = static_cast<ub2>(written);
    }
    return truncated ? Outcome::Truncated : Outcome::Done;
}

}  // namespace standin
