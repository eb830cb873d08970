// The file picker (CFileDialog) and the shell's folder browser (SHBrowseForFolderW and the
// calls that go with it), in the tool's own types: on Windows over GetOpenFileNameW and the
// shell's browser, elsewhere answered through the installed prompts.
#pragma once

#include "platform/core/cstring.h"
#include "platform/core/window.h"
#include "platform/core/wintypes.h"

class CWnd;

inline constexpr DWORD OFN_OVERWRITEPROMPT = 0x00000002u;
inline constexpr DWORD OFN_HIDEREADONLY = 0x00000004u;
inline constexpr DWORD OFN_PATHMUSTEXIST = 0x00000800u;
inline constexpr DWORD OFN_FILEMUSTEXIST = 0x00001000u;

// The part of the file dialog's settings that callers set before DoModal.
struct OPENFILENAMEW {
    const char16_t* lpstrInitialDir = nullptr; // the folder shown first; null: the system's choice
};

class CFileDialog {
public:
    // `filter` in the form "Text|*.A;*.B|Text|*.*||". With no parent the main window owns the
    // dialog. `sizeOfStruct` and `vistaStyle` are unused (on Windows the dialog is the
    // explorer-style one).
    CFileDialog(BOOL openFileDialog, const char16_t* defaultExtension = nullptr, const char16_t* fileName = nullptr,
                DWORD flags = OFN_HIDEREADONLY | OFN_OVERWRITEPROMPT, const char16_t* filter = nullptr,
                CWnd* parent = nullptr, DWORD sizeOfStruct = 0, BOOL vistaStyle = TRUE);
    virtual ~CFileDialog() = default;

    // IDOK when a file was chosen, IDCANCEL otherwise.
    virtual int DoModal();
    CString GetPathName() const { return m_pathName; }
    CString GetFileName() const;

    OPENFILENAMEW m_ofn;

private:
    BOOL m_open;
    CString m_defaultExtension;
    CString m_fileName;
    DWORD m_flags;
    CString m_filter;
    CWnd* m_parent;
    CString m_pathName;
};

// The folder browser. An item is what the user chose (on Windows the shell's item list); it
// belongs to the caller, who frees it with the shell's allocator (SHGetMalloc).
struct ITEMIDLIST;
using LPITEMIDLIST = ITEMIDLIST*;
using PIDLIST_ABSOLUTE = ITEMIDLIST*;
using PCIDLIST_ABSOLUTE = const ITEMIDLIST*;
using HRESULT = long;
using ULONG = unsigned long;
// The browser's handle is a window sink too: the callback's SendMessageW reaches the browser.
using BFFCALLBACK = int (*)(HWND, UINT, LPARAM, LPARAM);

inline constexpr HRESULT S_OK = 0;
inline constexpr HRESULT E_FAIL = static_cast<HRESULT>(0x80004005L);
constexpr bool SUCCEEDED(HRESULT hr) { return hr >= 0; }
constexpr bool FAILED(HRESULT hr) { return hr < 0; }

inline constexpr UINT BIF_RETURNONLYFSDIRS = 0x0001u;
inline constexpr UINT BIF_EDITBOX = 0x0010u;
inline constexpr UINT BFFM_INITIALIZED = 1;
inline constexpr UINT BFFM_SETSELECTIONW = 0x0400u + 103; // WM_USER + 103
inline constexpr int MAX_PATH = 260;

struct BROWSEINFOW {
    HWND hwndOwner;             // null: the browser is owned by no window
    PCIDLIST_ABSOLUTE pidlRoot; // null: start at the desktop (the only root supported)
    char16_t* pszDisplayName;   // receives the chosen item's name, MAX_PATH units
    const char16_t* lpszTitle;
    UINT ulFlags;
    // Called with BFFM_INITIALIZED before the browser is shown (Windows: once it is shown),
    // with the browser's handle and lParam. BFFM_SETSELECTIONW (wParam TRUE, lParam the path)
    // chooses the folder shown first; null: the desktop. On Windows every message of it goes
    // to the real browser.
    BFFCALLBACK lpfn;
    LPARAM lParam;
    int iImage;
};

// The shell's task allocator.
struct IMalloc {
    virtual void Free(void* block) = 0;
    virtual ULONG Release() = 0;

protected:
    ~IMalloc() = default;
};

// Shows the browser and waits for it. Returns the chosen folder, or null when cancelled.
PIDLIST_ABSOLUTE SHBrowseForFolderW(BROWSEINFOW* info);
// Writes the item's file-system path, terminated, into `path` (MAX_PATH units). FALSE, with
// `path` empty, when the item has no such path or it does not fit.
BOOL SHGetPathFromIDListW(PCIDLIST_ABSOLUTE item, char16_t* path);
// The same into a buffer of `units` units.
BOOL SHGetPathFromIDListEx(PCIDLIST_ABSOLUTE item, char16_t* path, DWORD units, int flags);
HRESULT SHGetMalloc(IMalloc** allocator);
