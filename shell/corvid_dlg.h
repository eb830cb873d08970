// CCorvidDlg: the main dialog (template 102) with its browse commands and the unpack worker's
// busy message. The Unpack and Pack command handlers are members too, each defined in a file of
// its own beside this one.
#pragma once

#include "platform/ui/dialog.h"

#include <atomic>
#include <optional>
#include <vector>

// Set to ask a running pack to stop before its next file (a close of the dialog does); the pack
// then fails like any other and leaves nothing behind. OnPack clears it as it starts a pack.
extern std::atomic<bool> g_bStopPack;

// The deflate step of the dialog's packs: null for zlib's deflate(). Tests put in one that holds
// a pack at its first slice.
struct z_stream_s;
extern int (*g_pfnPackDeflate)(z_stream_s& stream, int flush);

class CCorvidDlg : public CDialogEx {
public:
    explicit CCorvidDlg(CWnd* pParent = nullptr);
    ~CCorvidDlg() override = default;

    BOOL OnInitDialog() override;

    // The application icon, shared by the window, its minimised drawing and dragging.
    HICON Icon() const { return m_hIcon; }

protected:
    HICON m_hIcon;

    // Enter in an edit, Esc and the close box end the dialog, but not under a running unpack
    // or pack: the worker is asked to stop after the current file and waited for first.
    void OnOK() override;
    void OnCancel() override;

    void OnPaint();
    HCURSOR OnQueryDragIcon();
    void OnUnpack(); // unpack_command_dlg.cpp
    void OnPack();   // pack/pack_command_dlg.cpp (returns when the pack is done, the window alive)
    LRESULT OnUnpackState(WPARAM wParam, LPARAM lParam);
    void OnBrowseFolder();
    void OnBrowseFile();
    // A .PAK (or its manifest) dropped anywhere but on edit 1006 starts the Unpack command with
    // it; a folder dropped onto the pack group fills edit 1003; a file dropped onto edit 1006
    // fills that. Of several paths only the first counts. No unpack starts while one is being
    // set up or runs, or while a pack runs.
    void OnDropFiles(int controlId, const std::vector<CString>& paths) override;

    DECLARE_MESSAGE_MAP()

private:
    // The Unpack command (unpack_command_dlg.cpp), with the archive the file picker would
    // ask for already given (dropped) or not.
    void RunUnpackCommand(const std::optional<CString>& archive);
    // The Unpack command up to the worker's start: true when the worker runs and owns g_pakIn,
    // false when the command ended (g_pakIn closed again).
    bool SetUpUnpack(const std::optional<CString>& archive);
    // After an unpack whose archive could be read: an empty edit 1003 gets the folder the
    // archive's tree went to (the output folder and the root name), ready to be packed.
    void OfferUnpackedTree();
    // Notes the folder a picker or a drop used last: `path` itself when it is a folder, else the
    // folder holding it.
    void NoteFolderUsed(const CString& path, bool isFolder);
    // Ends the dialog with `result`, first stopping and waiting for a running unpack. During a
    // pack it only asks the pack to stop; OnPack ends the dialog once the pack is over.
    void EndAfterUnpack(int result);
    // While a pack shows its progress: when the status is no longer `shownByPack`, someone else
    // (the unpack worker) wrote it, and that text is kept in `others` to come back after the pack.
    void KeepOthersStatus(const CString& shownByPack, CString& others) const;
    // Waits until no unpack worker runs any more, serving its calls to this dialog meanwhile.
    // With `askToStop` the worker is asked to stop after its current file.
    void WaitForUnpackWorker(bool askToStop);
    // The folder browser "请设置解压文件存放目录", not owned by the dialog (which stays usable),
    // with an edit box. Returns the chosen folder's path, empty when the user cancelled or chose
    // an item with no place in the file system; nothing when the shell's allocator could not be
    // had.
    // It starts in `startFolder` when that is given.
    static std::optional<CString> BrowseForFolder(const CString& startFolder);

    // All four are used on the dialog's thread only.
    bool m_unpackSettingUp = false;    // OnUnpack is running (its browser keeps the dialog usable)
    bool m_packRunning = false;        // OnPack is waiting for its pack's worker
    bool m_unpackWorkerActive = false; // started, and its final busy message not yet handled
    int m_closeResult = 0;             // a close asked for and under way (IDOK or IDCANCEL), or 0
    CString m_lastFolder;              // where the pickers start: the folder last used in this run
};
