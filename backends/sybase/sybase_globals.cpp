#include "backends/sybase/sybase_globals.h"

#include <mutex>
#include <utility>
#include <vector>

#include "backends/sybase/sybase_context.h"
#include "platform/win32/immortal.h"

namespace {

// Contexts once shared and replaced by a pooled connection's own; read and changed under the
// process-wide pool lock, as the shared context is.
std::vector<CS_CONTEXT*>& ReplacedContexts() {
    static qx::Immortal<std::vector<CS_CONTEXT*>> contexts;
    return contexts.get();
}

// Message handlers run on whichever thread is inside a library call.
std::mutex& LastMessageMutex() {
    static qx::Immortal<std::mutex> mutex;
    return mutex.get();
}

SybaseMessage& LastMessage() {
    static qx::Immortal<SybaseMessage> message;
    return message.get();
}

}  // namespace

SybaseFunctionTable& SybaseFunctions() {
    static SybaseFunctionTable table;
    return table;
}

SybaseModules& SybaseLibraryModules() {
    static SybaseModules modules;
    return modules;
}

CS_CONTEXT*& SybaseSharedContext() {
    static CS_CONTEXT* context = nullptr;
    return context;
}

void PublishSybaseContext(CS_CONTEXT* context) {
    CS_CONTEXT*& shared = SybaseSharedContext();
    if (shared == context) return;
    if (shared != nullptr) ReplacedContexts().push_back(shared);
    shared = context;
}

void EndReplacedSybaseContexts() {
    std::vector<CS_CONTEXT*> replaced = std::exchange(ReplacedContexts(), {});
    for (CS_CONTEXT* context : replaced)
        EndSybaseContext(context);
}

SybaseMessage SybaseLastMessage() {
    std::lock_guard<std::mutex> lock(LastMessageMutex());
    return LastMessage();
}

void KeepSybaseLastMessage(int32_t number, std::u16string text) {
    std::lock_guard<std::mutex> lock(LastMessageMutex());
    LastMessage().number = number;
    LastMessage().text = std::move(text);
}

void ClearSybaseLastMessage() {
    std::lock_guard<std::mutex> lock(LastMessageMutex());
    LastMessage().number = 0;
    LastMessage().text.clear();
}
