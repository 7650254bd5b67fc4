/*
 * Keeps a process-wide, mutex-guarded map of live handles, so a pointer from a caller is looked up
 * by address before anything reads through it. The Handle base constructor and destructor maintain
 * the map, and destruction also detaches a child from its environment. Destroying an environment
 * deletes the children it still holds.
 */
#include "tests/oci_standin/handles.h"

#include <mutex>
#include <unordered_map>

namespace standin {

namespace {

struct LiveHandles {
    std::mutex lock;
    std::unordered_map<const void*, Handle*> handles;
};

LiveHandles& Registry() {
    static LiveHandles registry;
    return registry;
}

}  // namespace

Handle::Handle(ub4 type, Environment* env) : type_(type), env_(env) {
    LiveHandles& live = Registry();
    std::lock_guard<std::mutex> guard(live.lock);
    live.handles.emplace(this, this);
}

Handle::~Handle() {
    {
        LiveHandles& live = Registry();
        std::lock_guard<std::mutex> guard(live.lock);
        live.handles.erase(this);
    }
    if (env_ != nullptr) env_->Forget(this);
}

// The pointer serves only as a map key until it is found, so a freed address yields null. The lock
// ends on return, so callers must keep the handle from being deleted while they use it.
Handle* FindLive(const void* pointer, ub4 type) {
    LiveHandles& live = Registry();
    std::lock_guard<std::mutex> guard(live.lock);
    const auto found = live.handles.find(pointer);
    if (found == live.handles.end() || found->second->type() != type) return nullptr;
    return found->second;
}

size_t LiveHandleCount() {
    LiveHandles& live = Registry();
    std::lock_guard<std::mutex> guard(live.lock);
    return live.handles.size();
}

Environment::Environment(ub4 mode, ub2 charset, ub2 ncharset)
    : Handle(OCI_HTYPE_ENV, nullptr), mode(mode), charset(charset), ncharset(ncharset) {}

// Sessions go before the statements that read through them, so cursors close first.
Environment::~Environment() {
    // Each child's destructor calls Forget, which erases from children_; swapping the set into a
    // local keeps those erasures from invalidating the loops' iterators.
    std::set<Handle*> children;
    children.swap(children_);
    for (Handle* child : children)
        if (child->type() == OCI_HTYPE_STMT) delete child;
    for (Handle* child : children)
        if (child->type() != OCI_HTYPE_STMT) delete child;
}

}  // namespace standin
