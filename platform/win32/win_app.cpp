// The application object, the start of a dialog program on Windows, the message boxes and the
// local message loops.
#include "platform/ui/win_app.h"

#include "platform/core/thread.h"
#include "platform/core/window.h"
#include "platform/win32/native.h"
#include "platform/ui/wnd.h"

#include <atomic>

namespace native = corvid::win32;

namespace {

std::atomic<CWinApp*> g_app{nullptr};

// The first thread that set up the dialog layer: the one that runs the dialogs.
std::atomic<bool> g_platformReady{false};

// AfxMessageBox from any thread: shown by the dialog's thread while the main window exists,
// owned by it and captioned with the application's name; the caller waits for the answer. A
// box that names no icon and has only an OK button shows the exclamation mark.
class MessageBoxes final : public corvid::MessageBoxSink {
public:
    int ShowMessageBox(const CString& text, UINT type) override
    {
        constexpr UINT kTypeMask = 0x0F;
        constexpr UINT kIconMask = 0xF0;
        if ((type & kIconMask) == 0 && (type & kTypeMask) == MB_OK) type |= MB_ICONEXCLAMATION;
        const CString caption = AfxGetAppName();
        CWnd* main = AfxGetMainWnd();
        const native::NativeWindow owner = main ? main->Native() : nullptr;
        int answer = IDOK;
        const bool shown = owner && native::CallOnWindowThread(
                                        owner, [&] { answer = native::ShowMessageBox(owner, text, caption, type); });
        // No main window, or it is gone: the box is shown by the caller, owned by no window.
        if (!shown) answer = native::ShowMessageBox(nullptr, text, caption, type);
        return answer;
    }
};

corvid::MessageBoxSink* DialogMessageBoxSink()
{
    // Never destroyed: a worker may still hold it while the process ends.
    static MessageBoxes* const sink = new MessageBoxes;
    return sink;
}

} // namespace

CWinApp::CWinApp(const char16_t* appName) : m_appName(appName ? appName : u"") { g_app.store(this); }

CWinApp::~CWinApp()
{
    CWinApp* self = this;
    g_app.compare_exchange_strong(self, nullptr);
}

BOOL CWinApp::InitInstance() { return TRUE; }

int CWinApp::Run()
{
    native::RunMessageLoop();
    return ExitInstance();
}

int CWinApp::ExitInstance() { return 0; }

void CWinApp::SetRegistryKey(const CString& key) { m_registryKey = key; }

CWinApp* AfxGetApp() { return g_app.load(); }

CWnd* AfxGetMainWnd()
{
    CWinApp* app = AfxGetApp();
    return app ? app->m_pMainWnd : nullptr;
}

CString AfxGetAppName()
{
    if (CWinApp* app = AfxGetApp(); app && !app->GetAppName().IsEmpty()) return app->GetAppName();
    return native::ExecutableBaseName();
}

void AfxEnableControlContainer() {}

void corvid::InitDialogPlatform(HINSTANCE resources)
{
    if (!g_platformReady.exchange(true)) native::InitProcess();
    AfxSetResourceHandle(resources);
    if (CWinApp* winApp = AfxGetApp(); winApp && winApp->GetAppName().IsEmpty()) {
        winApp->SetAppName(native::ExecutableBaseName());
    }
    SetMessageBoxSink(DialogMessageBoxSink());
}

int corvid::RunApplication(int& /*argc*/, char** /*argv*/, HINSTANCE resources)
{
    InitDialogPlatform(resources);
    int status = 0;
    if (CWinApp* winApp = AfxGetApp()) status = winApp->InitInstance() ? winApp->Run() : winApp->ExitInstance();
    // Boxes raised after this point (a worker still ending) are owned by no window.
    if (CWinApp* winApp = AfxGetApp()) winApp->m_pMainWnd = nullptr;
    return status;
}

void corvid::WaitForWorkerThreadsServingEvents()
{
    WaitServingEvents([] { return corvid::RunningWorkerThreads() == 0; });
}

void corvid::WaitServingEvents(const std::function<bool()>& finished, std::chrono::milliseconds interval)
{
    while (!finished()) native::ServeMessages(interval);
}
