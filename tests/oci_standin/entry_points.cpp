// The OCI entry points of the stand-in client library. Each checks its handles against the
// live ones, works through the handle classes and reports as the OCI does: a result, and on
// failure an error record in the error handle (or the environment) for OCIErrorGet.
#include <algorithm>
#include <atomic>
#include <cctype>
#include <cmath>
#include <cstring>
#include <new>
#include <string>

#include "oraclient/oci.h"
#include "tests/oci_standin/binds.h"
#include "tests/oci_standin/charset.h"
#include "tests/oci_standin/handles.h"
#include "tests/oci_standin/oracle_date.h"
#include "tests/oci_standin/oracle_number.h"
#include "tests/oci_standin/services.h"

using namespace standin;

namespace {

// Nothing resets the counter, so a test compares two readings. Relaxed order is enough because no
// other data is published through it.
std::atomic<unsigned long> g_calls{0};

// Counts every call, for tests that a step makes none.
struct Call {
    // The entry points create a Call before they check anything, so a call refused for a bad
    // handle counts too.
    Call() { g_calls.fetch_add(1, std::memory_order_relaxed); }
};

// Null when errhp is no live error handle. Callers then return OCI_INVALID_HANDLE, as there is no
// place to leave a record.
ErrorHandle* ErrorOf(OCIError* errhp) {
    return Live<ErrorHandle>(errhp, OCI_HTYPE_ERROR);
}

// Needs a non-null err and replaces the record it held. Successful calls do not clear the record,
// so a caller should read it only after a result that announces one. The result argument lets a
// warning leave its record with OCI_SUCCESS_WITH_INFO.
sword Fail(ErrorHandle* err, ErrorRecord record, sword result = OCI_ERROR) {
    err->record = std::move(record);
    return result;
}

Environment* ParentEnvironment(const void* parent) {
    return Live<Environment>(parent, OCI_HTYPE_ENV);
}

// Both ways of creating an environment end here. A character set of 0 selects the default:
// kAl32Utf8 for text and OCI_UTF16ID for national text. The output is set to null first, so a
// failed allocation leaves no stale pointer with the caller.
sword CreateEnvironment(OCIEnv** envhpp, ub4 mode, ub2 charset, ub2 ncharset) {
    if (envhpp == nullptr) return OCI_INVALID_HANDLE;
    *envhpp = nullptr;
    auto* env = new (std::nothrow) Environment(mode, charset == 0 ? kAl32Utf8 : charset,
                                               ncharset == 0 ? ub2{OCI_UTF16ID} : ncharset);
    // With nothrow, a failed allocation arrives here as null and not as an exception thrown into a
    // C caller.
    if (env == nullptr) return OCI_ERROR;
    *envhpp = reinterpret_cast<OCIEnv*>(env);
    return OCI_SUCCESS;
}

// Writes a text attribute: its pointer into *attributep and its length into *sizep.
sword TextAttribute(const std::string& text, void* attributep, ub4* sizep) {
    *static_cast<const OraText**>(attributep) = reinterpret_cast<const OraText*>(text.c_str());
    // The length is in bytes, without the terminator. The pointer written above leads into the
    // handle's own string, so it is good only until that string changes or the handle is freed.
    if (sizep != nullptr) *sizep = static_cast<ub4>(text.size());
    return OCI_SUCCESS;
}

// Writes exactly the attribute's own width, as the OCI documents it.
template <class T>
sword ScalarAttribute(T value, void* attributep, ub4* sizep) {
    // The type of value decides how many bytes are written, so casts at the call matter: the
    // column count is cast to ub4 to write 4 bytes, where a size_t could overwrite what follows
    // the caller's variable.
    std::memcpy(attributep, &value, sizeof value);
    if (sizep != nullptr) *sizep = sizeof value;
    return OCI_SUCCESS;
}

}  // namespace

extern "C" {

// Makes no Call itself, so reading the counter does not change it.
unsigned long QxOciStandinCalls() {
    return g_calls.load(std::memory_order_relaxed);
}

unsigned long QxOciStandinLiveHandles() {
    return LiveHandleCount();
}

sword OCIEnvCreate(OCIEnv** envhpp, ub4 mode, void* /*ctxp*/, void* (* /*malocfp*/)(void*, size_t),
                   void* (* /*ralocfp*/)(void*, void*, size_t), void (* /*mfreefp*/)(void*, void*),
                   size_t /*xtramem_sz*/, void** /*usrmempp*/) {
    // The two zeros choose the default character sets. The caller's memory functions are ignored.
    Call call;
    return CreateEnvironment(envhpp, mode, 0, 0);
}

sword OCIEnvNlsCreate(OCIEnv** envhpp, ub4 mode, void* /*ctxp*/,
                      void* (* /*malocfp*/)(void*, size_t),
                      void* (* /*ralocfp*/)(void*, void*, size_t),
                      void (* /*mfreefp*/)(void*, void*), size_t /*xtramem_sz*/,
                      void** /*usrmempp*/, ub2 charset, ub2 ncharset) {
    Call call;
    return CreateEnvironment(envhpp, mode, charset, ncharset);
}

sword OCIHandleAlloc(const void* parenth, void** hndlpp, ub4 type, size_t xtramem_sz,
                     void** usrmempp) {
    Call call;
    // Only an environment is accepted as parent, also for statements and sessions.
    Environment* env = ParentEnvironment(parenth);
    if (env == nullptr || hndlpp == nullptr) return OCI_INVALID_HANDLE;
    Handle* made = nullptr;
    switch (type) {
        case OCI_HTYPE_ERROR:
            made = new ErrorHandle(env);
            break;
        case OCI_HTYPE_SVCCTX:
            made = new ServiceContext(env);
            break;
        case OCI_HTYPE_STMT:
            made = new Statement(env);
            break;
        case OCI_HTYPE_SERVER:
            made = new Server(env);
            break;
        case OCI_HTYPE_SESSION:
            made = new Session(env);
            break;
        default:
            // Leaves before anything was allocated, with *hndlpp untouched.
            return OCI_INVALID_HANDLE;
    }
    env->Adopt(made);
    // The extra memory belongs to the handle: the caller must not free it, nor use it after
    // OCIHandleFree.
    if (xtramem_sz > 0 && usrmempp != nullptr) {
        made->userMemory.resize(xtramem_sz);
        *usrmempp = made->userMemory.data();
    }
    *hndlpp = made;
    return OCI_SUCCESS;
}

sword OCIHandleFree(void* hndlp, ub4 type) {
    Call call;
    // Both the pointer and the type must match a live handle; only what FindLive returns is
    // deleted, so a pointer it does not know is never dereferenced here.
    Handle* handle = FindLive(hndlp, type);
    if (handle == nullptr) return OCI_INVALID_HANDLE;
    // Deletes through the base class, which is why the handle types need no switch here and why
    // Handle must keep a virtual destructor.
    delete handle;
    return OCI_SUCCESS;
}

sword OCIDescriptorFree(void* descp, ub4 type) {
    Call call;
    // Parameter descriptors from OCIParamGet are the only kind handed out, so another type is
    // refused.
    if (type != OCI_DTYPE_PARAM) return OCI_INVALID_HANDLE;
    Handle* handle = FindLive(descp, type);
    if (handle == nullptr) return OCI_INVALID_HANDLE;
    delete handle;
    return OCI_SUCCESS;
}

// Works on an error handle or on an environment, each with its own record and the character set of
// its environment. Reading does not clear the record, so it can be fetched again.
sword OCIErrorGet(void* hndlp, ub4 recordno, OraText* /*sqlstate*/, sb4* errcodep, OraText* bufp,
                  ub4 bufsiz, ub4 type) {
    Call call;
    const ErrorRecord* record = nullptr;
    ub2 charset = kAl32Utf8;
    if (type == OCI_HTYPE_ERROR) {
        ErrorHandle* err = ErrorOf(static_cast<OCIError*>(hndlp));
        if (err == nullptr) return OCI_INVALID_HANDLE;
        record = &err->record;
        charset = err->env()->charset;
    } else if (type == OCI_HTYPE_ENV) {
        Environment* env = ParentEnvironment(hndlp);
        if (env == nullptr) return OCI_INVALID_HANDLE;
        record = &env->record;
        charset = env->charset;
    } else {
        return OCI_INVALID_HANDLE;
    }
    // A handle holds one record, so asking for number 2 ends the usual loop over records with
    // OCI_NO_DATA.
    if (recordno != 1 || !record->set) return OCI_NO_DATA;
    if (errcodep != nullptr) *errcodep = record->code;
    if (bufp != nullptr && bufsiz > 0) {
        // Converted before it is cut, because bufsiz counts bytes in the client's character set
        // and not in UTF-8.
        const std::string text = FromUtf8(charset, record->text);
        // One byte is kept back for the terminator. With bufsiz 10 at most 9 bytes are copied, or
        // 8 when the ninth would be the first half of a GBK character. A cut text still returns
        // OCI_SUCCESS.
        const size_t kept = CharacterBoundary(charset, text, bufsiz - 1);
        std::memcpy(bufp, text.data(), kept);
        bufp[kept] = 0;
    }
    return OCI_SUCCESS;
}

sword OCIAttrSet(void* trgthndlp, ub4 trghndltyp, void* attributep, ub4 size, ub4 attrtype,
                 OCIError* errhp) {
    Call call;
    ErrorHandle* err = ErrorOf(errhp);
    Handle* target = FindLive(trgthndlp, trghndltyp);
    if (err == nullptr || target == nullptr) return OCI_INVALID_HANDLE;
    // The class of the target decides which attributes are known. A pair that no branch handles
    // falls through to kIllegalAttribute at the end.
    if (auto* svc = dynamic_cast<ServiceContext*>(target)) {
        if (attrtype == OCI_ATTR_SERVER) {
            // The result is stored before it is tested, so a pointer that is no live server also
            // removes the one set earlier. The session below works the same way.
            svc->server = Live<Server>(attributep, OCI_HTYPE_SERVER);
            return svc->server != nullptr ? OCI_SUCCESS : OCI_INVALID_HANDLE;
        }
        if (attrtype == OCI_ATTR_SESSION) {
            svc->session = Live<Session>(attributep, OCI_HTYPE_SESSION);
            return svc->session != nullptr ? OCI_SUCCESS : OCI_INVALID_HANDLE;
        }
    } else if (auto* session = dynamic_cast<Session*>(target)) {
        if (attrtype == OCI_ATTR_USERNAME || attrtype == OCI_ATTR_PASSWORD) {
            std::string text;
            // Takes exactly size bytes, with no terminator needed, and keeps them in the client's
            // character set. A null pointer stores an empty text.
            if (attributep != nullptr) text.assign(static_cast<const char*>(attributep), size);
            (attrtype == OCI_ATTR_USERNAME ? session->userName : session->password) = text;
            return OCI_SUCCESS;
        }
    } else if (auto* server = dynamic_cast<Server*>(target)) {
        if (attrtype == OCI_ATTR_NONBLOCKING_MODE) {
            // Only the first byte counts; a null pointer or a size of 0 switches the mode off.
            server->nonBlocking =
                attributep != nullptr && size >= 1 ? *static_cast<const ub1*>(attributep) : 0;
            return OCI_SUCCESS;
        }
    }
    return Fail(err, Ora(kIllegalAttribute));
}

sword OCIAttrGet(const void* trgthndlp, ub4 trghndltyp, void* attributep, ub4* sizep, ub4 attrtype,
                 OCIError* errhp) {
    Call call;
    ErrorHandle* err = ErrorOf(errhp);
    Handle* target = FindLive(trgthndlp, trghndltyp);
    // attributep is tested up front because the branches below write through it untested; sizep
    // may be null.
    if (err == nullptr || target == nullptr || attributep == nullptr) return OCI_INVALID_HANDLE;
    if (auto* env = dynamic_cast<Environment*>(target)) {
        if (attrtype == OCI_ATTR_ENV_CHARSET_ID)
            return ScalarAttribute(env->charset, attributep, sizep);
        if (attrtype == OCI_ATTR_ENV_NCHARSET_ID)
            return ScalarAttribute(env->ncharset, attributep, sizep);
    } else if (auto* stmt = dynamic_cast<Statement*>(target)) {
        // An attribute without a case leaves the switch and reaches the kIllegalAttribute at the
        // end, as in the switch for parameters.
        switch (attrtype) {
            case OCI_ATTR_STMT_TYPE:
                return ScalarAttribute(stmt->statementType(), attributep, sizep);
            case OCI_ATTR_PARAM_COUNT:
                return ScalarAttribute(static_cast<ub4>(stmt->columns().size()), attributep, sizep);
            case OCI_ATTR_ROW_COUNT:
                return ScalarAttribute(stmt->rowCount(), attributep, sizep);
            case OCI_ATTR_ROWS_FETCHED:
                return ScalarAttribute(stmt->rowsFetched(), attributep, sizep);
        }
    } else if (auto* param = dynamic_cast<ParamDescriptor*>(target)) {
        const ColumnDescription& column = param->column;
        switch (attrtype) {
            case OCI_ATTR_NAME:
                return TextAttribute(column.name, attributep, sizep);
            case OCI_ATTR_DATA_TYPE:
                return ScalarAttribute(column.type, attributep, sizep);
            case OCI_ATTR_DATA_SIZE:
                return ScalarAttribute(column.size, attributep, sizep);
            case OCI_ATTR_PRECISION:
                return ScalarAttribute(column.precision, attributep, sizep);
            case OCI_ATTR_SCALE:
                return ScalarAttribute(column.scale, attributep, sizep);
            case OCI_ATTR_IS_NULL:
                // Columns are reported as nullable whatever their declaration says.
                return ScalarAttribute(ub1{1}, attributep, sizep);
        }
    } else if (auto* server = dynamic_cast<Server*>(target)) {
        if (attrtype == OCI_ATTR_NONBLOCKING_MODE)
            return ScalarAttribute(server->nonBlocking, attributep, sizep);
    } else if (auto* session = dynamic_cast<Session*>(target)) {
        if (attrtype == OCI_ATTR_USERNAME)
            return TextAttribute(session->userName, attributep, sizep);
    }
    return Fail(err, Ora(kIllegalAttribute));
}

sword OCIServerAttach(OCIServer* srvhp, OCIError* errhp, const OraText* dblink, sb4 dblink_len,
                      ub4 /*mode*/) {
    Call call;
    ErrorHandle* err = ErrorOf(errhp);
    auto* server = Live<Server>(srvhp, OCI_HTYPE_SERVER);
    if (err == nullptr || server == nullptr) return OCI_INVALID_HANDLE;
    // A server must be detached before it can be attached to another service.
    if (server->attached) return Fail(err, Ora(kAlreadyConnected));
    std::string service;
    // A null or empty name leaves service empty, and ServiceFile decides whether that resolves.
    if (dblink != nullptr && dblink_len > 0)
        service = ToUtf8(server->env()->charset, std::string(reinterpret_cast<const char*>(dblink),
                                                             static_cast<size_t>(dblink_len)));
    const std::string file = ServiceFile(service);
    if (file.empty()) return Fail(err, Ora(kUnresolvedService));
    // Set only after the name has resolved, so a failed attach leaves the server as it was. No
    // database is opened here; the server goes to Session::Begin for that step.
    server->databasePath = file;
    server->attached = true;
    return OCI_SUCCESS;
}

sword OCIServerDetach(OCIServer* srvhp, OCIError* errhp, ub4 /*mode*/) {
    Call call;
    ErrorHandle* err = ErrorOf(errhp);
    auto* server = Live<Server>(srvhp, OCI_HTYPE_SERVER);
    if (err == nullptr || server == nullptr) return OCI_INVALID_HANDLE;
    if (!server->attached) return Fail(err, Ora(kNotConnected));
    // Clears the flag alone: sessions begun on this server are not ended here, and the path stays
    // until the next attach replaces it.
    server->attached = false;
    return OCI_SUCCESS;
}

// Needs a service context whose server was set with OCIAttrSet and attached with OCIServerAttach.
// It does not store the session in the context; the caller does that through OCI_ATTR_SESSION, and
// OCIStmtExecute depends on it.
sword OCISessionBegin(OCISvcCtx* svchp, OCIError* errhp, OCISession* usrhp, ub4 credt,
                      ub4 /*mode*/) {
    Call call;
    ErrorHandle* err = ErrorOf(errhp);
    auto* svc = Live<ServiceContext>(svchp, OCI_HTYPE_SVCCTX);
    auto* session = Live<Session>(usrhp, OCI_HTYPE_SESSION);
    if (err == nullptr || svc == nullptr || session == nullptr) return OCI_INVALID_HANDLE;
    // The stored pointer is looked up again because the server may have been freed since it was
    // set.
    Server* server = Live<Server>(svc->server, OCI_HTYPE_SERVER);
    if (server == nullptr || !server->attached) return Fail(err, Ora(kNeedAttach));
    if (session->begun()) return Fail(err, Ora(kAlreadyAuthenticated));
    if (credt != OCI_CRED_RDBMS) return Fail(err, Ora(kUnimplemented));
    bool warning = false;
    ErrorRecord record = session->Begin(*server, &warning);
    if (!record.set) return OCI_SUCCESS;
    // The record is kept for a warning as well as for an error; only the result tells them apart.
    return Fail(err, std::move(record), warning ? OCI_SUCCESS_WITH_INFO : OCI_ERROR);
}

// A session that was never begun has nothing to end.
sword OCISessionEnd(OCISvcCtx* svchp, OCIError* errhp, OCISession* usrhp, ub4 /*mode*/) {
    Call call;
    ErrorHandle* err = ErrorOf(errhp);
    auto* svc = Live<ServiceContext>(svchp, OCI_HTYPE_SVCCTX);
    if (err == nullptr || svc == nullptr) return OCI_INVALID_HANDLE;
    // A given handle is ended even when the context holds a different session; null means the
    // context's own.
    Session* session = usrhp != nullptr ? Live<Session>(usrhp, OCI_HTYPE_SESSION)
                                        : Live<Session>(svc->session, OCI_HTYPE_SESSION);
    if (session == nullptr) return OCI_INVALID_HANDLE;
    session->End();
    // Cleared only when it is the session just ended. From then on OCIStmtExecute on this context
    // reports kNotConnected until a new session is set.
    if (svc->session == session) svc->session = nullptr;
    return OCI_SUCCESS;
}

sword OCIStmtPrepare(OCIStmt* stmtp, OCIError* errhp, const OraText* stmt, ub4 stmt_len,
                     ub4 language, ub4 /*mode*/) {
    Call call;
    ErrorHandle* err = ErrorOf(errhp);
    auto* statement = Live<Statement>(stmtp, OCI_HTYPE_STMT);
    if (err == nullptr || statement == nullptr) return OCI_INVALID_HANDLE;
    if (language != OCI_NTV_SYNTAX && language != 2 /*V7*/ && language != 3 /*V8*/)
        return Fail(err, Ora(kUnimplemented));
    std::string text;
    // Takes stmt_len bytes, so the text needs no terminator. A null pointer passes an empty
    // statement on to Prepare.
    if (stmt != nullptr) text.assign(reinterpret_cast<const char*>(stmt), stmt_len);
    // The client's text becomes UTF-8 here, once, before the statement sees it.
    ErrorRecord record = statement->Prepare(ToUtf8(statement->env()->charset, text));
    return record.set ? Fail(err, std::move(record)) : OCI_SUCCESS;
}

sword OCIStmtExecute(OCISvcCtx* svchp, OCIStmt* stmtp, OCIError* errhp, ub4 iters, ub4 /*rowoff*/,
                     const OCISnapshot* /*snap_in*/, OCISnapshot* /*snap_out*/, ub4 mode) {
    Call call;
    ErrorHandle* err = ErrorOf(errhp);
    auto* svc = Live<ServiceContext>(svchp, OCI_HTYPE_SVCCTX);
    auto* statement = Live<Statement>(stmtp, OCI_HTYPE_STMT);
    if (err == nullptr || svc == nullptr || statement == nullptr) return OCI_INVALID_HANDLE;
    // The session is taken from the context at each execution, so a prepared statement is not tied
    // to the session that was current when it was prepared.
    Session* session = Live<Session>(svc->session, OCI_HTYPE_SESSION);
    // A live session is not enough: it must also have been begun.
    if (session == nullptr || !session->begun()) return Fail(err, Ora(kNotConnected));
    bool warning = false;
    ErrorRecord record = statement->Execute(*session, iters, mode, &warning);
    if (!record.set) return OCI_SUCCESS;
    return Fail(err, std::move(record), warning ? OCI_SUCCESS_WITH_INFO : OCI_ERROR);
}

sword OCIParamGet(const void* hndlp, ub4 htype, OCIError* errhp, void** parmdpp, ub4 pos) {
    Call call;
    ErrorHandle* err = ErrorOf(errhp);
    auto* statement = Live<Statement>(hndlp, htype);
    if (err == nullptr || statement == nullptr || parmdpp == nullptr) return OCI_INVALID_HANDLE;
    // Columns are offered only after an execution, so a merely prepared statement is refused.
    if (!statement->executed()) return Fail(err, Ora(kNotExecuted));
    // Positions start at 1: with three columns, 1 to 3 pass while 0 and 4 give kNoDescriptor.
    if (pos < 1 || pos > statement->columns().size()) return Fail(err, Ora(kNoDescriptor));
    // Each call makes a new descriptor, even for the same position, and the caller gives it back
    // with OCIDescriptorFree.
    auto* param = new ParamDescriptor(statement->env(), statement->columns()[pos - 1]);
    statement->env()->Adopt(param);
    *parmdpp = param;
    return OCI_SUCCESS;
}

sword OCIDefineByPos(OCIStmt* stmtp, OCIDefine** defnp, OCIError* errhp, ub4 position, void* valuep,
                     sb4 value_sz, ub2 dty, void* indp, ub2* rlenp, ub2* rcodep, ub4 /*mode*/) {
    Call call;
    ErrorHandle* err = ErrorOf(errhp);
    auto* statement = Live<Statement>(stmtp, OCI_HTYPE_STMT);
    if (err == nullptr || statement == nullptr || defnp == nullptr) return OCI_INVALID_HANDLE;
    if (!statement->prepared()) return Fail(err, Ora(kNotPrepared));
    // Before the first execution the number of columns is unknown, so only position 0 can be
    // refused. Afterwards a position past the last column is refused too.
    if (position < 1 || (statement->executed() && position > statement->columns().size()))
        return Fail(err, Ora(kNotInSelectList));
    // Unlike a placeholder, an output column cannot take SQLT_RSET.
    if (dty != SQLT_STR && dty != SQLT_CHR && dty != SQLT_AFC && dty != SQLT_VNU &&
        dty != SQLT_ODT && dty != SQLT_INT && dty != SQLT_FLT)
        return Fail(err, Ora(kInconsistentTypes, "unsupported external type"));
    // Defining a position again replaces the whole entry, so no pointer of the earlier define
    // remains. Only addresses are kept; the buffers stay the caller's and must outlive the fetches
    // that use them.
    Define* define = statement->DefineAt(position);
    *define = Define{position, valuep, value_sz, dty, static_cast<sb2*>(indp), rlenp, rcodep};
    *defnp = reinterpret_cast<OCIDefine*>(define);
    return OCI_SUCCESS;
}

// A build of the stand-in without this entry point shows a library that lacks one.
#ifndef QX_OCI_STANDIN_WITHOUT_FETCH
sword OCIStmtFetch(OCIStmt* stmtp, OCIError* errhp, ub4 nrows, ub2 orientation, ub4 /*mode*/) {
    Call call;
    ErrorHandle* err = ErrorOf(errhp);
    auto* statement = Live<Statement>(stmtp, OCI_HTYPE_STMT);
    if (err == nullptr || statement == nullptr) return OCI_INVALID_HANDLE;
    // The stand-in's cursors read forward only.
    if (orientation != OCI_DEFAULT && orientation != OCI_FETCH_NEXT)
        return Fail(err, Ora(kInvalidFetch));
    ErrorRecord record;
    const sword result = statement->Fetch(nrows, &record);
    // The record is stored whenever Fetch sets one, and the result goes back as Fetch gave it;
    // neither is derived from the other.
    if (record.set) err->record = std::move(record);
    return result;
}
#endif

sword OCIBindByName(OCIStmt* stmtp, OCIBind** bindp, OCIError* errhp, const OraText* placeholder,
                    sb4 placeh_len, void* valuep, sb4 value_sz, ub2 dty, void* indp, ub2* alenp,
                    ub2* /*rcodep*/, ub4 maxarr_len, ub4* /*curelep*/, ub4 /*mode*/) {
    Call call;
    ErrorHandle* err = ErrorOf(errhp);
    auto* statement = Live<Statement>(stmtp, OCI_HTYPE_STMT);
    if (err == nullptr || statement == nullptr || bindp == nullptr) return OCI_INVALID_HANDLE;
    if (!statement->prepared()) return Fail(err, Ora(kNotPrepared));
    // Arrays of values (PL/SQL tables) are not carried.
    if (maxarr_len != 0 || !AcceptedBindType(dty)) return Fail(err, Ora(kUnimplemented));
    std::string name;
    if (placeholder != nullptr && placeh_len > 0)
        name.assign(reinterpret_cast<const char*>(placeholder), static_cast<size_t>(placeh_len));
    // The colon is optional, so ":id" and "id" both become "ID". This must stay in step with Key
    // in binds.cpp, or BindValues would not find the bind.
    if (!name.empty() && name.front() == ':') name.erase(0, 1);
    for (char& c : name)
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    // An empty name is not looked up; it ends in kIllegalVariable, like a name for which BindAt
    // returns null.
    Bind* bind = name.empty() ? nullptr : statement->BindAt(name);
    if (bind == nullptr) return Fail(err, Ora(kIllegalVariable));
    *bind = Bind{valuep, value_sz, dty, static_cast<sb2*>(indp), alenp};
    *bindp = reinterpret_cast<OCIBind*>(bind);
    // Only addresses were stored. BindValues reads value, indicator and length later, so the
    // caller may put new values in the same buffers without binding again, but must keep them
    // alive.
    return OCI_SUCCESS;
}

sword OCIServerVersion(void* hndlp, OCIError* errhp, OraText* bufp, ub4 bufsz, ub1 hndltype) {
    Call call;
    ErrorHandle* err = ErrorOf(errhp);
    if (err == nullptr) return OCI_INVALID_HANDLE;
    // Stays null for a handle type other than the two below, which then gives OCI_INVALID_HANDLE.
    Server* server = nullptr;
    if (hndltype == OCI_HTYPE_SERVER) {
        server = Live<Server>(hndlp, OCI_HTYPE_SERVER);
    } else if (hndltype == OCI_HTYPE_SVCCTX) {
        auto* svc = Live<ServiceContext>(hndlp, OCI_HTYPE_SVCCTX);
        if (svc == nullptr) return OCI_INVALID_HANDLE;
        // Goes through the context to its server, and checks that this server is still live.
        server = Live<Server>(svc->server, OCI_HTYPE_SERVER);
    }
    if (server == nullptr || bufp == nullptr || bufsz == 0) return OCI_INVALID_HANDLE;
    if (!server->attached) return Fail(err, Ora(kNotConnected));
    const std::string version = "Oracle Database 10g Release 10.2.0.1.0 - QuorvixDb OCI stand-in";
    // bufsz is at least 1 here, so the subtraction cannot wrap; a size of 1 yields an empty
    // string. The text is plain ASCII, so it may be cut at any byte.
    const size_t kept = std::min<size_t>(version.size(), bufsz - 1);
    std::memcpy(bufp, version.data(), kept);
    bufp[kept] = 0;
    return OCI_SUCCESS;
}

// Exported so that a table of the whole OCI resolves; arrays of structures are not carried.
sword OCIDefineArrayOfStruct(OCIDefine* /*defnp*/, OCIError* errhp, ub4 /*pvskip*/, ub4 /*indskip*/,
                             ub4 /*rlskip*/, ub4 /*rcskip*/) {
    Call call;
    ErrorHandle* err = ErrorOf(errhp);
    // The handle is checked even for a refused call, since the reason is recorded in it.
    if (err == nullptr) return OCI_INVALID_HANDLE;
    return Fail(err, Ora(kUnimplemented));
}

void OCINumberSetZero(OCIError* /*err*/, OCINumber* num) {
    Call call;
    // The function has no result, so a null number is passed over silently.
    if (num != nullptr) EncodeNumber(Decimal{}, num);
}

sword OCINumberFromInt(OCIError* errhp, const void* inum, uword inum_length, uword inum_s_flag,
                       OCINumber* number) {
    Call call;
    ErrorHandle* err = ErrorOf(errhp);
    if (err == nullptr) return OCI_INVALID_HANDLE;
    // The length must be checked before the copy below, which would otherwise write past the 8
    // bytes of bits.
    if (inum == nullptr || number == nullptr ||
        (inum_length != 1 && inum_length != 2 && inum_length != 4 && inum_length != 8) ||
        (inum_s_flag != OCI_NUMBER_SIGNED && inum_s_flag != OCI_NUMBER_UNSIGNED))
        return Fail(err, Ora(kInvalidNumberArgument, "1"));
    uint64_t bits = 0;
    std::memcpy(&bits, inum, inum_length);  // little-endian: the low bytes
    Decimal value;
    if (inum_s_flag == OCI_NUMBER_SIGNED) {
        const unsigned shift = 64 - 8 * inum_length;
        // Extends the sign from the value's own width: the two bytes of 0xFFFE with shift 48 give
        // -2, while the unsigned branch reads them as 65534.
        const int64_t signedValue = static_cast<int64_t>(bits << shift) >> shift;
        value = DecimalFromInteger(signedValue);
    } else {
        value = DecimalFromUnsigned(bits);
    }
    // The returned code is not needed: a 64-bit integer has at most 20 digits, well within a
    // NUMBER.
    EncodeNumber(value, number);
    return OCI_SUCCESS;
}

sword OCINumberFromReal(OCIError* errhp, const void* rnum, uword rnum_length, OCINumber* number) {
    Call call;
    ErrorHandle* err = ErrorOf(errhp);
    if (err == nullptr) return OCI_INVALID_HANDLE;
    if (rnum == nullptr || number == nullptr || (rnum_length != 4 && rnum_length != 8))
        return Fail(err, Ora(kInvalidNumberArgument, "1"));
    double real = 0;
    if (rnum_length == 4) {
        float narrow = 0;
        std::memcpy(&narrow, rnum, sizeof narrow);
        // Widening is exact, so 0.1f arrives as about 0.100000001490116 and not as 0.1.
        real = narrow;
    } else {
        std::memcpy(&real, rnum, sizeof real);
    }
    // Infinity and NaN have no decimal digits and are refused before the conversion.
    if (!std::isfinite(real)) return Fail(err, Ora(kNumericOverflow));
    // Here the code matters, because a double reaches about 1.8e308, far beyond the range of a
    // NUMBER.
    if (sb4 code = EncodeNumber(DecimalFromDouble(real), number)) return Fail(err, Ora(code));
    return OCI_SUCCESS;
}

sword OCINumberToReal(OCIError* errhp, const OCINumber* number, uword rsl_length, void* rsl) {
    Call call;
    ErrorHandle* err = ErrorOf(errhp);
    if (err == nullptr) return OCI_INVALID_HANDLE;
    Decimal value;
    // The null tests must come before DecodeNumber, which is given *number.
    if (number == nullptr || rsl == nullptr || (rsl_length != 4 && rsl_length != 8) ||
        !DecodeNumber(*number, &value))
        return Fail(err, Ora(kInvalidNumberArgument, "1"));
    const double real = DecimalToDouble(value);
    if (rsl_length == 4) {
        // The value is decoded at double precision first and rounded to float only here.
        const float narrow = static_cast<float>(real);
        std::memcpy(rsl, &narrow, sizeof narrow);
    } else {
        std::memcpy(rsl, &real, sizeof real);
    }
    return OCI_SUCCESS;
}

sword OCINumberToInt(OCIError* errhp, const OCINumber* number, uword rsl_length, uword rsl_flag,
                     void* rsl) {
    Call call;
    ErrorHandle* err = ErrorOf(errhp);
    if (err == nullptr) return OCI_INVALID_HANDLE;
    Decimal value;
    if (number == nullptr || rsl == nullptr ||
        (rsl_length != 1 && rsl_length != 2 && rsl_length != 4 && rsl_length != 8) ||
        (rsl_flag != OCI_NUMBER_SIGNED && rsl_flag != OCI_NUMBER_UNSIGNED) ||
        !DecodeNumber(*number, &value))
        return Fail(err, Ora(kInvalidNumberArgument, "1"));
    const unsigned bits = 8 * rsl_length;
    const bool isSigned = rsl_flag == OCI_NUMBER_SIGNED;
    // One signed byte allows -128 to 127, one unsigned byte 0 to 255. Width 64 has its own cases
    // because shifting 1 by 63 or 64 bits would not give these limits.
    const int64_t lowest = !isSigned ? 0 : bits == 64 ? INT64_MIN : -(int64_t{1} << (bits - 1));
    const uint64_t highest =
        isSigned ? (bits == 64 ? uint64_t{INT64_MAX} : (uint64_t{1} << (bits - 1)) - 1)
                 : (bits == 64 ? UINT64_MAX : (uint64_t{1} << bits) - 1);
    bool negative = false;
    uint64_t magnitude = 0;
    // An unsigned target passes 0 as its lowest value, so a negative number is treated as out of
    // range. On failure rsl is left unwritten.
    if (!DecimalToInteger(value, lowest, highest, &negative, &magnitude))
        return Fail(err, Ora(kOverflow));
    // Subtracting from 0 gives the two's complement form: -2 becomes 0xFFFFFFFFFFFFFFFE, whose low
    // two bytes read as -2 in a 16-bit integer.
    const uint64_t out = negative ? 0 - magnitude : magnitude;
    std::memcpy(rsl, &out, rsl_length);  // little-endian: the low bytes
    return OCI_SUCCESS;
}

sword OCIDateSysDate(OCIError* errhp, OCIDate* sys_date) {
    Call call;
    // The error handle is only checked; no path here writes a record to it.
    if (ErrorOf(errhp) == nullptr) return OCI_INVALID_HANDLE;
    if (sys_date == nullptr) return OCI_ERROR;
    *sys_date = LocalNow();
    return OCI_SUCCESS;
}

}  // extern "C"
