// The main dialog: start-up, painting, the busy state of the Unpack button, the two browse
// commands, files dropped onto it, and ending the dialog without cutting a running unpack short.
#include "shell/corvid_dlg.h"

#include "platform/core/fsops.h"
#include "platform/core/thread.h"
#include "platform/ui/file_dialog.h"
#include "platform/ui/win_app.h"
#include "res/resource.h"
#include "res/strings.h"
#include "shell/unpack_worker.h"

#include <array>

namespace {

// The controls framed by the group "生成新的PAK": a folder dropped onto any of them is the
// replacement folder.
bool IsPackGroupControl(int controlId)
{
    return controlId == IDC_MEDIA_DIR || controlId == IDC_BROWSE_DIR || controlId == IDC_PACK ||
           controlId == IDC_SAVE_PATH || controlId == IDC_BROWSE_FILE;
}

// True when `path` names a data file ("X.PAK") or its manifest ("X.PAK.MAN"), in any case.
bool NamesAnArchive(CString path)
{
    path.MakeUpper();
    return path.ends_with(u".PAK") || path.ends_with(u".PAK.MAN");
}

// Starts the folder browser in the folder handed to it as its data (the SHBrowseForFolderW way).
int BrowseStartsIn(HWND browser, UINT message, LPARAM /*lParam*/, LPARAM data)
{
    if (message == BFFM_INITIALIZED && data != 0) SendMessageW(browser, BFFM_SETSELECTIONW, TRUE, data);
    return 0;
}

} // namespace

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
    if (idle && m_unpackWorkerActive) {
        m_unpackWorkerActive = false;
        OfferUnpackedTree();
    }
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

std::optional<CString> CCorvidDlg::BrowseForFolder(const CString& startFolder)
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
    bi.lpfn = startFolder.IsEmpty() ? nullptr : &BrowseStartsIn;
    bi.lParam = reinterpret_cast<LPARAM>(startFolder.c_str());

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
    if (const std::optional<CString> path = BrowseForFolder(m_lastFolder)) {
        SetDlgItemTextW(IDC_MEDIA_DIR, *path);
        if (!path->IsEmpty()) NoteFolderUsed(*path, true);
    }
}

void CCorvidDlg::OnBrowseFile()
{
    CFileDialog dlg(TRUE, nullptr, nullptr, 0, corvid::text::kSavePathFilter, nullptr, 0, TRUE);
    // A copy: the browser may note another folder while this one is open.
    const CString startFolder = m_lastFolder;
    if (!startFolder.IsEmpty()) dlg.m_ofn.lpstrInitialDir = startFolder.c_str();
    if (dlg.DoModal() == IDOK) {
        SetDlgItemTextW(IDC_SAVE_PATH, dlg.GetPathName());
        NoteFolderUsed(dlg.GetPathName(), false);
    }
}

void CCorvidDlg::NoteFolderUsed(const CString& path, bool isFolder)
{
    if (isFolder) {
        m_lastFolder = path;
        return;
    }
    const std::size_t separator = path.find_last_of(u"\\/");
    if (separator == CString::npos) return; // a bare name says nothing about where it is
    // A file at the root: the root itself, with its separator.
    m_lastFolder = path.Left(static_cast<int>(separator == 0 ? 1 : separator));
}

void CCorvidDlg::OnDropFiles(int controlId, const std::vector<CString>& paths)
{
    if (paths.empty() || m_closeResult != 0) return;
    const CString& path = paths.front();
    const DWORD attributes = GetFileAttributesW(path);
    if (attributes == INVALID_FILE_ATTRIBUTES) return; // gone since it was picked up
    const bool isFolder = (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;

    if (isFolder) {
        if (!IsPackGroupControl(controlId)) return;
        SetDlgItemTextW(IDC_MEDIA_DIR, path);
    } else if (controlId == IDC_SAVE_PATH) {
        SetDlgItemTextW(IDC_SAVE_PATH, path);
    } else if (NamesAnArchive(path)) {
        // The command itself refuses while an unpack is set up or runs, or a pack runs.
        if (m_unpackSettingUp || m_unpackWorkerActive || m_packRunning) return;
        NoteFolderUsed(path, false);
        RunUnpackCommand(path);
        return;
    } else {
        return;
    }
    NoteFolderUsed(path, isFolder);
}
