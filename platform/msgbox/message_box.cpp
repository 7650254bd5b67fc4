/*
 * Passes message boxes to a replaceable callback and returns its answer. The wide call converts
 * its texts to ANSI and joins the narrow one, so a sink sees one form only. The sink and its
 * context form a pair guarded by one mutex, and are read and replaced together.
 */
#include "platform/msgbox/message_box.h"

#include <cstdio>
#include <mutex>
#include <string>

#include "platform/codepage/codepage.h"

namespace {

int StderrSink(void* /*context*/, HWND /*owner*/, LPCSTR text, LPCSTR caption, UINT /*type*/) {
    // The terminal speaks UTF-8, the caller ANSI.
    std::string line =
        qx::AnsiToUtf8(caption ? caption : "") + " " + qx::AnsiToUtf8(text ? text : "") + "\n";
    std::fwrite(line.data(), 1, line.size(), stderr);
    return IDOK;
}

std::mutex g_sinkMutex;
QxMessageBoxSink g_sink = StderrSink;
void* g_context = nullptr;

}  // namespace

int MessageBoxA(HWND owner, LPCSTR text, LPCSTR caption, UINT type) {
    QxMessageBoxSink sink;
    void* context;
    {
        // The pair is copied under the lock and called after it is released, so a sink may itself
        // show a box or install another sink without deadlock.
        std::lock_guard<std::mutex> lock(g_sinkMutex);
        sink = g_sink;
        context = g_context;
    }
    return sink(context, owner, text, caption, type);
}

int MessageBoxW(HWND owner, LPCWSTR text, LPCWSTR caption, UINT type) {
    // Null texts become empty ones here, whereas MessageBoxA hands a null on to the sink.
    std::string t = qx::WideToAnsi(text ? std::u16string_view(text) : std::u16string_view());
    std::string c = qx::WideToAnsi(caption ? std::u16string_view(caption) : std::u16string_view());
    return MessageBoxA(owner, t.c_str(), c.c_str(), type);
}

void QxSetMessageBoxSink(QxMessageBoxSink sink, void* context, QxMessageBoxSink* previous,
                         void** previousContext) {
    std::lock_guard<std::mutex> lock(g_sinkMutex);
    // The old pair is handed out before it is overwritten, so the caller can restore it later.
    if (previous) *previous = g_sink;
    if (previousContext) *previousContext = g_context;
    g_sink = sink ? sink : StderrSink;
    g_context = sink ? context : nullptr;
}
