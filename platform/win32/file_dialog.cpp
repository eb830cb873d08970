// CFileDialog and the folder browser over the system's pickers.
#include "platform/ui/file_dialog.h"

#include "platform/win32/dialog_sink.h"
#include "platform/win32/native.h"
#include "platform/ui/win_app.h"
#include "platform/ui/wnd.h"

namespace native = corvid::win32;

namespace {

// Translates the dialog programs' picker calls into requests for the native layer and carries the
// answers back. A file dialog gathers its settings in the constructor, shows the picker in DoModal
// and has a path to give only after IDOK. The folder functions work as a chain: browsing yields an
// item list, the path functions turn it into text, and the allocator from SHGetMalloc frees it.
native::NativeWindow OwnerWindow(CWnd* parent)
{
    CWnd* owner = parent ? parent : AfxGetMainWnd();
    return owner ? owner->Native() : nullptr;
}

// The browser as its callback's handle: what the callback sends goes to the browser's window.
class BrowserHandle final : public corvid::WindowSink {
public:
    explicit BrowserHandle(native::NativeWindow browser) : m_browser(browser) {}
    LRESULT SendMessage(UINT message, WPARAM wParam, LPARAM lParam) override
    {
        return native::SendWindowMessage(m_browser, message, wParam, lParam);
    }
    void SetItemText(int /*controlId*/, const CString& /*text*/) override {}

private:
    native::NativeWindow m_browser;
};

// The shell's allocator frees item lists with the COM task allocator.
class ShellAllocator final : public IMalloc {
public:
    void Free(void* block) override
    {
        if (block) native::FreeItem(block);
    }
    // The one allocator is a static object shared by its callers, so releasing it destroys nothing
    // and the count stays at 1.
    ULONG Release() override { return 1; }
};

} // namespace

CFileDialog::CFileDialog(BOOL openFileDialog, const char16_t* defaultExtension, const char16_t* fileName, DWORD flags,
                         const char16_t* filter, CWnd* parent, DWORD /*sizeOfStruct*/, BOOL /*vistaStyle*/)
    : m_open(openFileDialog), m_defaultExtension(defaultExtension ? defaultExtension : u""),
      m_fileName(fileName ? fileName : u""), m_flags(flags), m_filter(filter ? filter : u""), m_parent(parent)
{
}

int CFileDialog::DoModal()
{
    native::FileRequest request;
    request.owner = OwnerWindow(m_parent);
    request.open = m_open != FALSE;
    request.filter = m_filter;
    request.flags = m_flags;
    if (m_ofn.lpstrInitialDir) request.initialFolder = m_ofn.lpstrInitialDir;
    request.defaultExtension = m_defaultExtension;
    request.fileName = m_fileName;
    const std::optional<CString> chosen = native::ChooseFile(request);
    // Cancelling leaves m_pathName as it was, so a path from an earlier successful run survives.
    if (!chosen) return IDCANCEL;
    m_pathName = *chosen;
    return IDOK;
}

CString CFileDialog::GetFileName() const
{
    // Either kind of slash ends the folder part: for "C:\a\b.txt" the last one is at index 4 and
    // Mid(5) gives "b.txt". A path without a slash is returned whole.
    const std::size_t slash = m_pathName.find_last_of(u"/\\");
    return slash == std::u16string::npos ? m_pathName : m_pathName.Mid(static_cast<int>(slash + 1));
}

PIDLIST_ABSOLUTE SHBrowseForFolderW(BROWSEINFOW* info)
{
    if (!info) return nullptr;
    native::FolderRequest request;
    // A dialog's handle: the browser is owned by that dialog's window.
    if (auto* owner = dynamic_cast<native::DialogSink*>(info->hwndOwner)) request.owner = owner->Window();
    request.title = info->lpszTitle;
    request.flags = info->ulFlags;
    request.displayName = info->pszDisplayName;
    if (info->lpfn) {
        const BFFCALLBACK callback = info->lpfn;
        const LPARAM data = info->lParam;
        // Callback and data are captured by value, so the request does not refer back to `info`.
        // The handle lives on the stack for this one call; the callback must not keep it.
        request.initialized = [callback, data](native::NativeWindow browser) {
            BrowserHandle handle(browser);
            callback(&handle, BFFM_INITIALIZED, 0, data);
        };
    }
    return static_cast<PIDLIST_ABSOLUTE>(native::BrowseForFolder(request));
}

BOOL SHGetPathFromIDListEx(PCIDLIST_ABSOLUTE item, char16_t* path, DWORD units, int /*flags*/)
{
    return native::PathFromItem(item, path, units) ? TRUE : FALSE;
}

BOOL SHGetPathFromIDListW(PCIDLIST_ABSOLUTE item, char16_t* path)
{
    // The size is not passed by the caller but assumed: `path` must have room for MAX_PATH units.
    return SHGetPathFromIDListEx(item, path, MAX_PATH, 0);
}

HRESULT SHGetMalloc(IMalloc** allocator)
{
    static ShellAllocator shared;
    if (!allocator) return E_FAIL;
    *allocator = &shared;
    return S_OK;
}
