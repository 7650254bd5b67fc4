// PooledClient: one Type's side of a pooled connection, the connect and disconnect of that
// type's client. The back-end of the type implements it in its folder under backends/; a
// QXDbConnection holds the one of its type.
#pragma once

#include <cstdint>
#include <memory>

#include "platform/bstr/bstr.h"
#include "platform/win32/types.h"

class QXDbConnection;

class PooledClient {
  public:
    virtual ~PooledClient() = default;

    // Connects with the connection's key strings; true when connected. errorText (when
    // given) receives the type's own failure text, for the types that give one.
    virtual bool Connect(const QXDbConnection& connection, BSTR* errorText) = 0;
    // Ends the client's connection; true when one was open and is now closed.
    virtual bool Disconnect() = 0;
    // Publishes the client's handles as the process's shared ones, for the types that share.
    virtual void PublishShared() {}
    // How many users a connection of the type takes before it counts as busy.
    virtual int32_t UsersBeforeBusy() const = 0;

  protected:
    PooledClient() = default;
    PooledClient(const PooledClient&) = delete;
    PooledClient& operator=(const PooledClient&) = delete;
};

namespace backend_table {
// The client of a pooled connection of a Type; null for a Type that no pooled connect serves.
std::unique_ptr<PooledClient> MakePooledClient(SHORT type);
}  // namespace backend_table
