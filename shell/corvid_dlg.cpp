// The main dialog: start-up, painting, the busy state of the Unpack button, the two browse
// commands, and ending the dialog without cutting a running unpack short.
#include "shell/corvid_dlg.h"

#include "pack/folder_walker.h"
#include "platform/core/thread.h"
#include "platform/qt/file_dialog.h"
#include "platform/qt/win_app.h"
#include "res/resource.h"
#include "res/strings.h"
#include "unpack/unpack_worker.h"

#include <array>

CCorvidDlg::CCorvidDlg(CWnd* pParent) : CDialogEx(IDD_MAIN_DIALOG, pParent)
{
    m_hIcon = LoadIconW(AfxGetResourceHandle(), IDI_APP_ICON);
}

BEGIN_MESSAGE_MAP(CCorvidDlg, CDialogEx)
ON_WM_PAINT()
ON_WM_QUERYDRAGICON()
ON_BN_CLICKED(IDC_UNPACK, &CCorvidDlg::OnUnpack)
ON_BN_CLICKED(IDC_BROWSE_DIR, &CCorvidDlg::OnBrowseFolder)
ON_BN_CLICKED(IDC_PACK, &CCorvidDlg::OnPack)
ON_BN_CLICKED(IDC_BROWSE_FILE, &CCorvidDlg::OnBrowseFile)
ON_MESSAGE(WM_UNPACK_STATE, &CCorvidDlg::OnUnpackState)
END_MESSAGE_MAP()

BOOL CCorvidDlg::OnInitDialog()
{
    CDialogEx::OnInitDialog();
    m_unpackSettingUp = false;
    m_packRunning = false;
    m_unpackWorkerActive = false;
    m_closeResult = 0;

    SetIcon(m_hIcon, TRUE);
    SetIcon(m_hIcon, FALSE);

    g_hMainDlg = GetSafeHwnd();
    SetDlgItemTextW(IDC_STATUS, corvid::text::kGreeting);

    return TRUE; // the first tab stop, the Unpack button, gets the focus
}

void CCorvidDlg::OnPaint()
{
    // Drawn only where the toolkit paints a minimised window at all; most window systems show
    // the window icon for it themselves.
    if (IsIconic()) {
        CPaintDC dc(this);
        SendMessage(WM_ICONERASEBKGND, reinterpret_cast<WPARAM>(dc.GetSafeHdc()), 0);

        const int cxIcon = GetSystemMetrics(SM_CXICON);
        const int cyIcon = GetSystemMetrics(SM_CYICON);
        CRect rect;
        GetClientRect(&rect);
        const int x = (rect.Width() - cxIcon + 1) / 2;
        const int y = (rect.Height() - cyIcon + 1) / 2;

        dc.DrawIcon(x, y, m_hIcon);
    } else {
        CDialogEx::OnPaint();
    }
}

HCURSOR CCorvidDlg::OnQueryDragIcon() { return static_cast<HCURSOR>(m_hIcon); }

LRESULT CCorvidDlg::OnUnpackState(WPARAM /*wParam*/, LPARAM /*lParam*/)
{
    // The state is the flag as it is now; the message only says that it changed.
    const bool idle = g_bUnpacking == 0;
    // A pack under way keeps the button disabled; OnPack gives it back.
    if (CWnd* unpack = GetDlgItem(IDC_UNPACK)) unpack->EnableWindow(idle && !m_packRunning);
    // The worker's last busy message: what is left of it (the final status text, its return)
    // is waited for by the next Unpack command.
    if (idle) m_unpackWorkerActive = false;
    return 0;
}

void CCorvidDlg::OnOK() { EndAfterUnpack(IDOK); }

void CCorvidDlg::OnCancel() { EndAfterUnpack(IDCANCEL); }

void CCorvidDlg::EndAfterUnpack(int result)
{
    if (m_closeResult != 0) return; // already on its way out
    m_closeResult = result;
    // A pack is asked to stop; it leaves the old archive as it was and nothing of its own, and
    // its handler, still waiting for it, carries out the close.
    if (m_packRunning) {
        g_bStopPack = true;
        return;
    }
    // The Unpack command is still asking for its folder: it sees the close when the browser
    // returns, starts nothing and ends the dialog then.
    if (m_unpackSettingUp) return;
    // What a stopped worker has written stays; the completion message tells the user so.
    WaitForUnpackWorker(true);
    CDialogEx::EndDialog(result);
}

void CCorvidDlg::WaitForUnpackWorker(bool askToStop)
{
    if (corvid::RunningWorkerThreads() == 0) return;
    if (askToStop) g_bStopUnpack = true;
    // The worker may be waiting for this thread (a status text, its completion message): it is
    // waited for in an event loop that keeps serving it, never in a plain join.
    corvid::WaitForWorkerThreadsServingEvents();
}

std::optional<CString> CCorvidDlg::BrowseForFolder()
{
    // Paths here may be longer than the shell's classic limit, so the buffer is sized for the
    // file system's own.
    std::array<char16_t, 4096> szPath{};
    std::array<char16_t, MAX_PATH> szDisplayName{};
    CString path;

    BROWSEINFOW bi{};
    bi.hwndOwner = nullptr; // not owned: the dialog stays usable while the browser is open
    bi.pidlRoot = nullptr;
    bi.pszDisplayName = szDisplayName.data();
    bi.lpszTitle = corvid::text::kChooseOutputFolder;
    bi.ulFlags = BIF_EDITBOX;
    bi.lpfn = nullptr;

    const LPITEMIDLIST pidl = SHBrowseForFolderW(&bi);
    if (pidl != nullptr && SHGetPathFromIDListEx(pidl, szPath.data(), static_cast<DWORD>(szPath.size()), 0)) {
        path = szPath.data();
    }

    IMalloc* pMalloc = nullptr;
    if (FAILED(SHGetMalloc(&pMalloc))) return std::nullopt;
    pMalloc->Free(pidl);
    pMalloc->Release();
    return path;
}

void CCorvidDlg::OnBrowseFolder()
{
    // A cancelled browser empties the edit; an allocator that could not be had leaves it.
    if (const std::optional<CString> path = BrowseForFolder()) SetDlgItemTextW(IDC_MEDIA_DIR, *path);
}

void CCorvidDlg::OnBrowseFile()
{
    CFileDialog dlg(TRUE, nullptr, nullptr, 0, corvid::text::kSavePathFilter, nullptr, 0, TRUE);
    if (dlg.DoModal() == IDOK) SetDlgItemTextW(IDC_SAVE_PATH, dlg.GetPathName());
}
