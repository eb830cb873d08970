// The Pack button of the main dialog: packs the replacement folder named in edit 1003 into the
// data file named in edit 1006 on a worker thread, while the dialog stays alive and shows the
// pack's progress.
#include "shell/corvid_dlg.h"

#include "pack/folder_count.h"
#include "pack/pack_archive.h"
#include "platform/core/file.h"
#include "platform/core/fsops.h"
#include "platform/core/text_format.h"
#include "platform/core/thread.h"
#include "platform/ui/win_app.h"
#include "res/resource.h"
#include "res/strings.h"
#include "shell/unpack_worker.h"

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

namespace {

using namespace corvid;

// The status shows at most this many progress texts a second, however fast files go by, so that
// it never floods the dialog's event loop.
constexpr std::chrono::milliseconds kStatusInterval(100);

// One pack on its worker thread: the two edits' texts in; its progress out, for the dialog to
// show at its own pace. The walker reports from the pack's thread; the dialog reads on its own.
class DialogPack final : public PackEvents {
public:
    DialogPack(CString folderText, CString targetText)
        : m_folderText(std::move(folderText)), m_targetText(std::move(targetText))
    {
    }

    static UINT ThreadProc(void* param)
    {
        auto& pack = *static_cast<DialogPack*>(param);
        if (!pack.m_folderText.IsEmpty()) {
            const std::uint32_t total = CountFolder(pack.m_folderText, g_bStopPack).files;
            std::lock_guard lock(pack.m_mutex);
            pack.m_total = total;
            pack.m_counted = true;
            pack.m_changed = true;
        }
        PackRequest request;
        request.folder = pack.m_folderText;
        request.target = pack.m_targetText;
        request.deflate = g_pfnPackDeflate;
        const PackResult result = PackArchive(request, pack, g_bStopPack);
        // Only closing the window stops a pack here: the window then goes once the pack has
        // cleaned up, with nothing to read. Otherwise the closing messages reach the dialog's
        // thread, which serves them while it waits.
        if (result.refusal && result.refusal->kind == PackRefusal::Kind::Stopped) return 0;
        for (const CString& message : PackEndMessages(result)) AfxMessageBox(message, MB_OK);
        return 0;
    }

    void FileStarted(const CString& path, std::uint64_t /*size*/) override
    {
        const std::size_t separator = path.find_last_of(u"\\/");
        std::lock_guard lock(m_mutex);
        ++m_done;
        m_current = separator == CString::npos ? path : CString(path.substr(separator + 1));
        m_changed = true;
    }

    // The progress text when there is news since the last call. A tree that changes while it is
    // packed may hold more files than were counted; the total then follows the count done.
    std::optional<CString> NewStatus()
    {
        std::lock_guard lock(m_mutex);
        if (!m_changed || !m_counted) return std::nullopt;
        m_changed = false;
        return FormatText(text::kPackStatusProgress,
                          {DecimalText(m_done), DecimalText(std::max(m_done, m_total)), m_current});
    }

private:
    const CString m_folderText;
    const CString m_targetText;
    std::mutex m_mutex;
    std::uint32_t m_done = 0;
    std::uint32_t m_total = 0;
    bool m_counted = false;
    bool m_changed = false;
    CString m_current;
};

} // namespace

std::atomic<bool> g_bStopPack{false};
int (*g_pfnPackDeflate)(z_stream_s& stream, int flush) = nullptr;

void CCorvidDlg::KeepOthersStatus(const CString& shownByPack, CString& others) const
{
    CString status;
    GetDlgItemTextW(IDC_STATUS, status);
    if (status != shownByPack) others = status;
}

void CCorvidDlg::OnPack()
{
    // One pack at a time; a close under way takes no new command.
    if (m_packRunning || m_closeResult != 0) return;

    CString folderText;
    CString targetText;
    GetDlgItemTextW(IDC_MEDIA_DIR, folderText);
    GetDlgItemTextW(IDC_SAVE_PATH, targetText);

    // A folder that the running unpack is writing into (or that holds its output) would be
    // packed half-written; refused before anything is created.
    if (m_unpackWorkerActive && !folderText.IsEmpty()) {
        const CString folderPath = TrimTrailingBackslashes(folderText) + u'\\';
        if (IsPathInside(folderPath, g_strOutDir) || IsPathInside(g_strOutDir, folderPath)) {
            AfxMessageBox(FormatText(text::kPackOverlapsUnpack, {TrimTrailingBackslashes(g_strOutDir), folderText}),
                          MB_OK);
            return;
        }
    }

    // The unpacked tree's own folder, above MEDIA, gives an archive of MEDIA/MEDIA/... that the
    // game cannot read: the MEDIA inside is offered instead. (It lies in the folder checked
    // above, so it cannot overlap the unpack either.)
    if (const std::optional<CString> media = LoneMediaFolder(folderText)) {
        const int answer = AfxMessageBox(
            FormatText(text::kPackAskMediaInside, {ShownPath(TrimTrailingBackslashes(folderText)), ShownPath(*media)}),
            MB_YESNOCANCEL | MB_ICONQUESTION);
        if (answer != IDYES && answer != IDNO) return;
        if (answer == IDYES) {
            // The edit shows what is packed, as if the user had picked it.
            folderText = ShownPath(*media);
            SetDlgItemTextW(IDC_MEDIA_DIR, folderText);
        }
    }

    CWnd* unpackButton = GetDlgItem(IDC_UNPACK);
    CWnd* packButton = GetDlgItem(IDC_PACK);
    CString statusBefore;
    GetDlgItemTextW(IDC_STATUS, statusBefore);

    // A stop asked for by an earlier close does not reach this pack.
    g_bStopPack = false;
    DialogPack pack(folderText, targetText);
    const std::shared_ptr<const std::atomic<bool>> finished = BeginWorkerThread(&DialogPack::ThreadProc, &pack);
    if (!finished) {
        AfxMessageBox(text::kPackNotStarted, MB_OK);
        return;
    }
    m_packRunning = true;
    if (unpackButton) unpackButton->EnableWindow(FALSE);
    if (packButton) packButton->EnableWindow(FALSE);
    CString shown = text::kPackStatusCounting;
    SetDlgItemTextW(IDC_STATUS, shown);

    // The handler returns when the pack is done, as it always has, but the window lives on
    // meanwhile: painting, the unpack worker's calls, the pack's own message boxes and a close,
    // which asks the pack to stop (at every turn, the request being cleared above) and is carried
    // out below.
    auto lastShown = std::chrono::steady_clock::now();
    WaitServingEvents([&] {
        if (finished->load()) return true;
        if (m_closeResult != 0) g_bStopPack = true;
        if (const auto now = std::chrono::steady_clock::now(); now - lastShown >= kStatusInterval) {
            if (std::optional<CString> status = pack.NewStatus()) {
                KeepOthersStatus(shown, statusBefore);
                shown = std::move(*status);
                SetDlgItemTextW(IDC_STATUS, shown);
                lastShown = now;
            }
        }
        return false;
    });

    m_packRunning = false;
    // What the status showed before the pack comes back, or what an unpack running meanwhile
    // last said there.
    KeepOthersStatus(shown, statusBefore);
    SetDlgItemTextW(IDC_STATUS, statusBefore);
    if (packButton) packButton->EnableWindow(TRUE);
    if (unpackButton && !m_unpackWorkerActive && !m_unpackSettingUp) unpackButton->EnableWindow(TRUE);

    // A close asked for during the pack is carried out now that the pack is over.
    if (const int closeResult = m_closeResult; closeResult != 0) {
        m_closeResult = 0;
        EndAfterUnpack(closeResult);
    }
}
