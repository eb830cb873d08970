// The Pack button of the main dialog: packs the replacement folder named in edit 1003 into the
// data file named in edit 1006, on the dialog's thread.
#include "shell/corvid_dlg.h"

#include "pack/pack_command.h"
#include "res/resource.h"

void CCorvidDlg::OnPack()
{
    CString folderText;
    CString targetText;
    GetDlgItemTextW(IDC_MEDIA_DIR, folderText);
    GetDlgItemTextW(IDC_SAVE_PATH, targetText);

    // Runs to its end before the dialog handles anything else but its own message boxes, which
    // are modal to the dialog. An unpack running meanwhile waits at its next call to the dialog.
    corvid::PackArchive(folderText, targetText);
}
