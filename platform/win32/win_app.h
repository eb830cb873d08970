// CWinApp and the start of a dialog program on Windows: the one application object, its main
// window, its name, and the run that sets up the dialog layer and calls InitInstance.
#pragma once

#include <chrono>
#include <functional>

#include "platform/core/cstring.h"
#include "platform/ui/message_map.h"
#include "platform/ui/resource_module.h"

class CWnd;

class CWinApp : public CCmdTarget {
public:
    // Registers the one application object. Without a name the application is named after
    // the executable's file name without its extension (set when the program starts).
    explicit CWinApp(const char16_t* appName = nullptr);
    ~CWinApp() override;

    virtual BOOL InitInstance();
    // Runs the message loop; only reached when InitInstance returns TRUE.
    virtual int Run();
    virtual int ExitInstance();

    // The tool ships no help file: the Help command does nothing.
    void OnHelp() {}

    CString GetAppName() const { return m_appName; }
    void SetAppName(const CString& name) { m_appName = name; }

    CWnd* m_pMainWnd = nullptr;

protected:
    // The settings root. Nothing is read or stored there.
    void SetRegistryKey(const CString& key) { m_registryKey = key; }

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

// The control container hosts the hyperlink controls; ours (SysLink) needs no setting up.
void AfxEnableControlContainer();

// The shell's services for the dialogs; nothing needs setting up here.
class CShellManager {
public:
    CShellManager() = default;
};

namespace corvid {

// Sets up the dialog layer: COM and the common controls, the resources, the application's name
// and the dialog message boxes. Call once, on the thread that runs the dialogs.
void InitDialogPlatform(HINSTANCE resources);

// The whole life of a dialog program: sets up the dialog layer with `resources`, calls the
// application object's InitInstance and, when it returns TRUE, its Run. Returns the process's
// exit status. The arguments are not read.
int RunApplication(int& argc, char** argv, HINSTANCE resources);

// Waits until no worker thread runs, serving the dialog's thread meanwhile (a worker may be
// waiting for it: a status text, its completion message), never in a plain join.
void WaitForWorkerThreadsServingEvents();

// Runs a local message loop on the dialog's thread until `finished()` returns true; it is asked
// at once and then at least every `interval`. Input, painting and the workers' calls are served
// meanwhile.
void WaitServingEvents(const std::function<bool()>& finished,
                       std::chrono::milliseconds interval = std::chrono::milliseconds(5));

} // namespace corvid
