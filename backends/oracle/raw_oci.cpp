/*
 * Binds a table of OCI entry points to the client library, builds and frees the handle sets that
 * sessions run on, and turns OCI results into 1 or 0 with a log line. Load finds the module
 * through the client layer and takes its own reference; each handle set shares that library
 * object, so the entry points outlast the handles. Complete makes what a set lacks, from the
 * environment down to the attached server, and Free undoes it. Both pass their call results
 * through CheckErr_OCI, which reads the error text from an error handle.
 */
#include "backends/oracle/raw_oci.h"

#include <array>
#include <cstring>
#include <string>

#include "backends/oracle/oracle_globals.h"
#include "core/pool/pool_log.h"
#include "oraclient/oci_library.h"
#include "platform/codepage/codepage.h"
#include "platform/dynlib/dynlib.h"

namespace {

// The buffer an error record is read into.
constexpr ub4 kErrorRecordBytes = 512;

template <class Function>
bool Resolve(HMODULE module, const char* name, Function& slot) {
    slot = qx::ProcAs<Function>(GetProcAddress(module, name));
    return slot != nullptr;
}

bool ResolveAll(HMODULE module, RawOciTable* t) {
    bool all = true;
    // The &= does not short-circuit, so each name is looked up even after a miss. One miss makes
    // the result false, and Load then throws the whole table away.
    all &= Resolve(module, "OCIServerVersion", t->OCIServerVersion);
    all &= Resolve(module, "OCIErrorGet", t->OCIErrorGet);
    all &= Resolve(module, "OCIStmtFetch", t->OCIStmtFetch);
    all &= Resolve(module, "OCIAttrGet", t->OCIAttrGet);
    all &= Resolve(module, "OCIDefineArrayOfStruct", t->OCIDefineArrayOfStruct);
    all &= Resolve(module, "OCIDefineByPos", t->OCIDefineByPos);
    all &= Resolve(module, "OCIParamGet", t->OCIParamGet);
    all &= Resolve(module, "OCIStmtExecute", t->OCIStmtExecute);
    all &= Resolve(module, "OCIStmtPrepare", t->OCIStmtPrepare);
    all &= Resolve(module, "OCISessionEnd", t->OCISessionEnd);
    all &= Resolve(module, "OCISessionBegin", t->OCISessionBegin);
    all &= Resolve(module, "OCIAttrSet", t->OCIAttrSet);
    all &= Resolve(module, "OCIServerDetach", t->OCIServerDetach);
    all &= Resolve(module, "OCIServerAttach", t->OCIServerAttach);
    all &= Resolve(module, "OCIHandleFree", t->OCIHandleFree);
    all &= Resolve(module, "OCIHandleAlloc", t->OCIHandleAlloc);
    all &= Resolve(module, "OCIEnvCreate", t->OCIEnvCreate);
    return all;
}

void Warning(std::u16string_view text) {
    pool_log::Warning(std::u16string(text));
}

// The first error record of the handle, as the OCI gives it (ANSI); empty when none can be
// read.
std::string FirstRecord(OCIError* handle) {
    const std::shared_ptr<RawOciLibrary> library = OracleLibrary();
    if (library == nullptr || handle == nullptr) return {};
    // The buffer starts zeroed, so a call that writes no text leaves an empty string, which
    // CheckErr_OCI replaces with its fixed message.
    std::array<OraText, kErrorRecordBytes> text{};
    sb4 code = 0;
    library->api().OCIErrorGet(handle, 1, nullptr, &code, text.data(), kErrorRecordBytes,
                               OCI_HTYPE_ERROR);
    // Guarantees an end for the string conversion below: a record that filled all 512 bytes is
    // read as 511.
    text.back() = 0;
    return reinterpret_cast<const char*>(text.data());
}

}  // namespace

std::shared_ptr<RawOciLibrary> RawOciLibrary::Load() {
    if (LoadOciLibrary() == 0) return nullptr;
    const OciFunctionTable* client = LoadedOci();
    if (client == nullptr) return nullptr;
    const std::string file = qx::ModuleFileName(client->module);
    // Loading the file that is already loaded raises its reference count, which is what the
    // FreeLibrary in the destructor gives back. The full path makes the altered search look for
    // dependent libraries in the client's own directory.
    HMODULE module = LoadLibraryExA(file.c_str(), nullptr, LOAD_WITH_ALTERED_SEARCH_PATH);
    if (module == nullptr) return nullptr;
    RawOciTable table;
    if (!ResolveAll(module, &table)) {
        // No RawOciLibrary exists yet whose destructor could drop the reference, so it is dropped
        // here.
        FreeLibrary(module);
        return nullptr;
    }
    table.module = module;
    // The constructor is private, so make_shared could not call it.
    std::shared_ptr<RawOciLibrary> library(new RawOciLibrary());
    library->table_ = table;
    return library;
}

RawOciLibrary::~RawOciLibrary() {
    if (table_.module != nullptr && FreeLibrary(table_.module))
        Warning(u"unload ORACLE librarys ok");
}

// The set keeps a share in the library. Members are destroyed after the destructor's body, so the
// entry points are still loaded when Free calls them.
OciHandleSet::OciHandleSet(std::shared_ptr<const RawOciLibrary> library)
    : library_(std::move(library)) {}

OciHandleSet::~OciHandleSet() {
    Free(false);
}

bool OciHandleSet::Complete(const char* database) {
    const RawOciTable& oci = api();
    // Resets a handle whose call failed, because the out argument may hold anything then. With
    // null in it, a later Complete tries that step again and Free passes it over.
    const auto made = [](sword result, OCIError* err, auto*& handle) {
        if (CheckErr_OCI(result, err) != 0) return true;
        handle = nullptr;
        return false;
    };
    // The environment comes first because the other handles are allocated from it. The error
    // handle comes next because the attach below reports through it.
    if (environment == nullptr && !made(oci.OCIEnvCreate(&environment, OCI_THREADED, nullptr,
                                                         nullptr, nullptr, nullptr, 0, nullptr),
                                        error, environment))
        return false;
    if (error == nullptr && !made(oci.OCIHandleAlloc(environment, reinterpret_cast<void**>(&error),
                                                     OCI_HTYPE_ERROR, 0, nullptr),
                                  error, error))
        return false;
    if (serviceContext == nullptr &&
        !made(oci.OCIHandleAlloc(environment, reinterpret_cast<void**>(&serviceContext),
                                 OCI_HTYPE_SVCCTX, 0, nullptr),
              error, serviceContext))
        return false;
    // The name is not looked at on this path, so a further session on an attached set may pass
    // null.
    if (server != nullptr) return true;
    if (!made(oci.OCIHandleAlloc(environment, reinterpret_cast<void**>(&server), OCI_HTYPE_SERVER,
                                 0, nullptr),
              error, server))
        return false;
    // A server in the set is always attached: one that could not be is let go again.
    if (database == nullptr ||
        CheckErr_OCI(oci.OCIServerAttach(server, error, reinterpret_cast<const OraText*>(database),
                                         static_cast<sb4>(std::strlen(database)), OCI_DEFAULT),
                     error) == 0) {
        // The server was never attached, so it is freed without a detach. Clearing the pointer
        // keeps Free from detaching or freeing it later, and lets the next Complete start with a
        // new server. The null test above comes before the attach, so strlen does not see a null
        // name.
        CheckErr_OCI(oci.OCIHandleFree(server, OCI_HTYPE_SERVER), error);
        server = nullptr;
        return false;
    }
    // A handle attribute is passed with the size of a pointer.
    return CheckErr_OCI(oci.OCIAttrSet(serviceContext, OCI_HTYPE_SVCCTX, server, sizeof(OCIServer*),
                                       OCI_ATTR_SERVER, error),
                        error) != 0;
}

void OciHandleSet::Free(bool keepEnvironment) {
    if (library_ == nullptr) return;
    const RawOciTable& oci = api();
    // Detaching needs both the server and the error handle, so it has to come before either is
    // released.
    if (server != nullptr && error != nullptr)
        CheckErr_OCI(oci.OCIServerDetach(server, error, OCI_DEFAULT), error);
    // Each handle is forgotten before its result is checked, so no check reads a freed one.
    const auto release = [&](auto*& handle, ub4 type) {
        if (handle == nullptr) return;
        const sword result = oci.OCIHandleFree(handle, type);
        handle = nullptr;
        CheckErr_OCI(result, error);
    };
    release(server, OCI_HTYPE_SERVER);
    // From here on the checks get a null error handle, and CheckErr_OCI turns to the shared set
    // for the text of an OCI_ERROR.
    release(error, OCI_HTYPE_ERROR);
    release(serviceContext, OCI_HTYPE_SVCCTX);
    // A kept environment lets a later Complete skip OCIEnvCreate and make only the other three
    // handles again.
    if (!keepEnvironment) release(environment, OCI_HTYPE_ENV);
}

int CheckErr_OCI(sword status, OCIError* errorHandle) {
    switch (status) {
        case OCI_SUCCESS:
        // The end of a fetch is an ordinary outcome, so it passes as success and is not logged.
        case OCI_NO_DATA:
            return 1;
        case OCI_SUCCESS_WITH_INFO:
            Warning(u"Error - OCI_SUCCESS_WITH_INFO");
            return 1;
        case OCI_NEED_DATA:
            Warning(u"Error - OCI_NEED_DATA");
            return 0;
        case OCI_ERROR: {
            // Covers calls made before a set has its error handle or after it was released. If the
            // shared set has none either, FirstRecord returns an empty string and the fixed
            // message is logged.
            if (errorHandle == nullptr) {
                const std::shared_ptr<OciHandleSet> shared = SharedOciHandles();
                if (shared != nullptr) errorHandle = shared->error;
            }
            const std::string record = FirstRecord(errorHandle);
            Warning(record.empty() ? u"Error - OCI_ERROR" : qx::AnsiToWide(record));
            return 0;
        }
        case OCI_INVALID_HANDLE:
            Warning(u"Error - OCI_INVALID_HANDLE");
            return 0;
        case OCI_STILL_EXECUTING:
            Warning(u"Error - OCI_STILL_EXECUTE");
            return 0;
        case OCI_CONTINUE:
            Warning(u"Error - OCI_CONTINUE");
            return 0;
        default:
            return 0;
    }
}
