#include "backends/sqlite/sqlite_table.h"

// wxSQLite3 before SQLite: its enumerations reuse names that sqlite3.h defines as macros.
#include <wx/wxsqlite3.h>

#include <sqlite3.h>

#include <algorithm>
#include <cstring>

namespace {

// wxSQLite3's own texts of the misuse failures of its table class (code WXSQLITE_ERROR).
constexpr char kNoResults[] = "Null Results pointer";
constexpr char kInvalidRow[] = "Invalid row index";
constexpr char kInvalidIndex[] = "Invalid field index";
constexpr char kInvalidName[] = "Invalid field name";
// sqlite3_get_table's text when the statements of one text give different column counts.
constexpr char kIncompatible[] = "sqlite3_get_table() called with two or more incompatible queries";

[[noreturn]] void Misuse(const char* text) {
    throw wxSQLite3Exception(WXSQLITE_ERROR, wxString::FromUTF8(text));
}

// SQLite's own blanks between statements.
bool IsSqlSpace(char c) {
    return c == ' ' || (c >= '\t' && c <= '\r');
}

// Copies length bytes of text to out; whether any of them is 0x80 or above. From 4 bytes on,
// words that may overlap carry the text.
bool CopyText(const char* text, size_t length, unsigned char* out) {
    uint64_t any = 0;
    if (length >= 8) {
        uint64_t word;
        size_t i = 0;
        for (; i + 8 <= length; i += 8) {
            std::memcpy(&word, text + i, 8);
            std::memcpy(out + i, &word, 8);
            any |= word;
        }
        if (i < length) {
            std::memcpy(&word, text + length - 8, 8);
            std::memcpy(out + length - 8, &word, 8);
            any |= word;
        }
    } else if (length >= 4) {
        uint32_t head, tail;
        std::memcpy(&head, text, 4);
        std::memcpy(&tail, text + length - 4, 4);
        std::memcpy(out, &head, 4);
        std::memcpy(out + length - 4, &tail, 4);
        any = head | tail;
    } else {
        for (size_t i = 0; i < length; ++i) {
            out[i] = static_cast<unsigned char>(text[i]);
            any |= out[i];
        }
    }
    return (any & 0x8080808080808080ull) != 0;
}

size_t VarintBytes(uint64_t value) {
    size_t bytes = 1;
    for (; value >= 0x80; value >>= 7)
        ++bytes;
    return bytes;
}

// Whether SQLite hands a statement that ends without rows to the result too: the connection's
// PRAGMA empty_result_callbacks, which sqlite3_exec consults at that moment.
bool EmptyResultCallbacks(sqlite3* db) {
    sqlite3_stmt* pragma = nullptr;
    bool on = true;
    if (sqlite3_prepare_v2(db, "PRAGMA empty_result_callbacks", -1, &pragma, nullptr) ==
            SQLITE_OK &&
        sqlite3_step(pragma) == SQLITE_ROW)
        on = sqlite3_column_int(pragma, 0) != 0;
    sqlite3_finalize(pragma);
    return on;
}

}  // namespace

// Collects the cells as sqlite3_get_table's callback does: while no row has arrived, every
// call sets the column count and adds the statement's names; each row adds its values, and a
// row whose column count differs from the result's ends the run.
class SqliteTable::Builder {
  public:
    explicit Builder(SqliteTable& table) : table_(table) {}

    // One call of the callback: the statement's columns, and its current row when hasRow.
    // False when the row does not fit the result's columns.
    bool Add(sqlite3_stmt* statement, int columns, bool hasRow, bool* outOfMemory) {
        if (rows_ == 0) {
            columnCount_ = columns;
            for (int i = 0; i < columns; ++i) {
                const char* name = sqlite3_column_name(statement, i);
                AddCell(name != nullptr ? name : "", name != nullptr ? std::strlen(name) : 0);
            }
        } else if (columnCount_ != columns) {
            return false;
        }
        if (!hasRow) return true;
        for (int i = 0; i < columns; ++i) {
            const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(statement, i));
            if (text == nullptr) {
                if (sqlite3_column_type(statement, i) != SQLITE_NULL) {
                    *outOfMemory = true;
                    return true;
                }
                table_.cells_.push_back(nullptr);
                continue;
            }
            // The copy ends at the first NUL, as sqlite3_get_table's (strlen) does.
            AddCell(text, std::strlen(text));
        }
        ++rows_;
        return true;
    }

    void Finish() {
        table_.held_ = true;
        table_.rows_ = rows_;
        table_.columns_ = columnCount_;
        table_.row_ = 0;
        table_.rowCells_ = static_cast<size_t>(columnCount_);
    }

  private:
    // A cell of length bytes of text. The text is copied one byte in (where a short cell's
    // length goes) and moved on when its length takes more.
    void AddCell(const char* text, size_t length) {
        constexpr size_t kLongestVarint = 10;
        unsigned char* cell = Reserve(kLongestVarint + length);
        const bool nonAscii = CopyText(text, length, cell + 1);
        const uint64_t header = static_cast<uint64_t>(length) << 1 | nonAscii;
        size_t headerBytes = 1;
        if (header < 0x80) {
            *cell = static_cast<unsigned char>(header);
        } else {
            headerBytes = VarintBytes(header);
            std::memmove(cell + headerBytes, cell + 1, length);
            unsigned char* at = cell;
            for (uint64_t rest = header; rest >= 0x80; rest >>= 7)
                *at++ = static_cast<unsigned char>(rest | 0x80);
            *at = static_cast<unsigned char>(header >> (7 * (headerBytes - 1)));
        }
        used_ += headerBytes + length;
        table_.cells_.push_back(cell);
    }

    // Room for bytes in the current block, or a new block that grows with the result.
    unsigned char* Reserve(size_t bytes) {
        if (block_ == nullptr || size_ - used_ < bytes) {
            constexpr size_t kFirstBlock = 16 << 10, kLargestBlock = 4 << 20;
            nextSize_ = nextSize_ == 0 ? kFirstBlock : std::min(nextSize_ * 2, kLargestBlock);
            size_ = std::max(nextSize_, bytes);
            table_.blocks_.push_back(std::make_unique<unsigned char[]>(size_));
            block_ = table_.blocks_.back().get();
            used_ = 0;
        }
        return block_ + used_;
    }

    SqliteTable& table_;
    int rows_ = 0;
    int columnCount_ = 0;
    unsigned char* block_ = nullptr;
    size_t size_ = 0, used_ = 0, nextSize_ = 0;
};

// sqlite3_exec's loop over the statements, with sqlite3_get_table's callback and its
// outcomes: a callback that refuses a row fails with its own text; a statement that ends in
// SQLITE_ABORT gives success without any result; any other failure gives SQLite's code and
// message.
int SqliteTable::Run(sqlite3* db, const char* sql, SqliteTable* table, std::string* message) {
    SqliteTable built;
    Builder builder(built);
    int rc = SQLITE_OK;
    const char* rest = sql != nullptr ? sql : "";
    while (rc == SQLITE_OK && rest[0] != 0) {
        sqlite3_stmt* statement = nullptr;
        const char* leftover = nullptr;
        rc = sqlite3_prepare_v2(db, rest, -1, &statement, &leftover);
        if (rc != SQLITE_OK) break;
        if (statement == nullptr) {  // only blanks or a comment
            rest = leftover;
            continue;
        }
        bool started = false;
        int columns = 0;
        for (;;) {
            const int step = sqlite3_step(statement);
            if (step == SQLITE_ROW ||
                (step == SQLITE_DONE && !started && EmptyResultCallbacks(db))) {
                if (!started) {
                    columns = sqlite3_column_count(statement);
                    started = true;
                }
                bool outOfMemory = false;
                if (!builder.Add(statement, columns, step == SQLITE_ROW, &outOfMemory)) {
                    sqlite3_finalize(statement);
                    *message = kIncompatible;
                    return SQLITE_ERROR;
                }
                if (outOfMemory) {
                    sqlite3_finalize(statement);
                    *message = sqlite3_errstr(SQLITE_NOMEM);
                    return SQLITE_NOMEM;
                }
            }
            if (step != SQLITE_ROW) {
                rc = sqlite3_finalize(statement);
                rest = leftover;
                while (IsSqlSpace(rest[0]))
                    ++rest;
                break;
            }
        }
    }
    if ((rc & 0xFF) == SQLITE_ABORT) {
        *table = SqliteTable();
        return SQLITE_OK;
    }
    if (rc != SQLITE_OK) {
        *message = sqlite3_errmsg(db);
        return rc;
    }
    builder.Finish();
    *table = std::move(built);
    return SQLITE_OK;
}

SqliteTable SqliteTable::Empty() {
    SqliteTable table;
    table.held_ = true;
    return table;
}

void SqliteTable::CheckHeld() const {
    if (!held_) Misuse(kNoResults);
}

void SqliteTable::CheckColumn(int column) const {
    CheckHeld();
    if (column < 0 || column > columns_ - 1) Misuse(kInvalidIndex);
}

int SqliteTable::RowCount() const {
    CheckHeld();
    return rows_;
}

int SqliteTable::ColumnCount() const {
    CheckHeld();
    return columns_;
}

void SqliteTable::SetRow(int row) {
    CheckHeld();
    if (row < 0 || row > rows_ - 1) Misuse(kInvalidRow);
    row_ = row;
    rowCells_ = (static_cast<size_t>(row) + 1) * static_cast<size_t>(columns_);
}

uint64_t SqliteTable::DecodeLong(uint64_t first, const unsigned char** cell) {
    uint64_t header = first & 0x7F;
    for (int shift = 7;; shift += 7) {
        const unsigned char byte = *(*cell)++;
        header |= static_cast<uint64_t>(byte & 0x7F) << shift;
        if (byte < 0x80) return header;
    }
}

SqliteTable::Text SqliteTable::ColumnName(int column) const {
    CheckColumn(column);
    return CellText(static_cast<size_t>(column));
}

int SqliteTable::FindColumn(const wxString& name) const {
    CheckHeld();
    if (name.Len() > 0) {
        const wxScopedCharBuffer utf8 = name.ToUTF8();
        // Compared as C strings: the name ends at its first NUL.
        const std::string_view wanted(utf8.data());
        for (int column = 0; column < columns_; ++column)
            if (CellText(static_cast<size_t>(column)).bytes == wanted) return column;
    }
    Misuse(kInvalidName);
}

bool SqliteTable::Value(int column, Text* text) const {
    CheckColumn(column);
    const size_t index = rowCells_ + static_cast<size_t>(column);
    if (cells_[index] == nullptr) return false;
    *text = CellText(index);
    return true;
}
