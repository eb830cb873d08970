// The application object and its start-up sequence.
#include "shell/corvid_app.h"

#include "res/resource.h"
#include "shell/corvid_dlg.h"

BEGIN_MESSAGE_MAP(CCorvidApp, CWinApp)
ON_COMMAND(ID_HELP, &CWinApp::OnHelp)
END_MESSAGE_MAP()

CCorvidApp::CCorvidApp() = default;

BOOL CCorvidApp::InitInstance()
{
    CWinApp::InitInstance();

    AfxEnableControlContainer();

    // Created for the dialogs' shell services; nothing of it is used directly.
    CShellManager* pShellManager = new CShellManager;

    // Where settings would go; the tool reads and stores none.
    SetRegistryKey(u"应用程序向导生成的本地应用程序");

    CCorvidDlg dlg;
    m_pMainWnd = &dlg;
    dlg.DoModal();

    if (pShellManager != nullptr) delete pShellManager;

    // The dialog has ended: end the program without entering a message loop.
    return FALSE;
}
