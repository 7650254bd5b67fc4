#include "backends/sybase/sybase_session.h"

#include <utility>

#include "backends/sybase/sybase_globals.h"
#include "backends/sybase/sybase_messages.h"
#include "core/pool/pool_log.h"
#include "platform/codepage/codepage.h"

namespace {

constexpr char kRollbackLeftOpen[] = "if @@trancount > 0 rollback transaction";

bool IsIdentifierUnit(char16_t unit) {
    // Letters of other scripts are letters too; no character outside ASCII separates words
    // or ends a statement.
    if (unit >= 0x80) return true;
    return (unit >= u'a' && unit <= u'z') || (unit >= u'A' && unit <= u'Z') ||
           (unit >= u'0' && unit <= u'9') || unit == u'_' || unit == u'@' || unit == u'#' ||
           unit == u'$';
}

// A command of the connection, dropped at the end of its scope (tested as "ct_cmd_drop").
class Command {
  public:
    Command() = default;
    ~Command() { Drop(); }
    Command(const Command&) = delete;
    Command& operator=(const Command&) = delete;

    bool Allocate(CS_CONNECTION* connection) {
        return CheckErr_Sybase("ct_cmd_alloc",
                               SybaseFunctions().ct_cmd_alloc(connection, &command_)) &&
               command_ != nullptr;
    }
    // Sends a language batch: ct_command and ct_send, each tested.
    bool SendLanguage(const std::string& text) {
        const SybaseFunctionTable& ct = SybaseFunctions();
        std::string batch = text;
        return CheckErr_Sybase("ct_command",
                               ct.ct_command(command_, CS_LANG_CMD, batch.data(),
                                             static_cast<CS_INT>(batch.size()), CS_UNUSED)) &&
               CheckErr_Sybase("ct_send", ct.ct_send(command_));
    }
    void Drop() {
        if (command_ == nullptr) return;
        CheckErr_Sybase("ct_cmd_drop", SybaseFunctions().ct_cmd_drop(command_));
        command_ = nullptr;
    }
    CS_COMMAND* get() const { return command_; }

  private:
    CS_COMMAND* command_ = nullptr;
};

bool SetProperty(CS_CONNECTION* connection, CS_INT property, const qx::Bstr& value) {
    // An absent value is a failure of its step; an empty one is passed as it is.
    if (value.is_null()) return CheckErr_Sybase("ct_con_props", CS_FAIL);
    std::string bytes = qx::WideToAnsi(value.view());
    return CheckErr_Sybase(
        "ct_con_props", SybaseFunctions().ct_con_props(connection, CS_SET, property, bytes.data(),
                                                       static_cast<CS_INT>(bytes.size()), nullptr));
}

// The results of the "use": status results are cancelled, done and succeeded ones passed over;
// any other result stops the loop and cancels the rest.
void DrainUseResults(CS_COMMAND* command) {
    const SybaseFunctionTable& ct = SybaseFunctions();
    CS_INT type = 0;
    while (ct.ct_results(command, &type) == CS_SUCCEED) {
        if (type == CS_CMD_DONE || type == CS_CMD_SUCCEED) continue;
        if (type != CS_STATUS_RESULT ||
            !CheckErr_Sybase("ct_cancel", ct.ct_cancel(nullptr, command, CS_CANCEL_CURRENT))) {
            CheckErr_Sybase("ct_cancel", ct.ct_cancel(nullptr, command, CS_CANCEL_ALL));
            return;
        }
    }
}

// The connect after the connection was allocated; false at the first failed step.
bool LogIn(CS_CONNECTION*& connection, bool* opened, const SybaseLogin& login) {
    const SybaseFunctionTable& ct = SybaseFunctions();
    if (!SetProperty(connection, CS_USERNAME, login.user) ||
        !SetProperty(connection, CS_PASSWORD, login.password))
        return false;
    std::string server = qx::WideToAnsi(login.server.view());
    const CS_RETCODE connected =
        login.server.is_null()
            ? CS_FAIL
            : ct.ct_connect(connection, server.data(), static_cast<CS_INT>(server.size()));
    if (!CheckErr_Sybase("ct_connect", connected)) {
        CheckErr_Sybase("ct_con_drop", ct.ct_con_drop(connection));
        connection = nullptr;
        return false;
    }
    *opened = true;
    Command use;
    if (!use.Allocate(connection)) return false;
    if (!use.SendLanguage("use " + qx::WideToAnsi(login.database.view()))) return false;
    DrainUseResults(use.get());
    return true;
}

}  // namespace

std::u16string SybaseDatabaseNameProblem(const qx::Bstr& database) {
    const std::u16string_view name = database.view();
    for (char16_t unit : name)
        if (!IsIdentifierUnit(unit))
            return u"The Sybase database name \"" + std::u16string(name) +
                   u"\" is not a name of letters, digits, _, @, # and $ only: no connection "
                   u"was made.";
    return {};
}

bool ReadyToConnectSybase(const qx::Bstr& database, UINT missingTextId, BSTR* errorText) {
    if (const std::u16string problem = SybaseDatabaseNameProblem(database); !problem.empty()) {
        SybaseWarning(qx::WideToAnsi(problem));
        pool_log::SetOut(errorText, problem);
        return false;
    }
    if (LoadSybaseLibrarys() == 0) {
        pool_log::SetOut(errorText, pool_log::Text(missingTextId));
        return false;
    }
    return true;
}

CS_CONNECTION* OpenSybaseConnection(CS_CONTEXT* context, const SybaseLogin& login) {
    const SybaseFunctionTable& ct = SybaseFunctions();
    CS_CONNECTION* connection = nullptr;
    if (!CheckErr_Sybase("ct_con_alloc", ct.ct_con_alloc(context, &connection)) ||
        connection == nullptr)
        return nullptr;
    bool opened = false;
    if (LogIn(connection, &opened, login)) return connection;
    if (connection != nullptr) {
        // A connection that never opened has nothing to close.
        if (opened) CheckErr_Sybase("ct_close", ct.ct_close(connection, CS_UNUSED));
        CheckErr_Sybase("ct_con_drop", ct.ct_con_drop(connection));
    }
    return nullptr;
}

void CloseSybaseConnection(CS_CONNECTION*& connection) {
    if (connection == nullptr) return;
    const SybaseFunctionTable& ct = SybaseFunctions();
    CS_CONNECTION* closing = std::exchange(connection, nullptr);
    // A close refused while results are pending is forced: the connection is going either way,
    // and one left open would keep its server-side state until the process ends.
    if (!CheckErr_Sybase("ct_close", ct.ct_close(closing, CS_UNUSED)))
        CheckErr_Sybase("ct_close", ct.ct_close(closing, CS_FORCE_CLOSE));
    CheckErr_Sybase("ct_con_drop", ct.ct_con_drop(closing));
}

bool ResetSybaseConnection(CS_CONNECTION* connection) {
    const SybaseFunctionTable& ct = SybaseFunctions();
    if (!CheckErr_Sybase("ct_cancel", ct.ct_cancel(connection, nullptr, CS_CANCEL_ALL)))
        return false;
    Command rollback;
    if (!rollback.Allocate(connection) || !rollback.SendLanguage(kRollbackLeftOpen)) return false;
    bool clean = true;
    CS_INT type = 0;
    CS_RETCODE status = CS_SUCCEED;
    while ((status = ct.ct_results(rollback.get(), &type)) == CS_SUCCEED) {
        if (type == CS_CMD_FAIL) clean = false;
        if (type != CS_CMD_DONE && type != CS_CMD_SUCCEED && type != CS_CMD_FAIL &&
            !CheckErr_Sybase("ct_cancel", ct.ct_cancel(nullptr, rollback.get(), CS_CANCEL_CURRENT)))
            return false;
    }
    return clean && status == CS_END_RESULTS;
}
