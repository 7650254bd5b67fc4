// Stands in for the component when the Sybase loader is tested: it carries the loader (the
// component's static build, attached as the shared module would be) and links no client
// library, so the search path, the registry and what the system holds decide what is found.
// Arguments: "key" makes HKEY_LOCAL_MACHINE\SOFTWARE\SYBASE\Setup, "folder=PATH" gives it its
// "SYBASE" value. It loads twice and unloads, printing one "key=value" line each (texts hex).
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "backends/sybase/sybase_globals.h"
#include "platform/msgbox/message_box.h"
#include "tests/support/attached_component.h"
#include "tests/support/loader_probe.h"
#include "tests/sybase/sybase_setup_key.h"

namespace {

struct Boxes {
    int count = 0;
    std::string text, caption;
    UINT type = 0;
};

int RecordBox(void* context, HWND, LPCSTR text, LPCSTR caption, UINT type) {
    auto* boxes = static_cast<Boxes*>(context);
    ++boxes->count;
    boxes->text = text ? text : "";
    boxes->caption = caption ? caption : "";
    boxes->type = type;
    return IDOK;
}

// Every mapped file of a client library, joined by ":".
std::string Mapped() {
    std::string joined;
    for (const char* name : {"libct.so", "libcs.so"})
        for (const std::string& path : qxtest::MappedFiles(name))
            joined += (joined.empty() ? "" : ":") + path;
    return joined;
}

}  // namespace

int main(int argc, char** argv) {
    qxtest::AttachedComponent component(false);
    bool key = false;
    std::string folder;
    bool hasFolder = false;
    for (int i = 1; i < argc; ++i) {
        const std::string argument = argv[i];
        if (argument == "key") key = true;
        if (argument.rfind("folder=", 0) == 0) hasFolder = true, folder = argument.substr(7);
    }
    if (key) qxtest::CreateSybaseSetupKey(hasFolder ? &folder : nullptr);
    component.Attach();
    Boxes boxes;
    QxSetMessageBoxSink(&RecordBox, &boxes, nullptr, nullptr);

    const int loaded = LoadSybaseLibrarys();
    std::printf("loaded=%d\nboxes=%d\nbox=%s\ncaption=%s\ntype=%u\n", loaded, boxes.count,
                qxtest::Hex(boxes.text).c_str(), boxes.caption.c_str(), boxes.type);
    if (loaded == 1) {
        const SybaseModules& modules = SybaseLibraryModules();
        std::printf("cs=%s\nct=%s\n", qx::ModuleFileName(modules.cs).c_str(),
                    qx::ModuleFileName(modules.ct).c_str());
        // The table holds 31 pointers and nothing else: count those that are set.
        const SybaseFunctionTable& table = SybaseFunctions();
        static_assert(sizeof table == 31 * sizeof(uintptr_t));
        uintptr_t slots[31];
        std::memcpy(slots, &table, sizeof slots);
        int set = 0;
        for (uintptr_t slot : slots)
            set += slot != 0;
        std::printf("resolved=%d\nkeydata=%d\n", set, table.ct_keydata != nullptr);
    }
    std::printf("mapped=%s\n", Mapped().c_str());
    const int second = LoadSybaseLibrarys();
    std::printf("second=%d\nboxes_after_second=%d\n", second, boxes.count);
    UnloadSybaseLibrarys();
    std::printf("mapped_after_unload=%s\n", Mapped().c_str());
    return 0;
}
