// Reading rows: read-only cursors (declare, rows per fetch, open, close), the description of a
// row result's columns, binding them as arrays with lengths and indicators, and fetching them
// in batches converted to the bound formats.
#include <algorithm>
#include <cctype>
#include <cstring>
#include <string>
#include <type_traits>

#include "tests/doubles/ctlib/standin.h"

// Carries a result from cursor to caller's arrays on top of an SQLite statement. ct_cursor records
// what is to be run; once command->rows holds a statement, ct_res_info and ct_describe tell its
// shape, ct_bind records destinations and ct_fetch steps it, passing each bound value to Store.
// Store calls cs_convert, declared here, for the datetime types. rowStepped and rowStep carry a
// step result that has not been consumed yet, so a row read ahead is not lost. At the end ct_fetch
// finalizes the statement and queues the closing result.
STANDIN_API CS_RETCODE cs_convert(CS_CONTEXT* context, CS_DATAFMT* srcfmt, CS_VOID* srcdata,
                                  CS_DATAFMT* destfmt, CS_VOID* destdata, CS_INT* outlen);

namespace {

std::string Lower(std::string text) {
    for (char& c : text)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return text;
}

struct ColumnType {
    CS_INT datatype;
    CS_INT maxlength;
};

// The size in "type(size)", or the fallback.
CS_INT DeclaredSize(const std::string& declared, CS_INT fallback) {
    const size_t open = declared.find('(');
    if (open == std::string::npos) return fallback;
    const int size = std::atoi(declared.c_str() + open + 1);
    return size > 0 ? size : fallback;
}

// A column's type from its declared type; a column without one (an expression) by the kind of
// its first value.
ColumnType TypeOf(sqlite3_stmt* rows, int column, bool haveRow) {
    const char* declaredText = sqlite3_column_decltype(rows, column);
    if (declaredText == nullptr) {
        // SQLite defines a column's value type only while a row is current, so without one the
        // expression is treated as NULL and described as character data.
        switch (haveRow ? sqlite3_column_type(rows, column) : SQLITE_NULL) {
            case SQLITE_INTEGER:
                return {CS_INT_TYPE, 4};
            case SQLITE_FLOAT:
                return {CS_FLOAT_TYPE, 8};
            case SQLITE_BLOB:
                return {CS_BINARY_TYPE, 255};
            default:
                return {CS_CHAR_TYPE, 255};
        }
    }
    // Lowered because the table below is matched exactly and declared types keep the case they
    // were written in.
    const std::string declared = Lower(declaredText);
    const std::string name = declared.substr(0, declared.find('('));
    struct Known {
        const char* name;
        CS_INT datatype;
        CS_INT maxlength;
    };
    static const Known kKnown[] = {
        {"char", CS_CHAR_TYPE, 1},
        {"varchar", CS_CHAR_TYPE, 255},
        {"nvarchar", CS_CHAR_TYPE, 255},
        {"text", CS_TEXT_TYPE, 1024},
        {"int", CS_INT_TYPE, 4},
        {"integer", CS_INT_TYPE, 4},
        {"smallint", CS_SMALLINT_TYPE, 2},
        {"tinyint", CS_TINYINT_TYPE, 1},
        {"bit", CS_BIT_TYPE, 1},
        {"real", CS_REAL_TYPE, 4},
        {"float", CS_FLOAT_TYPE, 8},
        {"double", CS_FLOAT_TYPE, 8},
        {"money", CS_MONEY_TYPE, 8},
        {"smallmoney", CS_MONEY4_TYPE, 4},
        {"numeric", CS_NUMERIC_TYPE, 35},
        {"decimal", CS_DECIMAL_TYPE, 35},
        {"datetime", CS_DATETIME_TYPE, 8},
        {"smalldatetime", CS_DATETIME4_TYPE, 4},
        {"image", CS_IMAGE_TYPE, 1024},
        {"binary", CS_BINARY_TYPE, 1},
        {"varbinary", CS_VARBINARY_TYPE, 255},
    };
    for (const Known& known : kKnown)
        if (name == known.name) {
            // Only these types take their length from the declaration: "char(12)" gives 12, while
            // "numeric(10,2)" keeps the table's 35.
            const bool sized = known.datatype == CS_CHAR_TYPE || known.datatype == CS_BINARY_TYPE ||
                               known.datatype == CS_VARBINARY_TYPE;
            return {known.datatype,
                    sized ? DeclaredSize(declared, known.maxlength) : known.maxlength};
        }
    // An unlisted type name is described as character data, with its declared size or 255.
    return {CS_CHAR_TYPE, DeclaredSize(declared, 255)};
}

// Shared by the routines that need command->rows, so that they refuse with one wording.
CS_RETCODE NoRows(_cs_command* command, const char* routine) {
    return standin::ApiFailure(command->connection, routine,
                               "This routine can be called only when a fetchable result is "
                               "current.");
}

// The width of one slot of a bound array: the maximum length for character data, the size of
// the value for the fixed-length types.
size_t SlotBytes(const CS_DATAFMT& format) {
    switch (format.datatype) {
        case CS_DATETIME_TYPE:
            return sizeof(CS_DATETIME);
        case CS_DATETIME4_TYPE:
            return sizeof(CS_DATETIME4);
        default:
            return static_cast<size_t>(std::max<CS_INT>(format.maxlength, 0));
    }
}

// One value into its slot. Character data: the text, cut to the maximum length; with
// CS_FMT_NULLTERM the terminator counts inside the maximum length, and the length given back
// counts it too. A NULL gives indicator -1, length 0 and an empty slot.
void Store(_cs_command* command, int column, const StandinBinding& binding, CS_INT slot) {
    sqlite3_stmt* rows = command->rows;
    const CS_DATAFMT& format = binding.format;
    // Rows lie one after another in the caller's array: with a maximum length of 16, slot 3 starts
    // at byte 48.
    auto* target = static_cast<char*>(binding.buffer) + SlotBytes(format) * slot;
    CS_INT length = 0;
    CS_SMALLINT indicator = 0;
    // Asked before the text is fetched, because fetching may convert the value and SQLite leaves
    // the type undefined after that.
    const bool isNull = sqlite3_column_type(rows, column) == SQLITE_NULL;
    const char* text = reinterpret_cast<const char*>(sqlite3_column_text(rows, column));
    const std::string value = text ? text : "";
    if (isNull) {
        indicator = -1;
        std::memset(target, 0, SlotBytes(format));
    } else if (format.datatype == CS_DATETIME_TYPE || format.datatype == CS_DATETIME4_TYPE) {
        CS_DATAFMT source{};
        source.datatype = CS_CHAR_TYPE;
        // The explicit length makes cs_convert read exactly these bytes; it does not look for a
        // terminator.
        source.maxlength = static_cast<CS_INT>(value.size());
        CS_DATAFMT destination{};
        destination.datatype = format.datatype;
        if (cs_convert(command->connection->context, &source, const_cast<char*>(value.c_str()),
                       &destination, target, &length) != CS_SUCCEED) {
            // A value that cannot be converted is handed over like a NULL, after cs_convert has
            // reported it. Store returns nothing, so the fetch goes on with the remaining columns
            // and rows.
            std::memset(target, 0, SlotBytes(format));
            length = 0;
            indicator = -1;
        }
    } else {
        const bool terminated = (format.format & CS_FMT_NULLTERM) != 0;
        // Keeps one byte for the terminator. With a maximum length of 5 and CS_FMT_NULLTERM,
        // "abcdefg" leaves room for 4: the slot holds "abcd" and a zero byte, the length is 5 and
        // the indicator 7.
        const size_t room = SlotBytes(format) - (terminated && SlotBytes(format) > 0 ? 1 : 0);
        const size_t copied = std::min(room, value.size());
        std::memcpy(target, value.data(), copied);
        if (terminated && SlotBytes(format) > 0) target[copied] = '\0';
        length = static_cast<CS_INT>(copied + (terminated ? 1 : 0));
        // A cut value reports its whole length, as Client-Library reports a truncation.
        if (copied < value.size()) indicator = static_cast<CS_SMALLINT>(value.size());
    }
    // Both arrays are optional in ct_bind, so either pointer may be null.
    if (binding.lengths) binding.lengths[slot] = length;
    if (binding.indicators) binding.indicators[slot] = indicator;
}

}  // namespace

STANDIN_API CS_RETCODE ct_cursor(CS_COMMAND* command, CS_INT type, CS_CHAR* /*name*/,
                                 CS_INT /*namelen*/, CS_CHAR* text, CS_INT textlen, CS_INT option) {
    if (command == nullptr) return CS_FAIL;
    // Closing is the one command allowed while results are pending, since it is how a caller
    // abandons a cursor before its last row.
    if (command->sent && type != CS_CURSOR_CLOSE)
        return standin::ApiFailure(command->connection, "ct_cursor",
                                   "This routine cannot be called while results are pending.");
    switch (type) {
        case CS_CURSOR_DECLARE:
            if (option != CS_READ_ONLY && option != CS_UNUSED)
                return standin::ApiFailure(command->connection, "ct_cursor",
                                           "The stand-in carries read-only cursors only.");
            command->cursorText = standin::TextArgument(text, textlen);
            // Each declaration goes back to one row per fetch, so CS_CURSOR_ROWS has to come after
            // CS_CURSOR_DECLARE to have an effect.
            command->cursorRows = 1;
            command->rpc = false;
            return CS_SUCCEED;
        case CS_CURSOR_ROWS:
            if (option < 1)
                return standin::ApiFailure(command->connection, "ct_cursor",
                                           "The number of rows must be at least 1.");
            command->cursorRows = option;
            return CS_SUCCEED;
        case CS_CURSOR_OPEN:
        case CS_CURSOR_CLOSE:
            if (command->cursorText.empty())
                return standin::ApiFailure(command->connection, "ct_cursor",
                                           "No cursor has been declared.");
            // Pending results are dropped first, and the close is recorded after that, so it
            // stands whatever the reset clears.
            if (type == CS_CURSOR_CLOSE && command->sent) command->Reset();
            command->cursorCommand = type;
            // Only opening and closing mark the command as initiated; declaring and setting the
            // rows just store their values.
            command->initiated = true;
            // Deallocating forgets the text, so a later open or close is refused until a new
            // declaration. A plain close keeps it, and the cursor can be opened again.
            if (type == CS_CURSOR_CLOSE && option == CS_DEALLOC) command->cursorText.clear();
            return CS_SUCCEED;
        default:
            return standin::ApiFailure(command->connection, "ct_cursor",
                                       "The stand-in does not carry this cursor command.");
    }
}

STANDIN_API CS_RETCODE ct_res_info(CS_COMMAND* command, CS_INT type, CS_VOID* buffer,
                                   CS_INT /*buflen*/, CS_INT* outlen) {
    if (command == nullptr || buffer == nullptr) return CS_FAIL;
    if (type != CS_NUMDATA)
        return standin::ApiFailure(command->connection, "ct_res_info",
                                   "The stand-in carries CS_NUMDATA only.");
    // The column count comes from the statement, so it is known even when the result has no rows.
    if (command->rows == nullptr) return NoRows(command, "ct_res_info");
    *static_cast<CS_INT*>(buffer) = sqlite3_column_count(command->rows);
    if (outlen) *outlen = sizeof(CS_INT);
    return CS_SUCCEED;
}

STANDIN_API CS_RETCODE ct_describe(CS_COMMAND* command, CS_INT item, CS_DATAFMT* format) {
    if (command == nullptr || format == nullptr) return CS_FAIL;
    if (command->rows == nullptr) return NoRows(command, "ct_describe");
    if (item < 1 || item > sqlite3_column_count(command->rows))
        return standin::ApiFailure(command->connection, "ct_describe",
                                   "The item number is out of range.");
    // Client-Library counts items from 1 and SQLite counts columns from 0.
    const int column = item - 1;
    // True only for a row that was stepped ahead and not yet fetched; TypeOf may look at a value
    // in that case alone.
    const bool haveRow = command->rowStepped && command->rowStep == SQLITE_ROW;
    const ColumnType type = TypeOf(command->rows, column, haveRow);
    *format = CS_DATAFMT{};
    const char* name = sqlite3_column_name(command->rows, column);
    // Cuts a long name to leave a byte for the terminator, which the cleared structure already
    // supplies. namelen does not count it.
    const size_t length = std::min(std::strlen(name ? name : ""), sizeof format->name - 1);
    std::memcpy(format->name, name, length);
    format->namelen = static_cast<CS_INT>(length);
    format->datatype = type.datatype;
    format->maxlength = type.maxlength;
    format->count = 1;
    return CS_SUCCEED;
}

STANDIN_API CS_RETCODE ct_bind(CS_COMMAND* command, CS_INT item, CS_DATAFMT* format,
                               CS_VOID* buffer, CS_INT* copied, CS_SMALLINT* indicator) {
    if (command == nullptr || format == nullptr || buffer == nullptr) return CS_FAIL;
    if (command->rows == nullptr) return NoRows(command, "ct_bind");
    if (item < 1 || item > sqlite3_column_count(command->rows))
        return standin::ApiFailure(command->connection, "ct_bind",
                                   "The item number is out of range.");
    const bool text = format->datatype == CS_CHAR_TYPE || format->datatype == CS_TEXT_TYPE ||
                      format->datatype == CS_VARCHAR_TYPE;
    if (!text && format->datatype != CS_DATETIME_TYPE && format->datatype != CS_DATETIME4_TYPE)
        return standin::ApiFailure(command->connection, "ct_bind",
                                   "The stand-in binds character and datetime data only.");
    // Rules out slots without room for a character; datetime bindings may leave maxlength unset.
    if (text && format->maxlength < 1)
        return standin::ApiFailure(command->connection, "ct_bind",
                                   "The maximum length must be at least 1.");
    StandinBinding binding;
    binding.format = *format;
    // A count of zero or less means a single row. ct_fetch relies on counts of at least 1.
    binding.format.count = std::max<CS_INT>(format->count, 1);
    binding.buffer = buffer;
    binding.lengths = copied;
    binding.indicators = indicator;
    // The format is copied but the three pointers are kept, so the caller's arrays must outlive
    // the fetches and hold count slots each. Binding the same item again replaces the earlier
    // binding.
    command->bindings[item] = binding;
    return CS_SUCCEED;
}

// Up to the bindings' count of rows (the smallest one's), or one without bindings, and for a
// cursor no more than its rows per fetch. The end of
// the rows gives CS_END_DATA with no row read, and the result's CS_CMD_DONE comes next.
STANDIN_API CS_RETCODE ct_fetch(CS_COMMAND* command, CS_INT, CS_INT, CS_INT, CS_INT* rowsRead) {
    if (command == nullptr) return CS_FAIL;
    if (rowsRead) *rowsRead = 0;
    if (command->rows == nullptr) return NoRows(command, "ct_fetch");
    CS_INT batch = 0;
    // Zero marks that no binding has been seen. Counts of 50, 20 and 30 give a batch of 20, so no
    // array is written past its end.
    for (const auto& [item, binding] : command->bindings)
        batch = batch == 0 ? binding.format.count : std::min(batch, binding.format.count);
    if (batch == 0) batch = 1;
    // A cursor gives at most the rows that CS_CURSOR_ROWS asked for at a time.
    if (command->rowsOfCursor) batch = std::min(batch, command->cursorRows);
    CS_INT read = 0;
    while (read < batch) {
        // Uses a step result left over from before and steps only when there is none. Clearing the
        // flag next makes the following round step again.
        if (!command->rowStepped) command->rowStep = sqlite3_step(command->rows);
        command->rowStepped = false;
        if (command->rowStep != SQLITE_ROW) {
            // Stepping past the end could restart the statement and return the rows again, so the
            // final result is kept for the next call. Five rows in batches of two come as 2, 2 and
            // 1, and the fourth call gives the end.
            command->rowStepped = true;  // a finished statement is never stepped again
            break;
        }
        for (const auto& [item, binding] : command->bindings)
            Store(command, item - 1, binding, read);
        ++read;
    }
    if (rowsRead) *rowsRead = read;
    // A partly filled batch is a success even if an error ended it; the next call finds the stored
    // step result and reports it.
    if (read > 0) return CS_SUCCEED;
    const int step = command->rowStep;
    sqlite3_finalize(command->rows);
    // From here describing, binding and fetching are refused until another result is current. The
    // bindings go as well, so the next result cannot write into this one's arrays.
    command->rows = nullptr;
    command->bindings.clear();
    if (step != SQLITE_DONE) {
        // The low byte of an SQLite result is its primary code, so extended codes share a number:
        // SQLITE_BUSY, 5, and its variant 517 both give 20005.
        standin::ServerMessage(command->connection, 20000 + (step & 0xFF), 16, 1, 1,
                               "The rows could not be read.");
        command->ready.push_front(CS_CMD_FAIL);
        return CS_FAIL;
    }
    // Put at the front, so that the end of these rows is reported before results already waiting
    // in the queue.
    command->ready.push_front(CS_CMD_DONE);
    return CS_END_DATA;
}

// Checks the five exported signatures at compile time; the helpers above are internal and need no
// such check.
static_assert(std::is_same_v<decltype(&ct_res_info), ct_res_info_fn>);
static_assert(std::is_same_v<decltype(&ct_cursor), ct_cursor_fn>);
static_assert(std::is_same_v<decltype(&ct_describe), ct_describe_fn>);
static_assert(std::is_same_v<decltype(&ct_bind), ct_bind_fn>);
static_assert(std::is_same_v<decltype(&ct_fetch), ct_fetch_fn>);
