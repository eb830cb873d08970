// A recorder in the dialog's place: it takes every call the worker makes through the window seam
// and every message box, in order, as readable lines.
#pragma once

#include "platform/core/window.h"

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

namespace corvid::test {

// Events, in the order they came:
//   "busy 1" / "busy 0"   WM_UNPACK_STATE, with the value of g_bUnpacking at that moment
//   "status TEXT"         SetDlgItemTextW on IDC_STATUS
//   "box TEXT"            a message box (the data file must already be closed then)
//   "failed PATH: REASON" an entry reported as failed
class Recorder : public WindowSink, public MessageBoxSink {
public:
    LRESULT SendMessage(UINT message, WPARAM wParam, LPARAM lParam) override;
    void SetItemText(int controlId, const CString& text) override;
    void EntryFailed(const CString& path, const CString& reason) override;
    int ShowMessageBox(const CString& text, UINT type) override;

    std::vector<std::string> events;
    std::vector<std::string> failures; // "PATH: REASON"
    bool pakOpenAtBox = false;
    // Called after each event is recorded (for instance to ask the worker to stop).
    std::function<void(const std::string&)> onEvent;

private:
    void Record(std::string event);
};

// Runs the worker on `pak` into `outDir` as the Unpack command starts it (data file opened, the
// output folder followed by "\"), on this thread, with `recorder` as the window and message-box
// sink. Returns false when the data file could not be opened.
bool RunWorker(const std::filesystem::path& pak, const std::filesystem::path& outDir, Recorder& recorder);

// Starts the worker through AfxBeginThread instead and waits for it.
bool RunWorkerOnThread(const std::filesystem::path& pak, const std::filesystem::path& outDir, Recorder& recorder);

} // namespace corvid::test
