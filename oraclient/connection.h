// oraclient::connection: one Oracle session with the OCI handles it is made of (environment,
// server attachment, error handle, user session, service context). It logs on and off, runs
// one-shot statements with a commit, and makes prepared statements and result sets.
#pragma once

#include <cstdint>

#include "oraclient/oci.h"

namespace oraclient {

class resultset;
class statement;

class connection {
  public:
    // Each constructor loads the OCI library when it is not loaded yet, and goes on without.
    connection();
    // Also sets the process's default fetch count.
    explicit connection(uint16_t fetchCount);
    // Also logs on; when that fails, closes and lets the error pass on.
    connection(const char* service, const char* user, const char* password, const char* charset,
               uint16_t fetchCount, ub4 environmentMode, bool nonBlocking);
    // Closes. The library stays loaded for the process.
    ~connection();
    connection(const connection&) = delete;
    connection& operator=(const connection&) = delete;

    // Logs on; nothing when already logged on. The character set is the one of the ANSI code
    // page (852, ZHS16GBK, under 936; 873, AL32UTF8, otherwise) unless the text starts with a
    // digit, when its leading number (cut to 16 bits) is the id. Any result but OCI_SUCCESS
    // raises; a failed open frees every handle it allocated.
    void open(const char* service, const char* user, const char* password, const char* charset,
              ub4 environmentMode, bool nonBlocking);
    // Logs off and frees every handle, in order, stopping at a call that fails; never raises.
    void close() noexcept;

    // Runs one statement and commits it; a length of -1 means up to the terminator.
    void execute(const char* sql, int length = -1);
    // A new prepared statement, released by the caller with statement::release.
    statement* prepare(const char* sql, int length = -1);
    // The result set of a query, on its first row; it releases its statement with itself.
    resultset* select(const char* sql, int length = -1);
    void commit();
    void rollback();

    OCIEnv* get_environment() const { return environment_; }
    OCIServer* get_server() const { return server_; }
    OCIError* get_error() const { return error_; }
    OCISession* get_session() const { return session_; }
    OCISvcCtx* get_service_context() const { return serviceContext_; }
    bool is_opened() const { return opened_; }
    bool is_available() const { return available_; }
    bool is_blocking() const { return blocking_; }

    // The id open declares for this character-set text under the current ANSI code page.
    static ub2 charset_id(const char* charset);

  private:
    bool AnyHandle() const;

    OCIEnv* environment_ = nullptr;
    OCIServer* server_ = nullptr;
    OCIError* error_ = nullptr;
    OCISession* session_ = nullptr;
    OCISvcCtx* serviceContext_ = nullptr;
    bool opened_ = false;
    bool available_ = false;
    bool blocking_ = false;
};

}  // namespace oraclient
