// The procedure call of an "exec" query: the RPC command with its parameters, each converted
// by CS-Library from its text into the datatype its kind gives.
#include <cstring>
#include <string>
#include <vector>

#include "backends/sybase/sybase_backend.h"
#include "backends/sybase/sybase_globals.h"
#include "backends/sybase/sybase_rpc_parameters.h"

namespace {

// The destination of one parameter and the room its value takes there.
struct RpcTarget {
    CS_DATAFMT format{};
    CS_INT length = 0;  // bytes of the converted value that ct_param sends
};

}  // namespace

int SybaseBackend::SendRpc_Sybase(CS_COMMAND* command, const std::string& procedureName,
                                  const std::string& parameterList) {
    const SybaseFunctionTable& ct = SybaseFunctions();
    std::vector<SybaseRpcParameter> parameters;
    std::string tooLong;
    if (!SplitRpcParameters(parameterList, &parameters, &tooLong)) {
        Warning("SendRpc_Sybase: a parameter is longer than " +
                std::to_string(kMaxRpcParameterText) + " characters: " + tooLong.substr(0, 40) +
                "...");
        return 0;
    }
    std::string name = procedureName;
    if (!CheckErr_Sybase("ct_command", ct.ct_command(command, CS_RPC_CMD, name.data(), CS_NULLTERM,
                                                     CS_NO_RECOMPILE)))
        return 0;
    for (SybaseRpcParameter& parameter : parameters) {
        CS_DATAFMT source{};
        source.datatype = CS_CHAR_TYPE;
        source.maxlength = static_cast<CS_INT>(parameter.value.size());
        CS_DATAFMT target{};
        target.status = CS_INPUTVALUE;
        alignas(8) char buffer[256] = {};
        CS_INT sent = 0;
        switch (parameter.kind) {
            case SybaseRpcParameter::Kind::Text:
                target.datatype = CS_CHAR_TYPE;
                target.maxlength = static_cast<CS_INT>(parameter.value.size()) + 1;
                target.format = CS_FMT_NULLTERM;
                break;
            case SybaseRpcParameter::Kind::Date:
                target.datatype = CS_DATETIME_TYPE;
                sent = sizeof(CS_DATETIME);
                break;
            case SybaseRpcParameter::Kind::Money:
                target.datatype = CS_MONEY_TYPE;
                sent = sizeof(CS_MONEY);
                break;
            case SybaseRpcParameter::Kind::Integer:
                target.datatype = CS_INT_TYPE;
                sent = sizeof(CS_INT);
                break;
        }
        // The fixed-length types are given the room of their value.
        if (target.datatype != CS_CHAR_TYPE) target.maxlength = sent;
        CS_INT converted = 0;
        // A text that does not convert (a bad number or date) fails the call: zeros would be
        // sent in its place.
        if (!CheckErr_Sybase("cs_convert",
                             ct.cs_convert(SybaseSharedContext(), &source, parameter.value.data(),
                                           &target, buffer, &converted)))
            return 0;
        if (parameter.kind == SybaseRpcParameter::Kind::Text) sent = converted - 1;
        if (!CheckErr_Sybase("ct_param", ct.ct_param(command, &target, buffer, sent, 0))) return 0;
    }
    return 1;
}
