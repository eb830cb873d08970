// The recorder and the way the tests start the worker.
#include "recorder.h"

#include "platform/core/thread.h"
#include "platform/core/utf.h"
#include "res/resource.h"
#include "shell/unpack_worker.h"

#include <chrono>
#include <stdexcept>

namespace corvid::test {

void Recorder::Record(std::string event)
{
    events.push_back(event);
    // The event is stored first, so the callback finds it in `events`. It runs inside the worker's
    // call, so a stop flag it sets is in place before the worker goes on.
    if (onEvent) onEvent(event);
}

LRESULT Recorder::SendMessage(UINT message, WPARAM wParam, LPARAM lParam)
{
    // A WM_UNPACK_STATE with a nonzero parameter falls to the generic line, so an exact comparison
    // of the events catches it.
    if (message == WM_UNPACK_STATE && wParam == 0 && lParam == 0) {
        Record("busy " + std::to_string(g_bUnpacking.load()));
    } else {
        Record("message " + std::to_string(message));
    }
    return 0;
}

void Recorder::SetItemText(int controlId, const CString& text)
{
    Record((controlId == IDC_STATUS ? "status " : "text " + std::to_string(controlId) + " ") + Utf16ToUtf8Lossy(text));
}

void Recorder::EntryFailed(const CString& path, const CString& reason)
{
    std::string line = Utf16ToUtf8Lossy(path) + ": " + Utf16ToUtf8Lossy(reason);
    failures.push_back(line);
    Record("failed " + line);
}

int Recorder::ShowMessageBox(const CString& text, UINT /*type*/)
{
    // Sampled during the call, since the state after the run would not tell whether the file was
    // closed before the box.
    pakOpenAtBox = g_pakIn.IsOpen();
    Record("box " + Utf16ToUtf8Lossy(text));
    return IDOK;
}

namespace {

bool Prepare(const std::filesystem::path& pak, const std::filesystem::path& outDir, Recorder& recorder)
{
    g_strPakPath = CString(*Utf8ToUtf16(pak.string()));
    // Failing here leaves both sinks untouched, which is why the callers return without Restore.
    if (!g_pakIn.Open(g_strPakPath, CFile::modeRead)) return false;
    g_strOutDir = CString(*Utf8ToUtf16(outDir.string())) + u'\\';
    g_hMainDlg = &recorder;
    SetMessageBoxSink(&recorder);
    return true;
}

void Restore()
{
    g_hMainDlg = nullptr;
    SetMessageBoxSink(nullptr);
}

} // namespace

bool RunWorker(const std::filesystem::path& pak, const std::filesystem::path& outDir, Recorder& recorder)
{
    if (!Prepare(pak, outDir, recorder)) return false;
    const UINT result = UnpackThreadProc(nullptr);
    // Restore comes before the throw, so the globals do not keep pointing at the caller's
    // recorder.
    Restore();
    if (result != 0) throw std::runtime_error("UnpackThreadProc returned non-zero");
    return true;
}

bool RunWorkerOnThread(const std::filesystem::path& pak, const std::filesystem::path& outDir, Recorder& recorder)
{
    if (!Prepare(pak, outDir, recorder)) return false;
    if (!AfxBeginThread(UnpackThreadProc, nullptr)) throw std::runtime_error("no thread");
    // The worker reports through the sinks from its own thread, so the wait has to come before
    // Restore clears them.
    const bool finished = WaitForWorkerThreads(std::chrono::seconds(60));
    Restore();
    if (!finished) throw std::runtime_error("worker did not finish");
    return true;
}

} // namespace corvid::test
