// Commands: language batches sent over a connection and the loop of their results, with the
// cancels.
#include <sys/stat.h>

#include <type_traits>

#include "tests/doubles/ctlib/standin.h"

namespace {

// A server whose folder is gone has gone down: the connection is lost for good.
bool ServerGone(_cs_connection* connection) {
    // Once lost, the folder is not looked at again: the connection stays lost even if the folder
    // comes back, until ct_connect clears the flag. Each further send repeats the message.
    struct stat info {};
    if (!connection->lost && stat(connection->serverFolder.c_str(), &info) == 0) return false;
    connection->lost = true;
    standin::ClientMessage(connection, CS_SV_FATAL, standin::Packed(5, 5, CS_SV_FATAL, 6),
                           "ct_send(): network packet layer: internal net library error: "
                           "Net-Library operation terminated due to disconnect");
    return true;
}

}  // namespace

// Drops what the last send produced but keeps what the next one needs: the text, the parameters,
// the cursor command and the initiated flag. ct_send relies on this when it calls Reset just
// before it runs the command. Clearing sent also lets other commands of the connection be sent.
void _cs_command::Reset() {
    if (rows != nullptr) sqlite3_finalize(rows);
    rows = nullptr;
    rowStepped = false;
    rowsOfCursor = false;
    bindings.clear();
    statements.clear();
    next = 0;
    nextParameter = 0;
    statusGiven = false;
    ready.clear();
    sent = false;
}

STANDIN_API CS_RETCODE ct_cmd_alloc(CS_CONNECTION* connection, CS_COMMAND** command) {
    if (command == nullptr) return CS_FAIL;
    *command = nullptr;
    if (connection == nullptr) return CS_FAIL;
    if (!connection->open)
        return standin::ApiFailure(connection, "ct_cmd_alloc", "The connection is not open.");
    auto made = std::make_unique<_cs_command>();
    made->connection = connection;
    *command = made.get();
    // The connection owns the command; the client's handle is a plain pointer and the key under
    // which ct_cmd_drop finds it.
    connection->commands.emplace(made.get(), std::move(made));
    return CS_SUCCEED;
}

STANDIN_API CS_RETCODE ct_cmd_drop(CS_COMMAND* command) {
    if (command == nullptr) return CS_FAIL;
    // sent stays set until ct_results has returned CS_END_RESULTS or the results are cancelled
    // whole, so reading the last row is not enough.
    if (command->sent)
        return standin::ApiFailure(
            command->connection, "ct_cmd_drop",
            "This routine cannot be called while the command structure has results pending.");
    command->connection->commands.erase(command);
    return CS_SUCCEED;
}

STANDIN_API CS_RETCODE ct_command(CS_COMMAND* command, CS_INT type, CS_VOID* buffer, CS_INT buflen,
                                  CS_INT /*option*/) {
    if (command == nullptr) return CS_FAIL;
    if (type != CS_LANG_CMD && type != CS_RPC_CMD)
        return standin::ApiFailure(command->connection, "ct_command",
                                   "The stand-in carries language and RPC commands only.");
    if (command->sent)
        return standin::ApiFailure(command->connection, "ct_command",
                                   "This routine cannot be called while results are pending.");
    // Nothing runs yet. For an RPC command the text is the procedure's name. Earlier parameters
    // and an unsent cursor command are dropped, so parameters have to be given after this call.
    command->text = standin::TextArgument(buffer, buflen);
    command->rpc = type == CS_RPC_CMD;
    command->parameters.clear();
    command->cursorCommand = 0;
    command->initiated = true;
    return CS_SUCCEED;
}

STANDIN_API CS_RETCODE ct_send(CS_COMMAND* command) {
    if (command == nullptr) return CS_FAIL;
    _cs_connection* connection = command->connection;
    if (!connection->open)
        return standin::ApiFailure(connection, "ct_send", "The connection is not open.");
    if (ServerGone(connection)) return CS_FAIL;
    if (!command->initiated)
        return standin::ApiFailure(connection, "ct_send", "No command has been initiated.");
    // Looks at all commands of the connection, this one included: only one may have results under
    // way at a time.
    if (connection->ResultsPending())
        return standin::ApiFailure(connection, "ct_send",
                                   "This routine cannot be called because another command "
                                   "structure has results pending.");
    // The order counts: Reset clears sent and the statements, so both are set after it. Clearing
    // initiated means that the same command has to be initiated again before another send.
    command->Reset();
    command->initiated = false;
    command->sent = true;
    if (command->cursorCommand != 0)
        standin::RunCursorCommand(command);
    else if (command->rpc)
        standin::StartProcedure(command);
    else
        command->statements = standin::SplitBatch(command->text);
    // Success means only that the command was sent. A language batch has just been split here, and
    // its statements run one by one as ct_results asks for them.
    return CS_SUCCEED;
}

STANDIN_API CS_RETCODE ct_results(CS_COMMAND* command, CS_INT* resultType) {
    if (command == nullptr || resultType == nullptr) return CS_FAIL;
    if (!command->sent)
        return standin::ApiFailure(command->connection, "ct_results", "No command has been sent.");
    // A row or cursor result waits in the queue until it is handed out; after that its rows
    // must be fetched to their end or cancelled first.
    if (command->ready.empty() && command->rows != nullptr)
        return standin::ApiFailure(command->connection, "ct_results",
                                   "This routine cannot be called until all fetchable results "
                                   "have been completely processed.");
    // Runs only as many statements as it takes to get a result, since a comment or an "exec"
    // queues none itself. For "begin tran; select 1" the calls give CS_CMD_SUCCEED, CS_CMD_DONE
    // and CS_ROW_RESULT; the select has not been prepared before the third.
    while (command->ready.empty() && command->next < command->statements.size())
        standin::RunNextStatement(command);
    // A procedure's status comes after its statements; Failed sets statusGiven, so a failed call
    // goes straight to the end.
    if (command->ready.empty() && command->rpc && !command->statusGiven)
        standin::GiveStatus(command);
    if (command->ready.empty()) {
        // Frees the connection for the next send. A further ct_results without one is an error,
        // because sent is now false.
        command->Reset();
        return CS_END_RESULTS;
    }
    *resultType = command->ready.front();
    command->ready.pop_front();
    return CS_SUCCEED;
}

STANDIN_API CS_RETCODE ct_cancel(CS_CONNECTION* connection, CS_COMMAND* command, CS_INT type) {
    // Exactly one of the two handles must be given; both or neither fail here.
    if ((connection == nullptr) == (command == nullptr)) return CS_FAIL;
    if (connection != nullptr) {
        if (type != CS_CANCEL_ALL)
            return standin::ApiFailure(connection, "ct_cancel",
                                       "A connection's results are cancelled all at once.");
        // A command that was initiated but not sent keeps its text and can still be sent
        // afterwards.
        for (auto& [handle, each] : connection->commands)
            each->Reset();
        return CS_SUCCEED;
    }
    if (type == CS_CANCEL_ALL) {
        command->Reset();
        return CS_SUCCEED;
    }
    if (type != CS_CANCEL_CURRENT) return CS_FAIL;
    // The current row result goes; the loop goes on with the rest of the batch.
    if (command->rows != nullptr) {
        sqlite3_finalize(command->rows);
        command->rows = nullptr;
        command->rowStepped = false;
        // Put at the front so that the client's loop sees the cancelled result end before the next
        // statement runs. Without rows the cancel changes nothing and succeeds.
        command->ready.push_front(CS_CMD_DONE);
    }
    return CS_SUCCEED;
}

// These stop the build when the signature of an exported function no longer matches its declared
// function type.
static_assert(std::is_same_v<decltype(&ct_cmd_alloc), ct_cmd_alloc_fn>);
static_assert(std::is_same_v<decltype(&ct_cmd_drop), ct_cmd_drop_fn>);
static_assert(std::is_same_v<decltype(&ct_command), ct_command_fn>);
static_assert(std::is_same_v<decltype(&ct_send), ct_send_fn>);
static_assert(std::is_same_v<decltype(&ct_results), ct_results_fn>);
static_assert(std::is_same_v<decltype(&ct_cancel), ct_cancel_fn>);
