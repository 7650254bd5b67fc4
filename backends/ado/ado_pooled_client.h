// The client of a pooled ADO connection (Types 0 and 3): one ADO Connection object.
#pragma once

#include <memory>

#include "core/pool/pooled_client.h"
#include "platform/ado/ado_connection.h"
#include "platform/com/com_ptr.h"

class AdoPooledClient final : public PooledClient {
  public:
    // Opens the connection's effective connection string; on failure errorText receives the
    // reason, which the ADO back-end adds to its own words.
    bool Connect(const QXDbConnection& connection, BSTR* errorText) override;
    bool Disconnect() override;
    int32_t UsersBeforeBusy() const override;

    _Connection* Connection() const { return ado_.get(); }

  private:
    qx::ComPtr<_Connection> ado_;
};

// The ADO connection of a pooled connection; null when it holds none.
_Connection* AdoConnectionOf(const QXDbConnection& connection);
