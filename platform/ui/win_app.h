// CWinApp and the start of a dialog program: the one application object, its main window, its
// name, and the run that sets up the dialog layer (on Linux: creates the toolkit first) and calls
// InitInstance.
#pragma once

#include <chrono>
#include <functional>
#include <memory>

#include "platform/core/cstring.h"
#include "platform/ui/message_map.h"
#include "platform/ui/resource_module.h"

class CDialogEx;
class CWnd;
class QApplication;

class CWinApp : public CCmdTarget {
public:
    // Registers the one application object. Without a name the application is named after
    // the executable's file name without its extension (set when the program starts).
    explicit CWinApp(const char16_t* appName = nullptr);
    ~CWinApp() override;

    virtual BOOL InitInstance();
    // Runs the message loop (Qt's event loop); only reached when InitInstance returns TRUE.
    virtual int Run();
    virtual int ExitInstance();

    // The tool ships no help file: the Help command does nothing.
    void OnHelp() {}

    CString GetAppName() const { return m_appName; }
    void SetAppName(const CString& name) { m_appName = name; }

    CWnd* m_pMainWnd = nullptr;

protected:
    // The settings root. Nothing is read or stored there; under Qt it becomes the organisation
    // name.
    void SetRegistryKey(const CString& key);

private:
    CString m_appName;
    CString m_registryKey;
};

// The application object, or null when the program has none (a test, for instance).
CWinApp* AfxGetApp();
// The application's main window, or null.
CWnd* AfxGetMainWnd();
// The application's name: the caption of its message boxes.
CString AfxGetAppName();

// The control container hosts the hyperlink controls; ours (SysLink on Windows) needs no
// setting up.
void AfxEnableControlContainer();

// The shell's services for the dialogs; nothing needs setting up here.
class CShellManager {
public:
    CShellManager() = default;
};

namespace corvid {

#if defined(_WIN32)
// Sets up the dialog layer: COM and the common controls, the resources, the application's name
// and the dialog message boxes. Call once, on the thread that runs the dialogs.
void InitDialogPlatform(HINSTANCE resources);
#else
// Sets up the dialog layer in an application that already exists: Qt's Simplified Chinese
// translation, the application's name and version, and the dialog message boxes. Returns
// whether the translation was found. Call once, on the thread that runs the dialogs.
bool InitDialogPlatform(QApplication& app, HINSTANCE resources);
#endif

// The whole life of a dialog program: creates the toolkit (Qt), sets up the dialog layer with
// `resources`, calls the application object's InitInstance and, when it returns TRUE, its Run.
// Returns the process's exit status. (On Windows the arguments are not read.)
int RunApplication(int& argc, char** argv, HINSTANCE resources);

// Waits until no worker thread runs, serving the dialog's thread meanwhile (a worker may be
// waiting for it: a status text, its completion message), never in a plain join.
void WaitForWorkerThreadsServingEvents();

// Runs a local event loop on the dialog's thread until `finished()` returns true; it is asked
// at once and then at least every `interval`. Input, painting and the workers' calls are served
// meanwhile.
void WaitServingEvents(const std::function<bool()>& finished,
                       std::chrono::milliseconds interval = std::chrono::milliseconds(5));

#if !defined(_WIN32)
// The picture tool of the dialogs: `PROGRAM OUT.png` renders the dialog that `makeDialog`
// creates by itself; `PROGRAM --screen OUT.png` grabs the whole screen of the display.
// `PROGRAM --press ID [--set ID TEXT]... [--after MS] OUT.png` runs the dialog on the display,
// sets the controls' texts, presses button ID and, MS milliseconds later (default 3000), takes
// the dialog's window from the screen as the display shows it (so a window that stopped painting
// shows as such); it then closes the dialog and answers every message box with its default
// button. Returns the process's exit status.
int RunScreenshotTool(int argc, char** argv, HINSTANCE resources,
                      const std::function<std::unique_ptr<CDialogEx>()>& makeDialog);
#endif

} // namespace corvid
