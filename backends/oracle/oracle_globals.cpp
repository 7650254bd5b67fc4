/*
 * Keeps one client library and one shared handle set for the process behind a single mutex.
 * Callers get shared_ptr copies, so a library or set swapped out here lives on until its last
 * holder drops it. The library has to be loaded before a shared set can be made for a connect.
 */
#include "backends/oracle/oracle_globals.h"

#include <mutex>

#include "core/pool/pool_log.h"
#include "platform/win32/immortal.h"

namespace {

// Never destroyed: at process exit no handle is freed into a library that may be gone.
struct RawOciState {
    std::mutex lock;
    std::shared_ptr<RawOciLibrary> library;
    std::shared_ptr<OciHandleSet> shared;
};

RawOciState& State() {
    static qx::Immortal<RawOciState> state;
    return state.get();
}

}  // namespace

void ResetOracleGlobals() {
    // Declared before the guard, so the old references drop after the mutex is released, the
    // handle set ahead of the library.
    std::shared_ptr<RawOciLibrary> library;
    std::shared_ptr<OciHandleSet> shared;
    RawOciState& state = State();
    std::lock_guard<std::mutex> guard(state.lock);
    library.swap(state.library);
    shared.swap(state.shared);
}

int LoadOracleLibrarys() {
    RawOciState& state = State();
    {
        std::lock_guard<std::mutex> guard(state.lock);
        if (state.library != nullptr) return 1;
    }
    // Loads without the mutex held; if two threads get here together, the first to store wins and
    // the other's copy is dropped.
    std::shared_ptr<RawOciLibrary> loaded = RawOciLibrary::Load();
    if (loaded == nullptr) return 0;
    std::lock_guard<std::mutex> guard(state.lock);
    if (state.library == nullptr) state.library = std::move(loaded);
    return 1;
}

void UnloadOracleLibrarys() {
    std::shared_ptr<RawOciLibrary> library;
    std::shared_ptr<OciHandleSet> shared;
    {
        RawOciState& state = State();
        std::lock_guard<std::mutex> guard(state.lock);
        if (state.library == nullptr) return;
        library.swap(state.library);
        shared.swap(state.shared);
    }
    pool_log::Warning(u"unload librarys of ORACLE ...");
    shared.reset();
    library.reset();
}

void cleanup_oracle() {
    pool_log::Warning(u"cleanup_oracle!");
    // Free runs outside the mutex, and the set stays published.
    if (const std::shared_ptr<OciHandleSet> shared = SharedOciHandles()) shared->Free(true);
}

std::shared_ptr<RawOciLibrary> OracleLibrary() {
    RawOciState& state = State();
    std::lock_guard<std::mutex> guard(state.lock);
    return state.library;
}

std::shared_ptr<OciHandleSet> SharedOciHandles() {
    RawOciState& state = State();
    std::lock_guard<std::mutex> guard(state.lock);
    return state.shared;
}

std::shared_ptr<OciHandleSet> SharedOciHandlesForConnect() {
    RawOciState& state = State();
    std::lock_guard<std::mutex> guard(state.lock);
    if (state.library == nullptr) return nullptr;
    // Test and creation share one lock, so concurrent connects get the same set.
    if (state.shared == nullptr) state.shared = std::make_shared<OciHandleSet>(state.library);
    return state.shared;
}

void PublishOciHandles(std::shared_ptr<OciHandleSet> handles) {
    RawOciState& state = State();
    std::lock_guard<std::mutex> guard(state.lock);
    // The previous set leaves in the parameter and is released after the guard; null clears the
    // share.
    state.shared.swap(handles);
}
