// The whole result of a query, held as sqlite3_get_table lays it out and read as
// wxSQLite3Table reads that layout: one flat list of cells, the column names first, then every
// row's values; each cell a UTF-8 text or NULL. The texts live in a few large blocks rather
// than in one allocation per cell.
//
// Run() fills the table by stepping the statements itself, with the outcome that
// sqlite3_get_table gives through wxSQLite3: the same cells, rows and columns, and on a failure
// the same code and message. The accessors fail as wxSQLite3Table's do.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

class wxString;
struct sqlite3;

class SqliteTable {
  public:
    // A cell's text: its UTF-8 bytes, and whether they are all ASCII.
    struct Text {
        std::string_view bytes;
        bool ascii = true;
    };

    SqliteTable() = default;
    SqliteTable(const SqliteTable&) = delete;
    SqliteTable& operator=(const SqliteTable&) = delete;
    SqliteTable(SqliteTable&&) noexcept = default;
    SqliteTable& operator=(SqliteTable&&) noexcept = default;

    // Runs every statement of sql (UTF-8) on db. On success the table holds their result and
    // the result is SQLITE_OK; otherwise *message holds the text that sqlite3_get_table gives
    // and the table is as before.
    static int Run(sqlite3* db, const char* sql, SqliteTable* table, std::string* message);

    // A result of no rows and no columns: what an empty SQL text gives.
    static SqliteTable Empty();

    // False before any result (the accessors then fail with "Null Results pointer").
    bool held() const { return held_; }

    // These throw wxSQLite3Exception as wxSQLite3Table does.
    int RowCount() const;
    int ColumnCount() const;
    void SetRow(int row);
    Text ColumnName(int column) const;
    // The column of the first name that equals name (as UTF-8, up to its first NUL).
    int FindColumn(const wxString& name) const;
    // The current row's cell; false for SQL NULL.
    bool Value(int column, Text* text) const;
    // What FieldValue reads: no rows, SQL NULL, or the current row's text in *text. Fails as
    // RowCount, then Value do.
    enum class Read { kNoRows, kNull, kText };
    Read Current(int column, Text* text) const {
        if (held_ && rows_ > 0 && column >= 0 && column < columns_) {
            const unsigned char* cell = cells_[rowCells_ + static_cast<size_t>(column)];
            if (cell == nullptr) return Read::kNull;
            *text = Decode(cell);
            return Read::kText;
        }
        if (RowCount() == 0) return Read::kNoRows;
        return Value(column, text) ? Read::kText : Read::kNull;
    }

  private:
    class Builder;

    void CheckHeld() const;
    void CheckColumn(int column) const;
    Text CellText(size_t index) const { return Decode(cells_[index]); }
    static Text Decode(const unsigned char* cell) {
        uint64_t header = *cell++;
        if (header >= 0x80) header = DecodeLong(header, &cell);
        return {
            std::string_view(reinterpret_cast<const char*>(cell), static_cast<size_t>(header >> 1)),
            (header & 1) == 0};
    }
    // The rest of a length of more than one byte; *cell moves past it.
    static uint64_t DecodeLong(uint64_t first, const unsigned char** cell);

    bool held_ = false;
    int rows_ = 0;
    int columns_ = 0;
    int row_ = 0;          // the table's own current row
    size_t rowCells_ = 0;  // where its values start among the cells
    // A cell points at its length (a varint of length * 2 + 1 when not all ASCII) followed by
    // its bytes; null is SQL NULL.
    std::vector<const unsigned char*> cells_;
    std::vector<std::unique_ptr<unsigned char[]>> blocks_;
};
