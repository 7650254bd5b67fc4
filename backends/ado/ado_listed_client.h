// The client of an ADO entry of the process-wide connection list (Types 0 and 3): one ADO
// Connection object, opened on the entry's connection string as given.
#pragma once

#include <memory>

#include "core/pool/listed_client.h"
#include "platform/ado/ado_connection.h"
#include "platform/com/com_ptr.h"

class AdoListedClient final : public ListedClient {
  public:
    // GlobalConn_OpenAdo: creates the Connection by its class and opens it with an empty user
    // and password and unspecified options; on failure errorText receives "ADO 数据库连接失败".
    bool Connect(const GlobalConn& entry, BSTR* errorText) override;
    // GlobalConn_CloseAdo: lets the Connection go between two warnings; the last reference
    // closes it.
    void Disconnect() override;
    // Busy past connection_per_apps users.
    bool BusyAt(int32_t currentUses) const override;
    std::u16string_view MonitorPrefix() const override { return u"[ADO] "; }

  private:
    friend qx::ComPtr<_Connection> AdoConnectionOf(const GlobalConn& entry);
    qx::ComPtr<_Connection> ado_;
};

// A reference of the caller's own to the entry's ADO connection, taken under the entry's lock;
// null when the entry holds none (not ADO, or disconnected).
qx::ComPtr<_Connection> AdoConnectionOf(const GlobalConn& entry);
