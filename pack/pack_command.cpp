// The pack command's core: checks the two paths, writes the data file and the manifest under
// temporary names, and puts both in place only when the whole walk has succeeded.
#include "pack/pack_command.h"

#include "archive/archive_error.h"
#include "archive/pair_paths.h"
#include "formats/layout.h"
#include "pack/base_tree.h"
#include "pack/reusable_records.h"
#include "platform/core/file.h"
#include "platform/core/filefind.h"
#include "platform/core/fsops.h"
#include "platform/core/replace_set.h"
#include "platform/core/text_format.h"
#include "platform/core/utf.h"
#include "platform/core/window.h"
#include "res/strings.h"

#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>
#include <string>
#include <utility>
#include <vector>

CString TrimTrailingBackslashes(CString path)
{
    while (path.size() > 1 && path.back() == u'\\') path.pop_back();
    return path;
}

namespace corvid {

namespace {

namespace lo = corvid::layout;

// Passes the walk's progress on to the caller's receiver and keeps the files left out, which the
// closing message names.
class SkipRecorder final : public PackProgress {
public:
    explicit SkipRecorder(PackProgress* next) : m_next(next) {}
    void FileStarted(const CString& path, std::uint64_t size) override
    {
        if (m_next) m_next->FileStarted(path, size);
    }
    void FileSkipped(const CString& path, const CString& reason) override
    {
        m_skipped.push_back(ShownPath(path) + u": " + reason);
        if (m_next) m_next->FileSkipped(path, reason);
    }
    const std::vector<CString>& Skipped() const { return m_skipped; }

private:
    PackProgress* m_next;
    std::vector<CString> m_skipped;
};

// Everything one run holds, released however the run ends: the temporary data file is
// closed and removed unless committed, the manifest buffer freed, the progress receiver and
// the older archive put back.
class PackRun {
public:
    PackRun(PackProgress* progress, const ReusableRecords* reuse)
        : m_previousProgress(SetPackProgress(progress)), m_previousReuse(SetPackReuse(reuse))
    {
    }
    ~PackRun() { Release(); }
    PackRun(const PackRun&) = delete;
    PackRun& operator=(const PackRun&) = delete;

    void Release() noexcept
    {
        g_pakOut.Discard();
        std::free(g_manBuf);
        g_manBuf = nullptr;
        g_manPos = 0;
        SetPackProgress(m_previousProgress);
        SetPackReuse(m_previousReuse);
    }

private:
    PackProgress* m_previousProgress;
    const ReusableRecords* m_previousReuse;
};

// Paths are built with "\\" inside the pack; the message shows them as the system writes them.
void ShowFailure(const char16_t* heading, const CString& path, const CString& reason)
{
    AfxMessageBox(CString(heading) + ShownPath(path) + u"\n" + reason, MB_OK);
}

} // namespace

CString PackTargetPath(const CString& targetText)
{
    // Only the file name is searched for its extension: a "." in a folder name ("~/.local/x")
    // says nothing about the file's type.
    const std::size_t separator = targetText.find_last_of(u"\\/");
    const std::size_t nameStart = separator == CString::npos ? 0 : separator + 1;
    const std::size_t dot = targetText.find(u'.', nameStart);
    CString extension(targetText.substr(dot == CString::npos ? nameStart : dot + 1));
    extension.MakeUpper();
    return extension == u"PAK" ? targetText : targetText + u".PAK";
}

std::optional<CString> LoneMediaFolder(const CString& folderText)
{
    if (folderText.IsEmpty()) return std::nullopt;
    CFileFind find;
    BOOL more = find.FindFile(TrimTrailingBackslashes(folderText) + u"\\*.*");
    std::optional<CString> media;
    while (more) {
        more = find.FindNextFile();
        if (find.IsDots()) continue;
        CString upper = find.GetFileName();
        upper.MakeUpper();
        if (media || find.GetKind() != CFileFind::Kind::Directory || upper != u"MEDIA") return std::nullopt;
        media = find.GetFilePath();
    }
    return media;
}

namespace {

// The folder and the target of a pack, checked before anything is created: `folderPath` ends
// with "\\", `targetPath` is the data file to write (the target text as PackTargetPath takes
// it, or as it stands with `exactTarget`). Shows the message and returns false when one cannot
// be used.
bool CheckPackPaths(const CString& folderText, const CString& targetText, bool exactTarget, CString& folderPath,
                    CString& targetPath)
{
    // An empty text would name the file system's root; refuse it and a missing folder before
    // anything is created.
    if (folderText.IsEmpty()) {
        AfxMessageBox(text::kPackNoFolder, MB_OK);
        return false;
    }
    folderPath = TrimTrailingBackslashes(folderText) + u'\\';
    const DWORD attributes = GetFileAttributesW(folderPath);
    if (attributes == INVALID_FILE_ATTRIBUTES || (attributes & FILE_ATTRIBUTE_DIRECTORY) == 0) {
        // A file there is called a file, not a missing folder ("x/" asks for a folder, so the
        // name is looked at without its separators).
        CString bare = folderText;
        while (bare.size() > 1 && (bare.back() == u'\\' || bare.back() == u'/')) bare.pop_back();
        const DWORD bareAttributes = GetFileAttributesW(bare);
        const bool isFile =
            bareAttributes != INVALID_FILE_ATTRIBUTES && (bareAttributes & FILE_ATTRIBUTE_DIRECTORY) == 0;
        AfxMessageBox((isFile ? text::kPackFolderIsAFile : text::kPackFolderNotFound) + folderText, MB_OK);
        return false;
    }

    // The target names a data file: not a folder, not a name ending in a separator (which would
    // give a hidden ".PAK" in that folder), not the manifest (which would give "X.PAK.MAN.PAK").
    if (targetText.IsEmpty() || targetText.back() == u'/' || targetText.back() == u'\\') {
        AfxMessageBox(text::kPackTargetNotAFile + targetText, MB_OK);
        return false;
    }
    if (const DWORD targetAttributes = GetFileAttributesW(targetText);
        targetAttributes != INVALID_FILE_ATTRIBUTES && (targetAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
        AfxMessageBox(text::kPackTargetIsAFolder + targetText, MB_OK);
        return false;
    }
    if (CString upper = targetText; (upper.MakeUpper(), upper.ends_with(u".MAN"))) {
        AfxMessageBox(text::kPackTargetIsAManifest + targetText, MB_OK);
        return false;
    }
    targetPath = exactTarget ? targetText : PackTargetPath(targetText);
    try {
        if (IsPathInside(targetPath, folderPath)) {
            AfxMessageBox(text::kPackTargetInsideFolder + targetPath, MB_OK);
            return false;
        }
    } catch (const CFileException& e) {
        ShowFailure(text::kPackFailed, e.Path(), WithDetail(text::kReasonCreateOutput, e.Reason()));
        return false;
    }
    return true;
}

// Writes the pair for `targetPath` from the folder (over `base` when given) and puts it in place;
// see PackArchive.
bool WritePair(const CString& folderPath, const CString& targetPath, PackProgress* progress, unsigned threads,
               PackCompression compression, const ReusableRecords* reusable, const PackBase* base)
{
    const CString manifestPath = targetPath + u".MAN";
    g_bStopPack = false;
    SkipRecorder skips(progress);
    PackRun run(&skips, reusable);
    ReplacingFile manifest;
    try {
        g_pakOut.Create(targetPath);
        std::uint8_t header[lo::kDataFileHeaderSize];
        lo::PutU32(header, lo::kDataFileHeader);
        g_pakOut.File().Write(header, sizeof header);

        g_manBuf = static_cast<std::uint8_t*>(std::malloc(kManifestBufferSize));
        if (g_manBuf == nullptr) throw PackError(manifestPath, text::kReasonOutOfMemory);
        std::memcpy(g_manBuf, lo::kFixedStart.data(), lo::kFixedStart.size());
        g_manPos = static_cast<std::int32_t>(lo::kFixedStart.size());

        PackFolder(folderPath, u"MEDIA\\", threads, compression, base);

        // The walk leaves g_manPos one byte short of the last record's end: exactly the bytes
        // the manifest stores.
        manifest.Create(manifestPath);
        manifest.File().Write(g_manBuf, static_cast<std::size_t>(g_manPos));
        // Both files complete, on the disk and closed (late write errors show at close) before
        // either replaces anything: a power cut after the renames finds the new pair whole.
        manifest.File().Flush();
        g_pakOut.File().Flush();
        manifest.File().Close();
        g_pakOut.File().Close();
        // A stop asked for after the last file still keeps the old pair: nothing is replaced.
        if (g_bStopPack) throw PackError(targetPath, text::kReasonPackStopped);
    } catch (const PackError& e) {
        ShowFailure(text::kPackFailed, e.Path(), e.Reason());
        return false;
    } catch (const CFileException& e) {
        ShowFailure(text::kPackFailed, e.Path(), WithDetail(text::kReasonCreateOutput, e.Reason()));
        return false;
    } catch (const std::bad_alloc&) {
        ShowFailure(text::kPackFailed, folderPath, text::kReasonOutOfMemory);
        return false;
    }

    // The two renames are one step, under the pair's lock, so that no reader opens one file of
    // each version and no kill leaves a mixed pair: a replacement that an earlier pack left
    // unfinished is completed first, then this one is committed through its record.
    try {
        const FolderLock lock = FolderLock::Take(g_pakOut.Folder(), true, kPairLockPatience, targetPath);
        RecoverReplace(g_pakOut.Folder(), g_pakOut.FinalName(), targetPath + u".corvid-commit");
        // What killed runs left beside the pair (no running pack holds it) goes now.
        for (const std::string& name :
             {g_pakOut.FinalName(), manifest.FinalName(), ReplaceRecordName(g_pakOut.FinalName())}) {
            RemoveAbandonedTemporaries(g_pakOut.Folder(), name);
        }
        ReplaceSet::Commit({&g_pakOut, &manifest});
    } catch (const ReplaceInterrupted& e) {
        ShowFailure(text::kPackReplaceInterrupted, e.Path(), WithDetail(text::kReasonCreateOutput, e.Reason()));
        return false;
    } catch (const CFileException& e) {
        const CString reason = e.Operation() == "lock" ? CString(text::kArchiveBusy) + targetPath
                                                       : WithDetail(text::kReasonCreateOutput, e.Reason());
        ShowFailure(text::kPackFailed, e.Path(), reason);
        return false;
    }

    run.Release();
    CString finished = text::kPackFinished;
    for (const CString& skipped : skips.Skipped()) finished += CString(u"\n") + text::kWarningPrefix + skipped;
    AfxMessageBox(finished, MB_OK);
    return true;
}

} // namespace

bool PackArchive(const CString& folderText, const CString& targetText, PackProgress* progress, unsigned threads,
                 PackCompression compression, const PackReuse& reuse)
{
    if (compression == PackCompression::Fast && !FastDeflateAvailable()) {
        AfxMessageBox(text::kPackFastUnavailable, MB_OK);
        return false;
    }
    CString folderPath;
    CString targetPath;
    if (!CheckPackPaths(folderText, targetText, false, folderPath, targetPath)) return false;

    // The older archive is opened before anything is written, as any reader opens it. The target
    // is only a chance to save time: when it is missing or does not read, every file is
    // compressed, and nothing is said.
    std::unique_ptr<ReusableRecords> reusable;
    if (reuse.from == PackReuse::From::Archive) {
        try {
            reusable = std::make_unique<ReusableRecords>(reuse.archive);
        } catch (const ArchiveError& e) {
            AfxMessageBox(CString(text::kPackReuseUnusable) + e.Message(), MB_OK);
            return false;
        }
    } else if (reuse.from == PackReuse::From::Target && GetFileAttributesW(targetPath) != INVALID_FILE_ATTRIBUTES) {
        try {
            reusable = std::make_unique<ReusableRecords>(targetPath);
        } catch (const ArchiveError&) {
        } catch (const std::bad_alloc&) {
        }
    }

    return WritePair(folderPath, targetPath, progress, threads, compression, reusable.get(), nullptr);
}

bool UpdateArchive(const CString& archivePath, const CString& folderText, const CString& targetText,
                   PackProgress* progress, unsigned threads, UpdateReport* report)
{
    CString folderPath;
    CString targetPath;
    const bool inPlace = targetText.IsEmpty();
    if (!CheckPackPaths(folderText, inPlace ? archivePath : targetText, inPlace, folderPath, targetPath)) return false;

    // The archive is read as any reader reads it; its manifest becomes the tree the folder is
    // copied over, and its data file stays open for the records that are copied.
    std::unique_ptr<ReusableRecords> records;
    try {
        records = std::make_unique<ReusableRecords>(archivePath, true);
    } catch (const ArchiveError& e) {
        AfxMessageBox(CString(text::kUpdateArchiveUnusable) + e.Message(), MB_OK);
        return false;
    } catch (const std::bad_alloc&) {
        ShowFailure(text::kPackFailed, archivePath, text::kReasonOutOfMemory);
        return false;
    }
    BaseEntry tree;
    try {
        tree = BaseTreeOf(records->GetManifest(), FindManifestPath(archivePath));
    } catch (const PackError& e) {
        ShowFailure(text::kPackFailed, e.Path(), e.Reason());
        return false;
    } catch (const std::bad_alloc&) {
        ShowFailure(text::kPackFailed, archivePath, text::kReasonOutOfMemory);
        return false;
    }
    const PackBase base{records.get(), &tree, report};
    return WritePair(folderPath, targetPath, progress, threads, PackCompression::Standard, records.get(), &base);
}

} // namespace corvid
