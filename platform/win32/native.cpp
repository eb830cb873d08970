// The Win32 dialog layer's calls into the system (platform/win32/native.h): dialogs from
// in-memory templates, their procedure, controls, icons, painting, message boxes, the pickers,
// the hyperlinks and the message loops. The one file of the layer that includes <windows.h>.
#include "platform/win32/native.h"

#include <windows.h>

#include <commctrl.h>
#include <commdlg.h>
#include <objbase.h>
#include <shellapi.h>
#include <shlobj.h>

#include <algorithm>
#include <cwctype>
#include <string>
#include <string_view>

namespace corvid::win32 {
namespace {

// Our strings hold UTF-16 code units, as the W functions do: the pointers are the same units.
const wchar_t* Wide(const CString& s) { return reinterpret_cast<const wchar_t*>(s.c_str()); }
const wchar_t* Wide(const char16_t* s) { return reinterpret_cast<const wchar_t*>(s); }
// The length is passed explicitly and excludes the terminator, so callers can hand over part of a
// larger buffer.
CString FromWide(const wchar_t* s, std::size_t units)
{
    return CString(std::u16string_view(reinterpret_cast<const char16_t*>(s), units));
}

HWND Hwnd(NativeWindow window) { return reinterpret_cast<HWND>(window); }
NativeWindow Native(HWND window) { return reinterpret_cast<NativeWindow>(window); }

// The private message that runs a call on a window's thread (see CallOnWindowThread).
UINT CallMessage()
{
    // Registering by name gives a number that no control or system message uses, which a fixed
    // private number could not promise. The static keeps it, so the registration runs once.
    static const UINT message = RegisterWindowMessageW(L"Corvid.CallOnWindowThread");
    return message;
}

constexpr ATOM kDialogClassAtom = 0x8002; // WC_DIALOG

bool IsDialogWindow(HWND window)
{
    return window && GetClassLongPtrW(window, GCW_ATOM) == kDialogClassAtom;
}

// Only web addresses are handed to the browser; the links hold nothing else.
bool IsWebAddress(std::wstring_view address)
{
    auto startsWith = [&](std::wstring_view prefix) {
        if (address.size() < prefix.size()) return false;
        for (std::size_t i = 0; i < prefix.size(); ++i) {
            if (towlower(address[i]) != prefix[i]) return false;
        }
        return true;
    };
    return startsWith(L"https://") || startsWith(L"http://");
}

// A click on a SysLink, or Enter on it: its address goes to the default browser.
bool OpenLink(const NMHDR& header, LPARAM lParam)
{
    if (header.code != NM_CLICK && header.code != NM_RETURN) return false;
    wchar_t className[16] = {};
    // Other controls send NM_CLICK too, with a different structure behind lParam. The class name
    // must therefore be checked before the cast to NMLINK below.
    if (GetClassNameW(header.hwndFrom, className, 16) == 0 || lstrcmpiW(className, WC_LINK) != 0) return false;
    const auto* link = reinterpret_cast<const NMLINK*>(lParam);
    if (IsWebAddress(link->item.szUrl)) {
        ShellExecuteW(nullptr, L"open", link->item.szUrl, nullptr, nullptr, SW_SHOWNORMAL);
    }
    // The click counts as handled even when the address was not opened, so the message map does
    // not see it.
    return true;
}

void HandleDrop(DialogHost& host, HDROP drop)
{
    std::vector<CString> paths;
    // The index 0xFFFFFFFF asks for the number of files instead of a name.
    const UINT count = DragQueryFileW(drop, 0xFFFFFFFF, nullptr, 0);
    for (UINT i = 0; i < count; ++i) {
        const UINT units = DragQueryFileW(drop, i, nullptr, 0);
        // The length query leaves out the terminator, while the copy needs room for it; hence one
        // unit more in both the buffer and the size passed.
        std::wstring path(units + 1, L'\0');
        const UINT copied = DragQueryFileW(drop, i, path.data(), units + 1);
        if (copied > 0) paths.push_back(FromWide(path.data(), copied));
    }
    POINT point{};
    DragQueryPoint(drop, &point);
    // Frees the system's drop data, so paths and point must have been read by now. It comes before
    // the host's handler, which then works on copies alone.
    DragFinish(drop);
    if (!paths.empty()) host.DropFiles(point.x, point.y, paths);
}

// Messages whose result a dialog procedure returns itself instead of through DWLP_MSGRESULT.
bool ReturnsResultDirectly(UINT message)
{
    switch (message) {
    case WM_CTLCOLORMSGBOX:
    case WM_CTLCOLOREDIT:
    case WM_CTLCOLORLISTBOX:
    case WM_CTLCOLORBTN:
    case WM_CTLCOLORDLG:
    case WM_CTLCOLORSCROLLBAR:
    case WM_CTLCOLORSTATIC:
    case WM_COMPAREITEM:
    case WM_VKEYTOITEM:
    case WM_CHARTOITEM:
    case WM_QUERYDRAGICON:
    case WM_INITDIALOG: return true;
    default: return false;
    }
}

// Connects the system's dialog to its DialogHost. The host pointer arrives with WM_INITDIALOG and
// is kept in DWLP_USER until WM_NCDESTROY, so the host must outlive the window. FALSE leaves a
// message to the dialog manager's default handling, TRUE ends it here.
INT_PTR CALLBACK DialogProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    if (message == WM_INITDIALOG) {
        auto* host = reinterpret_cast<DialogHost*>(lParam);
        // Stored before InitDialog runs, because setting up the controls can already send messages
        // to this procedure, and they need the host.
        SetWindowLongPtrW(window, DWLP_USER, lParam);
        return host->InitDialog(Native(window)) ? TRUE : FALSE;
    }
    auto* host = reinterpret_cast<DialogHost*>(GetWindowLongPtrW(window, DWLP_USER));
    // Some messages, WM_SETFONT for one, arrive before WM_INITDIALOG, and there is no host for
    // them yet.
    if (!host) return FALSE;
    if (message == CallMessage()) {
        (*reinterpret_cast<const std::function<void()>*>(lParam))();
        // The 1 becomes the sender's answer, by which CallOnWindowThread knows that the function
        // really ran.
        SetWindowLongPtrW(window, DWLP_MSGRESULT, 1);
        return TRUE;
    }
    switch (message) {
    case WM_NOTIFY:
        if (OpenLink(*reinterpret_cast<const NMHDR*>(lParam), lParam)) return TRUE;
        break;
    case WM_DROPFILES: HandleDrop(*host, reinterpret_cast<HDROP>(wParam)); return TRUE;
    case WM_NCDESTROY:
        // Cleared first, so that a message arriving during or after the host's cleanup no longer
        // reaches it.
        SetWindowLongPtrW(window, DWLP_USER, 0);
        host->WindowDestroyed();
        return FALSE;
    default: break;
    }
    std::intptr_t result = 0;
    if (!host->HandleMessage(message, wParam, lParam, result)) return FALSE;
    // Painting: what the handler did not paint (it may only have looked) is left to the default.
    if (message == WM_PAINT) return FALSE;
    if (ReturnsResultDirectly(message)) return static_cast<INT_PTR>(result);
    // For ordinary messages the dialog manager reads the result from this slot; the TRUE returned
    // below only says that the message was handled.
    SetWindowLongPtrW(window, DWLP_MSGRESULT, result);
    return TRUE;
}

const DLGTEMPLATE* TemplateOf(const std::vector<std::uint16_t>& words)
{
    return reinterpret_cast<const DLGTEMPLATE*>(words.data());
}

// The browser's callback: hands the browser's window to the request once it is initialised.
int CALLBACK BrowseCallback(HWND browser, UINT message, LPARAM /*lParam*/, LPARAM data)
{
    const auto* request = reinterpret_cast<const FolderRequest*>(data);
    if (message == BFFM_INITIALIZED && request && request->initialized) request->initialized(Native(browser));
    return 0;
}

} // namespace

void InitProcess()
{
    // The folder browser needs COM on the thread that shows it.
    CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
    // ICC_LINK_CLASS registers the SysLink class. Without it a dialog whose template holds such a
    // link could not be created, so this must run before the first dialog.
    INITCOMMONCONTROLSEX controls{sizeof(INITCOMMONCONTROLSEX), ICC_STANDARD_CLASSES | ICC_LINK_CLASS};
    InitCommonControlsEx(&controls);
}

CString ExecutableBaseName()
{
    std::wstring path(MAX_PATH, L'\0');
    for (;;) {
        const DWORD units = GetModuleFileNameW(nullptr, path.data(), static_cast<DWORD>(path.size()));
        if (units == 0) return CString();
        // A result equal to the buffer size means the path was cut off, so the buffer doubles
        // (260, 520, 1040) until the path fits with its terminator.
        if (units < path.size()) {
            path.resize(units);
            break;
        }
        path.resize(path.size() * 2);
    }
    const std::size_t slash = path.find_last_of(L"\\/");
    std::wstring name = slash == std::wstring::npos ? path : path.substr(slash + 1);
    // Only the last extension goes: "a.b.exe" becomes "a.b". A name whose only dot comes first,
    // such as ".tool", is kept whole.
    if (const std::size_t dot = name.find_last_of(L'.'); dot != std::wstring::npos && dot > 0) name.resize(dot);
    return FromWide(name.data(), name.size());
}

// Blocks until EndModalDialog is called and returns its value, or -1 when the dialog could not be
// created. The host travels as the parameter of WM_INITDIALOG.
int RunModalDialog(const std::vector<std::uint16_t>& dialogTemplate, DialogHost& host)
{
    const INT_PTR result = DialogBoxIndirectParamW(GetModuleHandleW(nullptr), TemplateOf(dialogTemplate), nullptr,
                                                   DialogProc, reinterpret_cast<LPARAM>(&host));
    return static_cast<int>(result);
}

// Returns at once, with null on failure. The dialog then lives on the messages that RunMessageLoop
// or ServeMessages fetch on this thread.
NativeWindow CreateModelessDialog(const std::vector<std::uint16_t>& dialogTemplate, DialogHost& host)
{
    return Native(CreateDialogIndirectParamW(GetModuleHandleW(nullptr), TemplateOf(dialogTemplate), nullptr,
                                             DialogProc, reinterpret_cast<LPARAM>(&host)));
}

// For dialogs from RunModalDialog only. The system merely marks the dialog as ended here; its
// window goes away once the running handler has returned to the modal loop.
void EndModalDialog(NativeWindow dialog, int result) { ::EndDialog(Hwnd(dialog), result); }
// Must be called on the thread that created the window. WM_NCDESTROY is handled before this
// returns, so the host has already dropped its handles by then.
void DestroyWindow(NativeWindow window) { ::DestroyWindow(Hwnd(window)); }
void HideWindow(NativeWindow window) { ::ShowWindow(Hwnd(window), SW_HIDE); }

void CenterOnScreen(NativeWindow window)
{
    RECT frame{};
    if (!GetWindowRect(Hwnd(window), &frame)) return;
    MONITORINFO monitor{};
    monitor.cbSize = sizeof(monitor);
    if (!GetMonitorInfoW(MonitorFromWindow(Hwnd(window), MONITOR_DEFAULTTOPRIMARY), &monitor)) return;
    const RECT& area = monitor.rcWork;
    const int width = frame.right - frame.left;
    const int height = frame.bottom - frame.top;
    const int x = area.left + (area.right - area.left - width) / 2;
    const int y = area.top + (area.bottom - area.top - height) / 2;
    // A frame larger than the work area is held at its top left so that the caption stays
    // reachable: 2000 wide on an area of 0 to 1920 gives x = -40, which becomes 0. A width of 400
    // gives 760.
    SetWindowPos(Hwnd(window), nullptr, x > area.left ? x : area.left, y > area.top ? y : area.top, 0, 0,
                 SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
}

void AcceptDroppedFiles(NativeWindow window) { DragAcceptFiles(Hwnd(window), TRUE); }

// The scale depends on the dialog's font, a horizontal unit being a quarter of the base width and
// a vertical one an eighth of the base height. With base units of 6 by 13, {0, 0, 400, 800}
// becomes {0, 0, 600, 1300}.
NativeRect MapDialogRect(NativeWindow dialog, NativeRect units)
{
    RECT rect{units.left, units.top, units.right, units.bottom};
    ::MapDialogRect(Hwnd(dialog), &rect);
    return {rect.left, rect.top, rect.right, rect.bottom};
}

NativeWindow DialogItem(NativeWindow dialog, int id) { return Native(GetDlgItem(Hwnd(dialog), id)); }

// True means that the window was disabled before the call, not that the call succeeded.
bool EnableWindow(NativeWindow window, bool enable) { return ::EnableWindow(Hwnd(window), enable) != FALSE; }
bool IsWindowEnabled(NativeWindow window) { return ::IsWindowEnabled(Hwnd(window)) != FALSE; }
void SetText(NativeWindow window, const CString& text) { ::SetWindowTextW(Hwnd(window), Wide(text)); }

CString GetText(NativeWindow window)
{
    const int units = GetWindowTextLengthW(Hwnd(window));
    if (units <= 0) return CString();
    std::wstring text(static_cast<std::size_t>(units) + 1, L'\0');
    // The text may change between the two calls, and the reported length may exceed the real one,
    // so the count actually copied decides the result's length.
    const int copied = GetWindowTextW(Hwnd(window), text.data(), units + 1);
    return FromWide(text.data(), copied > 0 ? static_cast<std::size_t>(copied) : 0);
}

bool IsIconic(NativeWindow window) { return ::IsIconic(Hwnd(window)) != FALSE; }

NativeRect ClientRect(NativeWindow window)
{
    RECT rect{};
    ::GetClientRect(Hwnd(window), &rect);
    return {rect.left, rect.top, rect.right, rect.bottom};
}

// Returns once the window has handled the message. From another thread this waits for the window's
// thread, which must go on serving messages meanwhile.
std::intptr_t SendWindowMessage(NativeWindow window, unsigned message, std::uintptr_t wParam, std::intptr_t lParam)
{
    return ::SendMessageW(Hwnd(window), message, wParam, lParam);
}

// Runs `fn` on the window's thread and returns after it has finished; false means that no
// completion was confirmed. Only windows using DialogProc understand the message, as others do not
// answer 1.
bool CallOnWindowThread(NativeWindow window, const std::function<void()>& fn)
{
    if (!IsWindow(Hwnd(window))) return false;
    // On the window's own thread the function is called directly, without passing through the
    // window procedure.
    if (GetWindowThreadProcessId(Hwnd(window), nullptr) == GetCurrentThreadId()) {
        fn();
        return true;
    }
    // A sent message is handled by the window's thread while it waits for messages, in its own
    // loops and in the system's modal ones alike, and the sender waits for it to be done.
    DWORD_PTR answer = 0;
    // Only the address of `fn` is sent, which works because the sender waits for the answer.
    // SMTO_ERRORONEXIT ends the wait when the window's thread goes away; otherwise a worker could
    // hang at exit.
    const LRESULT sent = SendMessageTimeoutW(Hwnd(window), CallMessage(), 0, reinterpret_cast<LPARAM>(&fn),
                                             SMTO_BLOCK | SMTO_NOTIMEOUTIFNOTHUNG | SMTO_ERRORONEXIT, INFINITE,
                                             &answer);
    return sent != 0 && answer == 1;
}

NativeIcon LoadAppIcon(int id)
{
    return reinterpret_cast<NativeIcon>(::LoadIconW(GetModuleHandleW(nullptr), MAKEINTRESOURCEW(id)));
}

int SystemMetric(int index) { return GetSystemMetrics(index); }

// Holds what BeginPaint filled in, because EndPaint needs the same structure again. BeginPaint
// allocates it and EndPaint deletes it, so each call of the first needs exactly one of the second.
struct PaintState {
    PAINTSTRUCT paint{};
    HDC dc = nullptr;
};

PaintState* BeginPaint(NativeWindow window)
{
    auto* state = new PaintState;
    state->dc = ::BeginPaint(Hwnd(window), &state->paint);
    return state;
}

NativeDc PaintDc(const PaintState* paint) { return paint ? reinterpret_cast<NativeDc>(paint->dc) : nullptr; }

void EndPaint(NativeWindow window, PaintState* paint)
{
    if (!paint) return;
    ::EndPaint(Hwnd(window), &paint->paint);
    delete paint;
}

bool DrawIcon(NativeDc dc, int x, int y, NativeIcon icon)
{
    return ::DrawIcon(reinterpret_cast<HDC>(dc), x, y, reinterpret_cast<HICON>(icon)) != FALSE;
}

int ShowMessageBox(NativeWindow owner, const CString& text, const CString& caption, unsigned type)
{
    return MessageBoxW(Hwnd(owner), Wide(text), Wide(caption), type);
}

std::optional<CString> ChooseFile(const FileRequest& request)
{
    // The filter's "|" become the terminators the structure wants; the closing "||" its "\0\0".
    std::wstring filter(reinterpret_cast<const wchar_t*>(request.filter.data()), request.filter.size());
    for (wchar_t& unit : filter) {
        // "Text|*.txt||" becomes "Text", "*.txt" and an empty string, each ended by a null unit.
        if (unit == L'|') unit = L'\0';
    }
    filter.append(2, L'\0');
    // Room for the longest path the file system takes, not only the classic 260 units.
    std::wstring path(32768, L'\0');
    // A proposed name that does not fit with its terminator is dropped whole, not shortened; the
    // dialog then opens with an empty name.
    const std::size_t initial = request.fileName.size() < path.size() ? request.fileName.size() : 0;
    std::copy_n(reinterpret_cast<const wchar_t*>(request.fileName.data()), initial, path.data());

    OPENFILENAMEW ofn{};
    ofn.lStructSize = sizeof(ofn);
    ofn.hwndOwner = Hwnd(request.owner);
    ofn.lpstrFilter = request.filter.IsEmpty() ? nullptr : filter.c_str();
    ofn.nFilterIndex = 1;
    ofn.lpstrFile = path.data();
    ofn.nMaxFile = static_cast<DWORD>(path.size());
    ofn.lpstrInitialDir = request.initialFolder.IsEmpty() ? nullptr : Wide(request.initialFolder);
    ofn.lpstrDefExt = request.defaultExtension.IsEmpty() ? nullptr : Wide(request.defaultExtension);
    // The explorer-style dialog, resizable, without the read-only box the tool has no use for
    // (as the newer system dialog); the process's current folder stays where it was.
    ofn.Flags = request.flags | OFN_EXPLORER | OFN_ENABLESIZING | OFN_HIDEREADONLY | OFN_NOCHANGEDIR;
    const BOOL chosen = request.open ? GetOpenFileNameW(&ofn) : GetSaveFileNameW(&ofn);
    // Cancelling and a failure of the dialog both end here and look the same to the caller.
    if (!chosen) return std::nullopt;
    return FromWide(path.c_str(), wcslen(path.c_str()));
}

// Returns an item list that the caller frees with FreeItem, or null when the user cancels. The
// callback gets the request's address, which stays valid because the call returns only after the
// browser has closed.
void* BrowseForFolder(const FolderRequest& request)
{
    BROWSEINFOW info{};
    info.hwndOwner = Hwnd(request.owner);
    info.pszDisplayName = reinterpret_cast<wchar_t*>(request.displayName);
    info.lpszTitle = request.title ? Wide(request.title) : nullptr;
    info.ulFlags = request.flags;
    if (request.initialized) {
        info.lpfn = BrowseCallback;
        info.lParam = reinterpret_cast<LPARAM>(&request);
    }
    return SHBrowseForFolderW(&info);
}

bool PathFromItem(const void* item, char16_t* path, std::uint32_t units)
{
    if (!path || units == 0) return false;
    // Emptied before the item is checked, so after a null item the caller finds an empty string
    // instead of old contents.
    path[0] = u'\0';
    if (!item) return false;
    return SHGetPathFromIDListEx(static_cast<PCIDLIST_ABSOLUTE>(item), reinterpret_cast<wchar_t*>(path), units,
                                 GPFIDL_DEFAULT) != FALSE;
}

void FreeItem(void* item) { CoTaskMemFree(item); }

// Waits up to `wait` for something to arrive, then handles all that is queued. Calls sent by
// CallOnWindowThread are served here too, since the system delivers sent messages while the queue
// is being read.
void ServeMessages(std::chrono::milliseconds wait)
{
    // MWMO_INPUTAVAILABLE makes input that was seen earlier but left in the queue end the wait
    // too; without it the thread could sleep beside unread messages.
    MsgWaitForMultipleObjectsEx(0, nullptr, static_cast<DWORD>(wait.count()), QS_ALLINPUT, MWMO_INPUTAVAILABLE);
    MSG message;
    while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
        if (message.message == WM_QUIT) {
            // Meant for the outer loop: put back for it.
            PostQuitMessage(static_cast<int>(message.wParam));
            return;
        }
        // Tab, Enter and Esc in a dialog are the dialog manager's, as in its own loop.
        const HWND root = message.hwnd ? GetAncestor(message.hwnd, GA_ROOT) : nullptr;
        if (IsDialogWindow(root) && IsDialogMessageW(root, &message)) continue;
        TranslateMessage(&message);
        DispatchMessageW(&message);
    }
}

// Runs until WM_QUIT, whose parameter becomes the exit status. IsDialogMessageW dispatches what it
// accepts, so such a message must skip the normal dispatch or it would be handled twice.
int RunMessageLoop()
{
    MSG message;
    while (GetMessageW(&message, nullptr, 0, 0) > 0) {
        const HWND root = message.hwnd ? GetAncestor(message.hwnd, GA_ROOT) : nullptr;
        if (IsDialogWindow(root) && IsDialogMessageW(root, &message)) continue;
        TranslateMessage(&message);
        DispatchMessageW(&message);
    }
    return static_cast<int>(message.wParam);
}

} // namespace corvid::win32
