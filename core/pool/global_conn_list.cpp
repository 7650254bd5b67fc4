#include "core/pool/global_conn_list.h"

#include <limits>
#include <vector>

#include "core/module/module.h"
#include "core/pool/crit_sec_lock.h"
#include "core/pool/pool_log.h"
#include "platform/win32/immortal.h"

namespace {

constexpr UINT kIdReused = 34573;
constexpr UINT kIdLimitError = 34574;
constexpr UINT kIdLimitTrace = 34575;
constexpr UINT kIdCreating = 34576;
constexpr UINT kIdCreated = 34577;
constexpr UINT kIdCreateFailed = 34578;
constexpr UINT kIdRemoved = 34579;
constexpr UINT kIdFreed = 34580;

// A line that cannot be written (no memory for its text) must not stop a change of the list
// half-way.
void TraceEntry(UINT id, const GlobalConn& entry) noexcept {
    try {
        pool_log::Trace(0, pool_log::Text(id) + entry.InfoText());
    } catch (...) {
    }
}

}  // namespace

// The head and the links between entries. Every function here runs under the process-wide
// pool lock, or while no other thread can reach the list.
class GlobalConnLinks {
  public:
    // Never destroyed: entries still listed at process exit would otherwise close their
    // connections after the client libraries' own state has gone.
    static GlobalConnRef& Head() {
        static qx::Immortal<GlobalConnRef> head;
        return head.get();
    }
    static GlobalConnRef& Next(GlobalConn& entry) { return entry.next_; }
    // The link that holds the entry (the head or the previous entry's next); null when the
    // entry is not in the list.
    static GlobalConnRef* LinkTo(const GlobalConn* entry) {
        for (GlobalConnRef* link = &Head(); *link; link = &Next(**link))
            if (link->get() == entry) return link;
        return nullptr;
    }
};

namespace {

using Links = GlobalConnLinks;

GlobalConnRef Acquire(SHORT type, BSTR server, BSTR database, BSTR connectionString, BSTR user,
                      BSTR password, int* isNew, BSTR* errorText) {
    CritSecLock poolLock(&Config().poolLock);
    if (isNew != nullptr) *isNew = 0;
    int32_t count = 0;
    GlobalConnRef* link = &Links::Head();
    for (; *link; link = &Links::Next(**link)) {
        ++count;
        GlobalConn& entry = **link;
        if (!entry.Matches(type, server, database, connectionString, user, password)) continue;
        CritSecLock entryLock(entry.Lock());
        if (entry.Counters().busy) continue;
        entry.CountUse();
        TraceEntry(kIdReused, entry);  // nothing may throw once the use is counted
        return *link;
    }
    // Only this path adds entries, so the count never passes connection_max; a negative one
    // sets no limit and 0 allows no entry.
    if (count == Config().connection_max) {
        pool_log::SetOut(errorText, pool_log::Text(kIdLimitError));
        pool_log::Trace(0, pool_log::Text(kIdLimitTrace));
        return nullptr;
    }
    pool_log::Trace(0, pool_log::Text(kIdCreating));
    auto entry =
        std::make_shared<GlobalConn>(type, server, database, connectionString, user, password);
    if (entry->Connect(errorText) == 0) {
        entry.reset();
        pool_log::Trace(0, pool_log::Text(kIdCreateFailed));
        return nullptr;
    }
    *link = entry;  // the tail, or the head of an empty list
    if (isNew != nullptr) *isNew = 1;
    TraceEntry(kIdCreated, *entry);
    return entry;
}

}  // namespace

GlobalConnRef GlobalConnList_Acquire(SHORT type, BSTR server, BSTR database, BSTR connectionString,
                                     BSTR user, BSTR password, int* isNew, BSTR* errorText) {
    try {
        return Acquire(type, server, database, connectionString, user, password, isNew, errorText);
    } catch (...) {
        return nullptr;  // out of memory before the entry joined the list: nothing changed
    }
}

void GlobalConnList_Release(GlobalConn* entry) {
    if (entry != nullptr) entry->GiveBackUse();
}

void GlobalConnList_Remove(GlobalConn* entry) {
    CritSecLock poolLock(&Config().poolLock);
    GlobalConnRef* link = Links::LinkTo(entry);
    if (link == nullptr) return;
    GlobalConnRef removed = std::move(*link);
    *link = std::move(Links::Next(*removed));
    removed->Retire();
    TraceEntry(kIdRemoved, *removed);
}

void GlobalConnList_FreeAll(GlobalConn* entry) {
    if (entry == nullptr) return;
    CritSecLock poolLock(&Config().poolLock);
    GlobalConnRef* link = Links::LinkTo(entry);
    if (link == nullptr) return;
    std::vector<GlobalConnRef> freed;
    try {
        size_t count = 0;
        for (GlobalConnRef* at = link; *at; at = &Links::Next(**at))
            ++count;
        freed.reserve(count);
    } catch (...) {
        return;  // no memory to hold them: the list stays as it was
    }
    for (GlobalConnRef cut = std::move(*link); cut;) {
        GlobalConnRef next = std::move(Links::Next(*cut));
        freed.push_back(std::move(cut));
        cut = std::move(next);
    }
    for (auto it = freed.rbegin(); it != freed.rend(); ++it) {
        (*it)->Retire();
        TraceEntry(kIdFreed, **it);
    }
}

SHORT GlobalConnList_Count() {
    CritSecLock poolLock(&Config().poolLock);
    SHORT count = 0;
    for (GlobalConnRef* at = &Links::Head(); *at && count < std::numeric_limits<SHORT>::max();
         at = &Links::Next(**at))
        ++count;
    return count;
}

GlobalConn* GlobalConnList_Head() {
    return Links::Head().get();
}

bool GlobalConnList_IsEmpty() {
    return Links::Head() == nullptr;
}

void GlobalConnList_ResetHead() {
    // Link by link, so that a long list is not let go of by recursion.
    GlobalConnRef rest = std::move(Links::Head());
    while (rest) {
        GlobalConnRef next = std::move(Links::Next(*rest));
        rest = std::move(next);
    }
}

GlobalConnRef GlobalConnList_At(SHORT index) {
    CritSecLock poolLock(&Config().poolLock);
    if (index < 0) return nullptr;
    GlobalConnRef* link = &Links::Head();
    for (SHORT i = 0; *link && i < index; ++i)
        link = &Links::Next(**link);
    return *link;
}
