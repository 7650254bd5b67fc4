// ListedClient: one Type's side of an entry of the process-wide connection list, the connect
// and disconnect of that type's client and the rules that differ by type. The back-end of the
// type implements it in its folder under backends/; a GlobalConn holds the one of its type.
#pragma once

#include <cstdint>
#include <memory>
#include <string_view>

#include "platform/bstr/bstr.h"
#include "platform/win32/types.h"

class GlobalConn;

class ListedClient {
  public:
    virtual ~ListedClient() = default;

    // Connects with the entry's key strings; true when connected. Runs before the entry joins
    // the list, with the pool lock held. errorText (when given) receives the type's text.
    virtual bool Connect(const GlobalConn& entry, BSTR* errorText) = 0;
    // Ends the connection, with the type's log lines, when one is open. Runs with the entry's
    // lock held.
    virtual void Disconnect() = 0;
    // The last holder gave the entry back: what it left on the connection is undone before the
    // entry can serve anyone else. Runs with the entry's lock held.
    virtual void GivenBack() {}
    // Whether an entry of the type with this many current uses is busy.
    virtual bool BusyAt(int32_t currentUses) const = 0;
    // What the pool monitor's text of an entry of the type starts with.
    virtual std::u16string_view MonitorPrefix() const = 0;

  protected:
    ListedClient() = default;
    ListedClient(const ListedClient&) = delete;
    ListedClient& operator=(const ListedClient&) = delete;
};

namespace backend_table {
// The client of a list entry of a Type; null for a Type that no listed connect serves.
std::unique_ptr<ListedClient> MakeListedClient(SHORT type);
}  // namespace backend_table
