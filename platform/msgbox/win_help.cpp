// WinHelp through the process-wide help sink, with the default that writes one line.
#include "platform/msgbox/win_help.h"

#include <cstdio>
#include <mutex>
#include <string>

#include "platform/codepage/codepage.h"

namespace {

BOOL StderrSink(void* /*context*/, HWND /*window*/, LPCWSTR helpFile, UINT command,
                ULONG_PTR data) {
    // A null helpFile is logged as an empty name, so a call with no file, command 2 and data 0
    // prints "help  command 2 data 0".
    const std::string line = "help " + qx::WideToUtf8(helpFile ? helpFile : u"") + " command " +
                             std::to_string(command) + " data " + std::to_string(data) + "\n";
    std::fwrite(line.data(), 1, line.size(), stderr);
    return TRUE;
}

// Guards g_sink and g_context as a pair; g_sink is never null.
std::mutex g_sinkMutex;
QxHelpSink g_sink = StderrSink;
void* g_context = nullptr;

}  // namespace

BOOL WinHelpW(HWND window, LPCWSTR helpFile, UINT command, ULONG_PTR data) {
    QxHelpSink sink;
    void* context;
    {
        // The sink runs after the lock is released, so it may itself call WinHelpW or
        // QxSetHelpSink.
        std::lock_guard<std::mutex> lock(g_sinkMutex);
        sink = g_sink;
        context = g_context;
    }
    return sink(context, window, helpFile, command, data);
}

BOOL WinHelpA(HWND window, LPCSTR helpFile, UINT command, ULONG_PTR data) {
    if (helpFile == nullptr) return WinHelpW(window, nullptr, command, data);
    // wide dies when this call returns, so a sink that keeps the name must copy it.
    const std::u16string wide = qx::AnsiToWide(helpFile);
    return WinHelpW(window, wide.c_str(), command, data);
}

void QxSetHelpSink(QxHelpSink sink, void* context, QxHelpSink* previous, void** previousContext) {
    std::lock_guard<std::mutex> lock(g_sinkMutex);
    if (previous) *previous = g_sink;
    if (previousContext) *previousContext = g_context;
    // A null sink brings back the default and drops the context passed with it.
    g_sink = sink ? sink : StderrSink;
    g_context = sink ? context : nullptr;
}
