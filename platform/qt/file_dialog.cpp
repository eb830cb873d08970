// CFileDialog and the folder browser over the installed prompts.
#include "platform/ui/file_dialog.h"

#include "platform/qt/dialog_window.h"
#include "platform/qt/prompts.h"
#include "platform/ui/win_app.h"
#include "platform/ui/wnd.h"

#include <algorithm>

// Answers the classic file and folder dialog calls by packing their arguments into request structs
// and passing those to corvid::CurrentPrompts(), so whichever prompts are installed do the asking.
// A cancelled question comes back as an empty optional and turns into IDCANCEL or a null item
// list. A chosen folder travels as a heap-allocated ITEMIDLIST that holds just the path:
// SHBrowseForFolderW creates it, SHGetPathFromIDListEx copies the path out, and the caller gives
// it back through the allocator from SHGetMalloc.
struct ITEMIDLIST {
    CString path;
};

namespace {

// "Text|*.A;*.B|Text|*.*||" → [(Text, *.A;*.B), (Text, *.*)]
std::vector<std::pair<CString, CString>> ParseFilter(const CString& filter)
{
    std::vector<CString> parts;
    std::size_t start = 0;
    // Stops once start reaches the size, so nothing is added after a final bar: "A|*.A||" gives
    // "A", "*.A" and one empty part.
    while (start < filter.size()) {
        const std::size_t bar = filter.find(u'|', start);
        if (bar == std::u16string::npos) {
            parts.push_back(filter.Mid(static_cast<int>(start)));
            break;
        }
        parts.push_back(filter.Mid(static_cast<int>(start), static_cast<int>(bar - start)));
        start = bar + 1;
    }
    std::vector<std::pair<CString, CString>> filters;
    // Takes the parts two at a time; one left without a partner is dropped, such as the single
    // empty part in the example above.
    for (std::size_t i = 0; i + 1 < parts.size(); i += 2) {
        if (parts[i].IsEmpty() && parts[i + 1].IsEmpty()) break; // the closing "||"
        filters.emplace_back(parts[i], parts[i + 1]);
    }
    return filters;
}

QWidget* OwnerWidget(HWND owner)
{
    // A null handle, or one that is not a DialogSink, gives no owner, and the browser then blocks
    // no window.
    if (auto* sink = dynamic_cast<corvid::DialogSink*>(owner)) return sink->Native();
    return nullptr;
}

// The browser's handle as its callback sees it before the browser is shown: it takes the
// folder to show first and nothing else.
class BrowserSetUp final : public corvid::WindowSink {
public:
    LRESULT SendMessage(UINT message, WPARAM wParam, LPARAM lParam) override
    {
        // Only a path is taken (wParam TRUE); an item list in its place is not supported.
        if (message == BFFM_SETSELECTIONW && wParam != 0 && lParam != 0) {
            startFolder = reinterpret_cast<const char16_t*>(lParam);
            return TRUE;
        }
        return 0;
    }
    void SetItemText(int /*controlId*/, const CString& /*text*/) override {}

    CString startFolder;
};

class ShellAllocator final : public IMalloc {
public:
    // The block must come from SHBrowseForFolderW's new: the cast back to ITEMIDLIST lets delete
    // destroy the path string as well.
    void Free(void* block) override { delete static_cast<ITEMIDLIST*>(block); }
    // Nothing is counted, because the one allocator is a static object that outlives its callers'
    // use.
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
    corvid::FileDialogRequest request;
    request.open = m_open != FALSE;
    request.defaultExtension = m_defaultExtension;
    request.fileName = m_fileName;
    request.filters = ParseFilter(m_filter);
    request.mustExist = (m_flags & OFN_FILEMUSTEXIST) != 0;
    if (m_ofn.lpstrInitialDir) request.startFolder = m_ofn.lpstrInitialDir;
    // Falls back to the main window, so a dialog made without a parent is still modal to something
    // when there is one.
    CWnd* owner = m_parent ? m_parent : AfxGetMainWnd();
    request.owner = owner ? owner->Native() : nullptr;

    const std::optional<CString> chosen = corvid::CurrentPrompts().ChooseFile(request);
    if (!chosen) return IDCANCEL;
    // Written only on acceptance, so a cancelled run keeps the path of an earlier one.
    m_pathName = *chosen;
    return IDOK;
}

CString CFileDialog::GetFileName() const
{
    // Either separator counts: in "C:\a\b.PAK" the last one is at 4, so the name starts at 5. A
    // path without one is returned whole.
    const std::size_t slash = m_pathName.find_last_of(u"/\\");
    return slash == std::u16string::npos ? m_pathName : m_pathName.Mid(static_cast<int>(slash + 1));
}

PIDLIST_ABSOLUTE SHBrowseForFolderW(BROWSEINFOW* info)
{
    if (!info) return nullptr;
    corvid::FolderDialogRequest request;
    request.title = info->lpszTitle ? info->lpszTitle : u"";
    request.editBox = (info->ulFlags & BIF_EDITBOX) != 0;
    request.owner = OwnerWidget(info->hwndOwner);
    // The callback runs once, before the prompt opens, and setUp dies with this block, so the
    // callback must not keep the handle.
    if (info->lpfn) {
        BrowserSetUp setUp;
        info->lpfn(&setUp, BFFM_INITIALIZED, 0, info->lParam);
        request.startFolder = setUp.startFolder;
    }

    const std::optional<CString> chosen = corvid::CurrentPrompts().ChooseFolder(request);
    if (!chosen) return nullptr;
    if (info->pszDisplayName) {
        // The display name is the folder's own name, the last part of its path.
        CString trimmed = *chosen;
        while (trimmed.size() > 1 && (trimmed.back() == u'/' || trimmed.back() == u'\\')) trimmed.pop_back();
        // "/home/pak/" has been trimmed to "/home/pak", so the name is "pak"; a bare "/" is kept
        // as it is.
        const std::size_t slash = trimmed.find_last_of(u"/\\");
        const CString name =
            (slash == std::u16string::npos || trimmed.size() == 1) ? trimmed : trimmed.Mid(static_cast<int>(slash + 1));
        // Longer names are cut to leave room for the terminator; the caller's buffer must hold
        // MAX_PATH units.
        const std::size_t units = std::min<std::size_t>(name.size(), MAX_PATH - 1);
        std::copy_n(name.data(), units, info->pszDisplayName);
        info->pszDisplayName[units] = u'\0';
    }
    return new ITEMIDLIST{*chosen};
}

BOOL SHGetPathFromIDListEx(PCIDLIST_ABSOLUTE item, char16_t* path, DWORD units, int /*flags*/)
{
    if (!path || units == 0) return FALSE;
    // Cleared before the checks below, so a failed call leaves an empty string and not old
    // contents.
    path[0] = u'\0';
    // A size equal to units is refused too, as the terminator needs a place: with 260 units, 259
    // fit.
    if (!item || item->path.IsEmpty() || item->path.size() >= units) return FALSE;
    std::copy(item->path.begin(), item->path.end(), path);
    path[item->path.size()] = u'\0';
    return TRUE;
}

BOOL SHGetPathFromIDListW(PCIDLIST_ABSOLUTE item, char16_t* path)
{
    return SHGetPathFromIDListEx(item, path, MAX_PATH, 0);
}

HRESULT SHGetMalloc(IMalloc** allocator)
{
    static ShellAllocator shared;
    if (!allocator) return E_FAIL;
    *allocator = &shared;
    return S_OK;
}
