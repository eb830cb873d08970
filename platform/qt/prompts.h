// The user's side of every modal question the tool asks: which file, which folder, and the
// answer to a message box. The real dialogs ask the user; tests install a scripted fake.
// Every call is made on the dialog's thread.
#pragma once

#include "platform/core/cstring.h"
#include "platform/core/window.h"
#include "platform/core/wintypes.h"

#include <optional>
#include <utility>
#include <vector>

class QWidget;

namespace corvid {

struct FileDialogRequest {
    bool open = true; // open-file dialog, otherwise save-as
    CString title;    // empty: the toolkit's own title
    CString defaultExtension;
    CString fileName; // initial name
    // (shown text, patterns separated by ";"), e.g. ("PAK文件(*.PAK)", "*.PAK")
    std::vector<std::pair<CString, CString>> filters;
    bool mustExist = false;   // only an existing file is accepted
    CString startFolder;      // the folder shown first; empty or gone: the toolkit's choice
    QWidget* owner = nullptr; // the window the dialog is modal to; null: none
};

struct FolderDialogRequest {
    CString title;
    bool editBox = false;     // the user may type a name
    CString startFolder;      // the folder shown first; empty or gone: the desktop
    QWidget* owner = nullptr; // null: the dialog is not owned and blocks no window
};

struct MessageBoxRequest {
    CString text;
    UINT type = MB_OK;
    CString caption;
    QWidget* owner = nullptr;
};

class Prompts {
public:
    virtual ~Prompts() = default;
    // The chosen file's full path, or nothing when cancelled.
    virtual std::optional<CString> ChooseFile(const FileDialogRequest& request) = 0;
    // The chosen folder's full path, or nothing when cancelled.
    virtual std::optional<CString> ChooseFolder(const FolderDialogRequest& request) = 0;
    // The button pressed (IDOK, IDCANCEL, IDYES, IDNO).
    virtual int ShowMessageBox(const MessageBoxRequest& request) = 0;
};

// The prompts in use: the installed ones, or the real dialogs.
Prompts& CurrentPrompts();
// Installs `prompts` (null: the real dialogs again); returns what was installed before.
Prompts* SetPrompts(Prompts* prompts);

// The real dialogs, on Qt's widgets.
class QtPrompts final : public Prompts {
public:
    std::optional<CString> ChooseFile(const FileDialogRequest& request) override;
    std::optional<CString> ChooseFolder(const FolderDialogRequest& request) override;
    int ShowMessageBox(const MessageBoxRequest& request) override;
};

// The message-box sink of the dialog layer: AfxMessageBox from any thread is carried out on
// the dialog's thread through CurrentPrompts(), owned by the main window when there is one and
// captioned with the application's name, and returns once answered. The first call creates it
// and must be made on the dialog's thread; install it with SetMessageBoxSink.
MessageBoxSink* DialogMessageBoxSink();

} // namespace corvid
