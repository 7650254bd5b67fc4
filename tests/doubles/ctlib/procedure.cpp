// Procedure calls (RPC commands): their parameters as ct_param gives them, the body of the
// procedure from the database's procs table (name, sql), and the return status that ends a
// call that ran.
#include <cstdio>
#include <cstring>
#include <string>
#include <type_traits>

#include "tests/doubles/ctlib/standin.h"

// Carries a procedure call from its parameters to its return status, with the state kept on the
// command. ct_param appends values before the send, StartProcedure then looks up the body and
// splits it into statements, BindParameters hands the values out to those statements in order, and
// GiveStatus queues the closing status row. A procedure that is not found gets a server message
// and CS_CMD_FAIL instead. The function declared here breaks a datetime parameter into its fields.
STANDIN_API CS_RETCODE cs_dt_crack(CS_CONTEXT* context, CS_INT datetype, CS_VOID* dateval,
                                   CS_DATEREC* daterec);

// A build without ct_param stands for a library that lacks a required entry point.
#ifndef QX_STANDIN_WITHOUT_CT_PARAM
namespace {

// A datetime parameter as the text SQLite keeps, milliseconds only when there are any.
std::string DatetimeText(_cs_command* command, CS_DATETIME value) {
    CS_DATEREC date{};
    cs_dt_crack(command->connection->context, CS_DATETIME_TYPE, &value, &date);
    char text[40];
    // datemonth counts from 0, so 1 is added: a datemonth of 2 is March and prints as 03.
    std::snprintf(text, sizeof text, "%04d-%02d-%02d %02d:%02d:%02d", date.dateyear,
                  date.datemonth + 1, date.datedmonth, date.datehour, date.dateminute,
                  date.datesecond);
    std::string out = text;
    // SQLite compares text byte by byte, so a whole second must stay without ".000" to equal a
    // stored value written without a fraction. 7 milliseconds give ".007".
    if (date.datemsecond != 0) {
        std::snprintf(text, sizeof text, ".%03d", date.datemsecond);
        out += text;
    }
    return out;
}

}  // namespace

// Character data (datalen bytes, or up to its terminator with CS_NULLTERM), CS_INT, CS_MONEY
// and CS_DATETIME; an indicator of -1 is a NULL.
STANDIN_API CS_RETCODE ct_param(CS_COMMAND* command, CS_DATAFMT* format, CS_VOID* data,
                                CS_INT datalen, CS_SMALLINT indicator) {
    if (command == nullptr || format == nullptr) return CS_FAIL;
    if (!command->initiated || !command->rpc || command->sent)
        return standin::ApiFailure(command->connection, "ct_param",
                                   "This routine can be called only after ct_command has "
                                   "initiated an RPC command.");
    StandinValue value;
    // Tested before the data and the type, so a NULL needs neither a buffer nor a supported
    // datatype. The value keeps its default kind, Null.
    if (indicator == -1) {
        command->parameters.push_back(value);
        return CS_SUCCEED;
    }
    if (data == nullptr && datalen != 0)
        return standin::ApiFailure(command->connection, "ct_param", "The data is missing.");
    switch (format->datatype) {
        case CS_CHAR_TYPE:
        case CS_VARCHAR_TYPE:
            // TextArgument would turn such a length into an empty string without a word, so it is
            // refused here.
            if (datalen < 0 && datalen != CS_NULLTERM)
                return standin::ApiFailure(command->connection, "ct_param",
                                           "The data length is not valid.");
            value.kind = StandinValue::Kind::Text;
            value.text = standin::TextArgument(data, datalen);
            break;
        case CS_INT_TYPE: {
            CS_INT number = 0;
            // The buffer is untyped and may be unaligned, hence memcpy. datalen is not used for
            // the fixed-size types: the buffer must hold the whole value.
            std::memcpy(&number, data, sizeof number);
            value.kind = StandinValue::Kind::Integer;
            value.integer = number;
            break;
        }
        case CS_MONEY_TYPE: {
            CS_MONEY money{};
            std::memcpy(&money, data, sizeof money);
            // Money is a signed 64-bit count of ten-thousandths in two halves, joined as unsigned
            // so that no negative number is shifted. High 0 and low 12500 give 1.25; high -1 and
            // low 4294954796 give -12500, so -1.25.
            const int64_t scaled = static_cast<int64_t>(
                (static_cast<uint64_t>(static_cast<uint32_t>(money.mnyhigh)) << 32) | money.mnylow);
            value.kind = StandinValue::Kind::Real;
            value.real = static_cast<double>(scaled) / 10000.0;
            break;
        }
        case CS_DATETIME_TYPE: {
            CS_DATETIME datetime{};
            std::memcpy(&datetime, data, sizeof datetime);
            value.kind = StandinValue::Kind::Text;
            value.text = DatetimeText(command, datetime);
            break;
        }
        default:
            return standin::ApiFailure(command->connection, "ct_param",
                                       "The stand-in carries char, int, money and datetime "
                                       "parameters only.");
    }
    command->parameters.push_back(std::move(value));
    return CS_SUCCEED;
}
// Stops the build when this signature drifts from the function type the library header declares.
static_assert(std::is_same_v<decltype(&ct_param), ct_param_fn>);
#endif

namespace standin {

bool ProcedureBody(sqlite3* db, const std::string& name, std::string* body) {
    sqlite3_stmt* lookup = nullptr;
    bool found = false;
    // A prepare that fails, as when the database has no procs table, counts as "not found".
    if (sqlite3_prepare_v2(db, "select sql from procs where name = ?1", -1, &lookup, nullptr) ==
        SQLITE_OK) {
        sqlite3_bind_text(lookup, 1, name.c_str(), -1, SQLITE_TRANSIENT);
        if (sqlite3_step(lookup) == SQLITE_ROW) {
            // The text belongs to the statement and dies with it, so it is copied before the
            // finalize. A NULL sql still counts as found, with an empty body.
            const unsigned char* text = sqlite3_column_text(lookup, 0);
            *body = text ? reinterpret_cast<const char*>(text) : "";
            found = true;
        }
    }
    // Finalizing a null statement does nothing, so this also serves a failed prepare.
    sqlite3_finalize(lookup);
    return found;
}

void StartProcedure(_cs_command* command) {
    std::string body;
    if (!ProcedureBody(command->connection->db, command->text, &body)) {
        ServerMessage(command->connection, 2812, 16, 62, 1,
                      "Stored procedure '" + command->text + "' not found.");
        command->ready.push_back(CS_CMD_FAIL);
        // A procedure that did not run has no status to give, so it is marked as dealt with.
        command->statusGiven = true;
        return;
    }
    command->statements = SplitBatch(body);
}

bool BindParameters(_cs_command* command, sqlite3_stmt* statement) {
    const int count = sqlite3_bind_parameter_count(statement);
    for (int i = 1; i <= count; ++i) {
        if (command->nextParameter >= command->parameters.size()) return false;
        // nextParameter carries on from one statement to the next: with three parameters, a first
        // statement with two "?" takes 0 and 1, and the second statement starts at 2. Parameters
        // left over are not an error here.
        const StandinValue& value = command->parameters[command->nextParameter++];
        switch (value.kind) {
            case StandinValue::Kind::Null:
                sqlite3_bind_null(statement, i);
                break;
            case StandinValue::Kind::Integer:
                sqlite3_bind_int64(statement, i, value.integer);
                break;
            case StandinValue::Kind::Real:
                sqlite3_bind_double(statement, i, value.real);
                break;
            case StandinValue::Kind::Text:
                // The explicit size keeps zeros inside the text, and SQLITE_TRANSIENT makes SQLite
                // take its own copy.
                sqlite3_bind_text(statement, i, value.text.c_str(),
                                  static_cast<int>(value.text.size()), SQLITE_TRANSIENT);
                break;
        }
    }
    return true;
}

// Status 0: one row of one CS_INT column, fetched or cancelled like any row result.
void GiveStatus(_cs_command* command) {
    // Set before the prepare, so that a failure there also counts as given and is not tried again.
    command->statusGiven = true;
    sqlite3_stmt* status = nullptr;
    if (sqlite3_prepare_v2(command->connection->db, "select 0", -1, &status, nullptr) != SQLITE_OK)
        return;
    command->rowStep = sqlite3_step(status);  // stepped, so that it is described as an int
    // The one row is already waiting in the statement, so a fetch must take it before it steps
    // further.
    command->rowStepped = true;
    command->rows = status;
    command->ready.push_back(CS_STATUS_RESULT);
}

}  // namespace standin
