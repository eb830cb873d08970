// Inside the Win32 dialog layer: the calls into the system, behind plain types. Not for use
// outside platform/win32.
//
// The layer's public headers speak the tool's own Windows-like names (HWND is a window sink,
// DWORD, TRUE, SendMessageW, … of platform/core), which cannot share a translation unit with
// <windows.h>. So only native.cpp includes the system headers and implements what is declared
// here; everything else of the layer is written against this file.
#pragma once

#include "platform/core/cstring.h"

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

namespace corvid::win32 {

// A system window (HWND), icon (HICON) and device context (HDC), opaque outside native.cpp.
struct WindowTag;
struct IconTag;
struct DcTag;
using NativeWindow = WindowTag*;
using NativeIcon = IconTag*;
using NativeDc = DcTag*;

struct NativeRect {
    int left = 0, top = 0, right = 0, bottom = 0;
};

// What a dialog procedure hands on to the dialog object. Called on the dialog's thread.
class DialogHost {
public:
    virtual ~DialogHost() = default;
    // WM_INITDIALOG: the window and its controls exist. Returns whether the dialog manager gives
    // the focus to the first tab stop.
    virtual bool InitDialog(NativeWindow window) = 0;
    // Any later message: true when handled, with its result.
    virtual bool HandleMessage(unsigned message, std::uintptr_t wParam, std::intptr_t lParam,
                               std::intptr_t& result) = 0;
    // Files and folders dropped at (x, y) of the client area, full paths in the order given.
    virtual void DropFiles(int x, int y, const std::vector<CString>& paths) = 0;
    // WM_NCDESTROY: the window is gone; nothing may reach it any more.
    virtual void WindowDestroyed() = 0;
};

// Process start: COM for the shell's browser, the common controls (SysLink among them).
void InitProcess();
// The executable's file name without its extension.
CString ExecutableBaseName();

// Runs a dialog from an in-memory extended template (the words of a DLGTEMPLATEEX) modally and
// returns the value given to EndModalDialog, or -1 when it could not be created.
int RunModalDialog(const std::vector<std::uint16_t>& dialogTemplate, DialogHost& host);
// Creates it modeless; null when it could not be created.
NativeWindow CreateModelessDialog(const std::vector<std::uint16_t>& dialogTemplate, DialogHost& host);
void EndModalDialog(NativeWindow dialog, int result);
void DestroyWindow(NativeWindow window);
void HideWindow(NativeWindow window);
// Centres the window on the work area of its monitor.
void CenterOnScreen(NativeWindow window);
void AcceptDroppedFiles(NativeWindow window);
// Dialog units → client pixels with the dialog's font.
NativeRect MapDialogRect(NativeWindow dialog, NativeRect units);

NativeWindow DialogItem(NativeWindow dialog, int id);
// Returns whether the window was disabled before.
bool EnableWindow(NativeWindow window, bool enable);
bool IsWindowEnabled(NativeWindow window);
void SetText(NativeWindow window, const CString& text);
CString GetText(NativeWindow window);
bool IsIconic(NativeWindow window);
NativeRect ClientRect(NativeWindow window);
std::intptr_t SendWindowMessage(NativeWindow window, unsigned message, std::uintptr_t wParam, std::intptr_t lParam);

// Runs `fn` on the thread that owns `window` and waits for it; at once when already there.
// False, without running it, when the window is gone.
bool CallOnWindowThread(NativeWindow window, const std::function<void()>& fn);

// Icon resource `id` of the executable at the standard icon size; null when there is none.
NativeIcon LoadAppIcon(int id);
int SystemMetric(int index);
// A paint context opened with BeginPaint and closed with EndPaint.
struct PaintState;
PaintState* BeginPaint(NativeWindow window);
NativeDc PaintDc(const PaintState* paint);
void EndPaint(NativeWindow window, PaintState* paint);
bool DrawIcon(NativeDc dc, int x, int y, NativeIcon icon);

// MessageBoxW: the button pressed.
int ShowMessageBox(NativeWindow owner, const CString& text, const CString& caption, unsigned type);

struct FileRequest {
    NativeWindow owner = nullptr;
    bool open = true;
    CString filter; // "Text|*.A;*.B|Text|*.*||"
    std::uint32_t flags = 0;
    CString initialFolder;
    CString defaultExtension;
    CString fileName;
};
// GetOpenFileNameW / GetSaveFileNameW: the chosen full path, nothing when cancelled.
std::optional<CString> ChooseFile(const FileRequest& request);

struct FolderRequest {
    NativeWindow owner = nullptr;
    const char16_t* title = nullptr;
    unsigned flags = 0;
    char16_t* displayName = nullptr; // MAX_PATH units
    // Called with the browser's window before it is shown (BFFM_INITIALIZED).
    std::function<void(NativeWindow browser)> initialized;
};
// SHBrowseForFolderW: the chosen item, to be freed with FreeItem; null when cancelled.
void* BrowseForFolder(const FolderRequest& request);
bool PathFromItem(const void* item, char16_t* path, std::uint32_t units);
void FreeItem(void* item);

// Waits up to `wait` for input and handles every message that has come, the dialogs' keyboard
// navigation included.
void ServeMessages(std::chrono::milliseconds wait);
// The message loop of an application that goes on after its start-up; returns WM_QUIT's code.
int RunMessageLoop();

} // namespace corvid::win32
