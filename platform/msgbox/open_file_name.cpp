// GetOpenFileNameW: the sink chooses, the layer keeps the record's rules (default extension,
// offsets, nMaxFile); the default sink cancels with one line.
#include "platform/msgbox/open_file_name.h"

#include <algorithm>
#include <cstdio>
#include <mutex>

#include "platform/codepage/codepage.h"

namespace {

// FALSE means cancelled, so the chosen path is left alone.
BOOL StderrSink(void* /*context*/, const OPENFILENAMEW* record, std::u16string* /*chosen*/) {
    const std::u16string title = record->lpstrTitle != nullptr ? record->lpstrTitle : u"open file";
    const std::string line = qx::WideToUtf8(title) + ": no file dialog here; cancelled\n";
    std::fwrite(line.data(), 1, line.size(), stderr);
    return FALSE;
}

std::mutex g_sinkMutex;
QxOpenFileSink g_sink = StderrSink;
void* g_context = nullptr;
// Kept per thread, so one thread's dialog does not change the code another thread reads.
thread_local DWORD t_lastError = 0;

BOOL Fail(DWORD code) {
    t_lastError = code;
    return FALSE;
}

bool IsSeparator(char16_t c) {
    return c == u'\\' || c == u'/';
}

// Where the file name starts, and where its extension does (the terminator when it has none).
void Offsets(std::u16string_view path, WORD* nameAt, WORD* extensionAt) {
    // Searching backwards, base() gives the position just after the last separator, or the start
    // when there is none.
    const auto nameStart = std::find_if(path.rbegin(), path.rend(), IsSeparator).base();
    const auto name = static_cast<size_t>(nameStart - path.begin());
    // A dot counts only inside the file name. "C:\a\b.txt" gives name 5 and extension 7; in
    // "C:\dir.v1\read" the dot at 6 lies before the name at 10, so the extension offset is the
    // length, 14.
    const size_t dot = path.rfind(u'.');
    *nameAt = static_cast<WORD>(name);
    *extensionAt =
        static_cast<WORD>(dot != std::u16string_view::npos && dot >= name ? dot + 1 : path.size());
}

}  // namespace

BOOL GetOpenFileNameW(LPOPENFILENAMEW record) {
    if (record == nullptr || (record->lStructSize != sizeof(OPENFILENAMEW) &&
                              record->lStructSize != OPENFILENAME_SIZE_VERSION_400W))
        return Fail(CDERR_STRUCTSIZE);
    // A size of at least 1 is also what lets the too-small path below store its terminator.
    if (record->lpstrFile == nullptr || record->nMaxFile == 0) return Fail(CDERR_INITIALIZATION);
    QxOpenFileSink sink;
    void* context;
    {
        // Copied under the lock but called outside it, so the sink may take its time or change the
        // installed sink.
        std::lock_guard<std::mutex> lock(g_sinkMutex);
        sink = g_sink;
        context = g_context;
    }
    std::u16string chosen;
    // Code 0 marks a cancel, which lets CommDlgExtendedError tell it from a real failure.
    if (!sink(context, record, &chosen)) return Fail(0);
    WORD nameAt = 0;
    WORD extensionAt = 0;
    Offsets(chosen, &nameAt, &extensionAt);
    // A name typed without an extension takes the default one.
    if (extensionAt == chosen.size() && record->lpstrDefExt != nullptr &&
        *record->lpstrDefExt != 0 && nameAt < chosen.size()) {
        // "C:\a\b" with default "txt" becomes "C:\a\b.txt", and the extension offset moves from 6
        // to 7, hence the second Offsets call. A path ending in a separator has no name and is not
        // extended.
        chosen.append(u".").append(record->lpstrDefExt);
        Offsets(chosen, &nameAt, &extensionAt);
    }
    // The terminator needs room too: a path of 10 characters requires nMaxFile 11. The check
    // follows the default extension, since that adds to the length.
    if (chosen.size() + 1 > record->nMaxFile) {
        record->lpstrFile[0] = 0;
        return Fail(FNERR_BUFFERTOOSMALL);
    }
    std::copy(chosen.c_str(), chosen.c_str() + chosen.size() + 1, record->lpstrFile);
    record->nFileOffset = nameAt;
    record->nFileExtension = extensionAt;
    t_lastError = 0;
    return TRUE;
}

DWORD CommDlgExtendedError(void) {
    return t_lastError;
}

void QxSetOpenFileSink(QxOpenFileSink sink, void* context, QxOpenFileSink* previous,
                       void** previousContext) {
    // The old pair is read and the new one stored under one lock, so no call sees a sink with
    // another's context.
    std::lock_guard<std::mutex> lock(g_sinkMutex);
    if (previous) *previous = g_sink;
    if (previousContext) *previousContext = g_context;
    g_sink = sink ? sink : StderrSink;
    g_context = sink ? context : nullptr;
}

BOOL QxReplaceDefaultOpenFileSink(QxOpenFileSink sink, void* context) {
    std::lock_guard<std::mutex> lock(g_sinkMutex);
    // Installs only while the default is still in place, so a sink chosen earlier is kept. Test
    // and store share the lock, which stops another thread from installing one in between.
    if (sink == nullptr || g_sink != StderrSink) return FALSE;
    g_sink = sink;
    g_context = context;
    return TRUE;
}
