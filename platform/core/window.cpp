// The window seam: messages to a sink, message boxes to the process's message-box sink.
#include "platform/core/window.h"

#include "platform/core/utf.h"

#include <atomic>
#include <cstdio>
#include <string>

namespace {

std::atomic<corvid::MessageBoxSink*> g_messageBoxSink{nullptr};

} // namespace

corvid::MessageBoxSink* corvid::SetMessageBoxSink(MessageBoxSink* sink) { return g_messageBoxSink.exchange(sink); }

LRESULT SendMessageW(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    return window ? window->SendMessage(message, wParam, lParam) : 0;
}

BOOL SetDlgItemTextW(HWND window, int controlId, const CString& text)
{
    if (!window) return FALSE;
    window->SetItemText(controlId, text);
    return TRUE;
}

int AfxMessageBox(const CString& text, UINT type, UINT /*helpId*/)
{
    if (corvid::MessageBoxSink* sink = g_messageBoxSink.load()) return sink->ShowMessageBox(text, type);
    // One write per box so that boxes from several threads do not interleave.
    const std::string line = corvid::Utf16ToUtf8Lossy(text) + "\n";
    std::fwrite(line.data(), 1, line.size(), stderr);
    std::fflush(stderr);
    return IDOK;
}
