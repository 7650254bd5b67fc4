// The raw OCI layer of the Oracle connections of the two pools: its own table of OCI entry
// points over the client library, the sets of process-level handles (environment, error,
// service context, server) that sessions are begun on, and the check of every call's result.
#pragma once

#include <memory>

#include "oraclient/oci.h"
#include "platform/win32/types.h"

struct RawOciTable {
    decltype(&::OCIServerVersion) OCIServerVersion = nullptr;
    decltype(&::OCIErrorGet) OCIErrorGet = nullptr;
    decltype(&::OCIStmtFetch) OCIStmtFetch = nullptr;
    decltype(&::OCIAttrGet) OCIAttrGet = nullptr;
    decltype(&::OCIDefineArrayOfStruct) OCIDefineArrayOfStruct = nullptr;
    decltype(&::OCIDefineByPos) OCIDefineByPos = nullptr;
    decltype(&::OCIParamGet) OCIParamGet = nullptr;
    decltype(&::OCIStmtExecute) OCIStmtExecute = nullptr;
    decltype(&::OCIStmtPrepare) OCIStmtPrepare = nullptr;
    decltype(&::OCISessionEnd) OCISessionEnd = nullptr;
    decltype(&::OCISessionBegin) OCISessionBegin = nullptr;
    decltype(&::OCIAttrSet) OCIAttrSet = nullptr;
    decltype(&::OCIServerDetach) OCIServerDetach = nullptr;
    decltype(&::OCIServerAttach) OCIServerAttach = nullptr;
    decltype(&::OCIHandleFree) OCIHandleFree = nullptr;
    decltype(&::OCIHandleAlloc) OCIHandleAlloc = nullptr;
    decltype(&::OCIEnvCreate) OCIEnvCreate = nullptr;
    HMODULE module = nullptr;
};

// The client library with the table filled from it. It holds a reference of its own on the
// library, so the Oracle client layer's stays; the library is let go with the last holder.
class RawOciLibrary {
  public:
    // The library that the Oracle client layer finds (loading it, with that layer's search,
    // when it is not loaded yet), with every entry point of the table; null when there is
    // none or it lacks one.
    static std::shared_ptr<RawOciLibrary> Load();
    ~RawOciLibrary();
    RawOciLibrary(const RawOciLibrary&) = delete;
    RawOciLibrary& operator=(const RawOciLibrary&) = delete;

    const RawOciTable& api() const { return table_; }

  private:
    RawOciLibrary() = default;
    RawOciTable table_;
};

// One environment with its error handle, service context and server attachment, each none
// until made. A set is shared by whoever begins sessions on it and freed with its last
// holder: the server detached, then every handle freed.
class OciHandleSet {
  public:
    explicit OciHandleSet(std::shared_ptr<const RawOciLibrary> library);
    ~OciHandleSet();
    OciHandleSet(const OciHandleSet&) = delete;
    OciHandleSet& operator=(const OciHandleSet&) = delete;

    // Makes each handle that is missing: the environment (threaded), the error handle and the
    // service context; a missing server is allocated, attached to the database (ANSI; null
    // fails the step) and set into the service context. An existing attachment stays,
    // whatever database is asked for. False at the first failed call, which CheckErr_OCI
    // logged; what was made stays.
    bool Complete(const char* database);
    // Detaches the server when there is one and an error handle, then frees the server, the
    // error handle and the service context (in the order an unload does: server, error,
    // service context, then the environment unless it is kept); each becomes none.
    void Free(bool keepEnvironment);

    const RawOciTable& api() const { return library_->api(); }
    OCIEnv* environment = nullptr;
    OCIError* error = nullptr;
    OCISvcCtx* serviceContext = nullptr;
    OCIServer* server = nullptr;

  private:
    std::shared_ptr<const RawOciLibrary> library_;
};

// 1 when an OCI result counts as success (OCI_SUCCESS, OCI_SUCCESS_WITH_INFO, OCI_NO_DATA),
// else 0; failures and the warning are logged. The text of an OCI_ERROR is the first record
// of the error handle given, or of the shared one when none is given.
int CheckErr_OCI(sword status, OCIError* errorHandle = nullptr);
