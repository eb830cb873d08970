// The pack core: checks the two paths, writes the data file and the manifest under temporary
// names, and puts both in place only when the whole walk has succeeded.
#include "pack/pack_archive.h"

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
#include "res/strings.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>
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

using Kind = PackRefusal::Kind;

// A refusal as the run's result: told to the events once, and kept.
PackResult Refuse(PackEvents& events, PackResult result, Kind kind, CString path = {}, CString reason = {})
{
    result.written = false;
    result.refusal = PackRefusal{kind, std::move(path), std::move(reason)};
    events.Refused(*result.refusal);
    return result;
}

// `name` (native, one level) in the folder that holds `targetPath`, as messages show a path.
CString BesideTarget(const CString& targetPath, const std::string& name)
{
    const std::size_t separator = targetPath.find_last_of(u"/\\");
    const CString folder = separator == CString::npos ? CString() : CString(targetPath.substr(0, separator + 1));
    return ShownPath(folder + CString(Utf8ToUtf16Lossy(name)));
}

// Passes the walk's events on to the caller's receiver and keeps the files left out, which the
// closing message names.
class SkipRecorder final : public PackEvents {
public:
    explicit SkipRecorder(PackEvents& next) : m_next(next) {}
    // The walk and the pool's threads tell events at once: the caller's events hear them one at
    // a time.
    void FileStarted(const CString& path, std::uint64_t size) override
    {
        const std::lock_guard lock(m_mutex);
        m_next.FileStarted(path, size);
    }
    void BytesRead(const CString& path, std::uint64_t bytes) override
    {
        const std::lock_guard lock(m_mutex);
        m_next.BytesRead(path, bytes);
    }
    void FileSkipped(const CString& path, const CString& reason) override
    {
        const std::lock_guard lock(m_mutex);
        m_skipped.push_back(ShownPath(path) + u": " + reason);
        m_next.FileSkipped(path, reason);
    }
    std::vector<CString> TakeSkipped()
    {
        const std::lock_guard lock(m_mutex);
        return std::move(m_skipped);
    }

private:
    PackEvents& m_next;
    std::mutex m_mutex;
    std::vector<CString> m_skipped;
};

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

std::optional<CString> LoneMediaFolder(const CString& folderText, std::u16string_view rootName)
{
    CString wanted(rootName);
    wanted.MakeUpper();
    if (folderText.IsEmpty() || wanted.IsEmpty()) return std::nullopt;
    CFileFind find;
    BOOL more = find.FindFile(TrimTrailingBackslashes(folderText) + u"\\*.*");
    std::optional<CString> media;
    while (more) {
        more = find.FindNextFile();
        if (find.IsDots()) continue;
        CString upper = find.GetFileName();
        upper.MakeUpper();
        if (media || find.GetKind() != CFileFind::Kind::Directory || upper != wanted) return std::nullopt;
        media = find.GetFilePath();
    }
    return media;
}

namespace {

// The folder and the target of a pack, checked before anything is created: `folderPath` ends
// with "\\", `targetPath` is the data file to write (the target text as PackTargetPath takes
// it, or as it stands with `exactTarget`). The refusal when one cannot be used.
std::optional<PackRefusal> CheckPackPaths(const CString& folderText, const CString& targetText, bool exactTarget,
                                          CString& folderPath, CString& targetPath)
{
    // An empty text would name the file system's root; refuse it and a missing folder before
    // anything is created.
    if (folderText.IsEmpty()) return PackRefusal{Kind::NoFolder, {}, {}};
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
        return PackRefusal{isFile ? Kind::FolderIsAFile : Kind::FolderNotFound, folderText, {}};
    }

    // The target names a data file: not a folder, not a name ending in a separator (which would
    // give a hidden ".PAK" in that folder), not the manifest (which would give "X.PAK.MAN.PAK").
    if (targetText.IsEmpty() || targetText.back() == u'/' || targetText.back() == u'\\') {
        return PackRefusal{Kind::TargetNotAFile, targetText, {}};
    }
    if (const DWORD targetAttributes = GetFileAttributesW(targetText);
        targetAttributes != INVALID_FILE_ATTRIBUTES && (targetAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
        return PackRefusal{Kind::TargetIsAFolder, targetText, {}};
    }
    if (CString upper = targetText; (upper.MakeUpper(), upper.ends_with(u".MAN"))) {
        return PackRefusal{Kind::TargetIsAManifest, targetText, {}};
    }
    targetPath = exactTarget ? targetText : PackTargetPath(targetText);
    try {
        if (IsPathInside(targetPath, folderPath)) return PackRefusal{Kind::TargetInsideFolder, targetPath, {}};
    } catch (const CFileException& e) {
        return PackRefusal{Kind::Failed, e.Path(), WithDetail(text::kReasonCreateOutput, e.Reason())};
    }
    return std::nullopt;
}

// The leaf of `path`: what follows its last separator.
CString LeafOf(const CString& path)
{
    const std::size_t separator = path.find_last_of(u"\\/");
    return separator == CString::npos ? path : CString(path.substr(separator + 1));
}

// Gives the file `name` of `folder` the new name `newName` when nothing stands there (`shownPath`
// names it in errors): a link, or where the file system has none, a copy made durable before it
// is named. False when the name was taken meanwhile (nothing is replaced). Raises CFileException.
bool KeepUnderNewName(const FolderHandle& folder, const CString& path, const CString& newName, const CString& shownPath)
{
    if (folder.Link(NativePath(LeafOf(path)), NativePath(newName), shownPath)) return true;
    CFile from;
    CFileException openError;
    if (!from.Open(path, CFile::modeRead | CFile::shareDenyNone, &openError)) throw openError;
    ReplacingFile copy;
    copy.Create(folder, newName, shownPath);
    copy.File().AppendFrom(from, 0, from.LengthAtOpen());
    copy.File().Flush();
    return copy.CommitIfNew();
}

// Keeps the pair at `targetPath` (whose data file is `pakName` in `folder`) as the archive
// `targetPath` + ".bak" unless one is there already; see PackBackup. The caller holds the
// folder's lock, and commits right after. Raises CFileException; a backup half made then is
// either no archive (a manifest without its data file, which the next backup replaces) or whole.
PackBackup KeepBackup(const FolderHandle& folder, const std::string& pakName, const CString& targetPath)
{
    if (folder.StandingAt(pakName, targetPath) == FolderHandle::Standing::Nothing) return PackBackup::None;
    const CString backupPath = targetPath + u".bak";
    const CString backupManifestPath = backupPath + u".MAN";
    const std::string backupName = pakName + ".bak";
    if (folder.StandingAt(backupName, backupPath) != FolderHandle::Standing::Nothing) return PackBackup::Kept;
    // What a backup killed while copying left, and a manifest whose data file never came.
    RemoveAbandonedTemporaries(folder, backupName);
    RemoveAbandonedTemporaries(folder, backupName + ".MAN");
    folder.Remove(backupName + ".MAN");
    // The manifest first: the data file's name is what makes the backup an archive.
    const CString manifestPath = FindManifestPath(targetPath);
    if (GetFileAttributesW(manifestPath) != INVALID_FILE_ATTRIBUTES) {
        KeepUnderNewName(folder, manifestPath, LeafOf(backupManifestPath), backupManifestPath);
    }
    if (!KeepUnderNewName(folder, targetPath, LeafOf(backupPath), backupPath)) return PackBackup::Kept;
    // The new names are on the disk before the commit takes the old ones.
    folder.Sync();
    return PackBackup::Made;
}

// The path the new manifest of the pair `targetPath` is written to: that of the manifest a reader
// finds for it now, when that is a file under another spelling of the name ("D.PAK.man", as a
// copy from a case-insensitive disk leaves it), so that the new one replaces it instead of
// standing beside it as "D.PAK.MAN" (two manifests, one stale, which that disk cannot even hold
// both of); else the data file's name + ".MAN".
CString ManifestTargetPath(const CString& targetPath)
{
    const CString found = FindManifestPath(targetPath);
    const DWORD attributes = GetFileAttributesW(found);
    if (attributes == INVALID_FILE_ATTRIBUTES || (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
        return ManifestPathOf(targetPath);
    }
    return found;
}

// Writes the pair for `targetPath` from the folder (over `base` when given) and puts it in place;
// see PackArchive.
PackResult WritePair(const CString& folderPath, const CString& targetPath, PackEvents& events,
                     const std::atomic<bool>& stop, unsigned threads, PackCompression compression,
                     PackCompressor deflate, const ReusableRecords* reusable, const PackBase* base,
                     const PairVersion* replacing, bool backup)
{
    PackResult result;
    result.dataFile = targetPath;
    CString manifestPath = ManifestPathOf(targetPath);
    SkipRecorder skips(events);
    PackRun run(stop, &skips);
    run.threads = threads;
    run.compression = compression;
    run.deflate = deflate;
    run.reuse = reusable;
    run.base = base;
    ReplacingFile manifest;
    // A failure once a stop was asked for is the stop's doing (a read or write cut short), and
    // is told as the stop it is.
    const auto failed = [&](CString path, CString reason) {
        if (stop) return Refuse(events, std::move(result), Kind::Stopped, targetPath);
        return Refuse(events, std::move(result), run.CompressionFailed() ? Kind::CompressionFailed : Kind::Failed,
                      std::move(path), std::move(reason));
    };
    try {
        ReplacingFile& pakOut = run.DataFile();
        pakOut.Create(targetPath);
        std::uint8_t header[lo::kDataFileHeaderSize];
        lo::PutU32(header, lo::kDataFileHeader);
        pakOut.File().Write(header, sizeof header);

        try {
            run.StartManifest();
        } catch (const std::bad_alloc&) {
            throw PackError(manifestPath, text::kReasonOutOfMemory);
        }

        PackFolder(run, folderPath, u"MEDIA\\");

        // The walk leaves the write position one byte short of the last record's end: exactly
        // the bytes the manifest stores.
        const std::span<const std::uint8_t> bytes = run.Manifest();
        // Looked for as late as can be: the walk may have taken long.
        manifestPath = ManifestTargetPath(targetPath);
        manifest.Create(manifestPath);
        manifest.File().Write(bytes.data(), bytes.size());
        // Both files complete, on the disk and closed (late write errors show at close) before
        // either replaces anything: a power cut after the renames finds the new pair whole.
        manifest.File().Flush();
        pakOut.File().Flush();
        manifest.File().Close();
        pakOut.File().Close();
        // A stop asked for after the last file still keeps the old pair: nothing is replaced.
        if (stop) throw PackError(targetPath, text::kReasonPackStopped);
    } catch (const PackError& e) {
        return failed(e.Path(), e.Reason());
    } catch (const CFileException& e) {
        return failed(e.Path(), WithDetail(text::kReasonCreateOutput, e.Reason()));
    } catch (const std::bad_alloc&) {
        return failed(folderPath, text::kReasonOutOfMemory);
    }

    // The two renames are one step, under the pair's lock, so that no reader opens one file of
    // each version and no kill leaves a mixed pair: a replacement that an earlier pack left
    // unfinished is completed first, then this one is committed through its record.
    ReplacingFile& pakOut = run.DataFile();
    try {
        const FolderLock lock = FolderLock::Take(pakOut.Folder(), kPairLockPatience, targetPath);
        RecoverReplace(pakOut.Folder(), pakOut.FinalName(), targetPath + u".corvid-commit");
        // What was read is what is replaced, or nothing is: another update or pack that
        // committed meanwhile would otherwise be lost without a word.
        if (replacing != nullptr && CurrentPairVersion(targetPath) != *replacing) {
            return Refuse(events, std::move(result), Kind::ArchiveChanged, targetPath);
        }
        // What killed runs left beside the pair (no running pack holds it) goes now.
        for (const std::string& name :
             {pakOut.FinalName(), manifest.FinalName(), ReplaceRecordName(pakOut.FinalName())}) {
            for (const std::string& removed : RemoveAbandonedTemporaries(pakOut.Folder(), name)) {
                events.LeftoverRemoved(BesideTarget(targetPath, removed));
            }
        }
        // The pair about to be replaced (the version checked above) is kept when asked.
        if (backup) result.backup = KeepBackup(pakOut.Folder(), pakOut.FinalName(), targetPath);
        ReplaceSet::Commit({&pakOut, &manifest});
    } catch (const ReplaceInterrupted& e) {
        return Refuse(events, std::move(result), Kind::ReplaceInterrupted, e.Path(),
                      WithDetail(text::kReasonCreateOutput, e.Reason()));
    } catch (const CFileException& e) {
        const CString reason = e.Operation() == "lock" ? CString(text::kArchiveBusy) + targetPath
                                                       : WithDetail(text::kReasonCreateOutput, e.Reason());
        return Refuse(events, std::move(result), Kind::Failed, e.Path(), reason);
    }

    result.written = true;
    result.manifestFile = manifestPath;
    result.skipped = skips.TakeSkipped();
    if (base != nullptr && base->report != nullptr) result.update = std::move(*base->report);
    return result;
}

} // namespace

PackResult PackArchive(const PackRequest& request, PackEvents& events, const std::atomic<bool>& stop)
{
    if (request.compression == PackCompression::Fast && !FastDeflateAvailable()) {
        return Refuse(events, {}, Kind::FastUnavailable);
    }
    CString folderPath;
    CString targetPath;
    if (auto refusal = CheckPackPaths(request.folder, request.target, false, folderPath, targetPath)) {
        return Refuse(events, {}, refusal->kind, std::move(refusal->path), std::move(refusal->reason));
    }

    // The older archive is opened before anything is written, as any reader opens it. The target
    // is only a chance to save time: when it is missing or does not read, every file is
    // compressed, and nothing is said.
    const PackReuse& reuse = request.reuse;
    std::unique_ptr<ReusableRecords> reusable;
    if (reuse.from == PackReuse::From::Archive) {
        try {
            reusable = std::make_unique<ReusableRecords>(reuse.archive);
        } catch (const ArchiveError& e) {
            return Refuse(events, {}, Kind::ReuseUnusable, reuse.archive, e.Message());
        }
    } else if (reuse.from == PackReuse::From::Target && GetFileAttributesW(targetPath) != INVALID_FILE_ATTRIBUTES) {
        try {
            reusable = std::make_unique<ReusableRecords>(targetPath);
        } catch (const ArchiveError&) {
        } catch (const std::bad_alloc&) {
        }
    }

    // A pack's archive is the folder's whatever the target held (a reused record is one that
    // inflates to the file), so of two packs to one target the later simply stands, as with
    // any two writers of a file: no version check here, unlike an update.
    return WritePair(folderPath, targetPath, events, stop, request.threads, request.compression, request.deflate,
                     reusable.get(), nullptr, nullptr, request.backup);
}

PackResult UpdateArchive(const UpdateRequest& request, PackEvents& events, const std::atomic<bool>& stop)
{
    CString folderPath;
    CString targetPath;
    const bool inPlace = request.target.IsEmpty();
    if (auto refusal = CheckPackPaths(request.folder, inPlace ? request.archive : request.target, inPlace, folderPath,
                                      targetPath)) {
        return Refuse(events, {}, refusal->kind, std::move(refusal->path), std::move(refusal->reason));
    }

    // The archive is read as any reader reads it; its manifest becomes the tree the folder is
    // copied over, and its data file stays open for the records that are copied.
    std::unique_ptr<ReusableRecords> records;
    try {
        records = std::make_unique<ReusableRecords>(request.archive, true);
    } catch (const ArchiveError& e) {
        return Refuse(events, {}, Kind::UpdateArchiveUnusable, request.archive, e.Message());
    } catch (const std::bad_alloc&) {
        return Refuse(events, {}, Kind::Failed, request.archive, text::kReasonOutOfMemory);
    }
    BaseEntry tree;
    try {
        tree = BaseTreeOf(records->GetManifest(), FindManifestPath(request.archive));
    } catch (const PackError& e) {
        return Refuse(events, {}, Kind::Failed, e.Path(), e.Reason());
    } catch (const std::bad_alloc&) {
        return Refuse(events, {}, Kind::Failed, request.archive, text::kReasonOutOfMemory);
    }
    // The unpacked tree given one level too high: every file would be added once more below
    // MEDIA/MEDIA/ and nothing replaced. Refused before anything is written, unless the archive
    // really holds a folder of its root's name below its root.
    std::u16string root = records->GetManifest().Text(records->GetManifest().RootName());
    while (!root.empty() && (root.back() == u'/' || root.back() == u'\\')) root.pop_back();
    if (const std::optional<CString> inner = LoneMediaFolder(request.folder, root)) {
        const bool archiveHasOne = std::any_of(tree.children.begin(), tree.children.end(), [&](const BaseEntry& child) {
            return child.isFolder && NtfsNameEqualIgnoringCase(child.name, root);
        });
        if (!archiveHasOne) return Refuse(events, {}, Kind::FolderAboveRoot, request.folder, *inner);
    }
    UpdateReport report;
    const PackBase base{records.get(), &tree, &report};
    return WritePair(folderPath, targetPath, events, stop, request.threads, PackCompression::Standard, request.deflate,
                     records.get(), &base, inPlace ? &records->ReadVersion() : nullptr, request.backup);
}

std::vector<CString> PackEndMessages(const PackResult& result)
{
    if (result.written) {
        CString finished = text::kPackFinished;
        for (const CString& skipped : result.skipped) finished += CString(u"\n") + text::kWarningPrefix + skipped;
        return {finished};
    }
    if (!result.refusal) return {};
    const PackRefusal& r = *result.refusal;
    // Paths the walk built use "\\"; a failure shows them as the system writes them.
    const auto failure = [&](const char16_t* heading) {
        return CString(heading) + ShownPath(r.path) + u"\n" + r.reason;
    };
    switch (r.kind) {
    case Kind::NoFolder: return {CString(text::kPackNoFolder)};
    case Kind::FolderNotFound: return {text::kPackFolderNotFound + r.path};
    case Kind::FolderIsAFile: return {text::kPackFolderIsAFile + r.path};
    case Kind::TargetNotAFile: return {text::kPackTargetNotAFile + r.path};
    case Kind::TargetIsAFolder: return {text::kPackTargetIsAFolder + r.path};
    case Kind::TargetIsAManifest: return {text::kPackTargetIsAManifest + r.path};
    case Kind::TargetInsideFolder: return {text::kPackTargetInsideFolder + r.path};
    case Kind::FastUnavailable: return {CString(text::kPackFastUnavailable)};
    case Kind::ReuseUnusable: return {CString(text::kPackReuseUnusable) + r.reason};
    case Kind::UpdateArchiveUnusable: return {CString(text::kUpdateArchiveUnusable) + r.reason};
    case Kind::Stopped: return {CString(text::kPackStopped)};
    case Kind::Failed: return {failure(text::kPackFailed)};
    case Kind::CompressionFailed: return {CString(text::kCompressFailed), failure(text::kPackFailed)};
    case Kind::ReplaceInterrupted: return {failure(text::kPackReplaceInterrupted)};
    case Kind::ArchiveChanged: return {CString(text::kPackArchiveChanged) + ShownPath(r.path)};
    case Kind::FolderAboveRoot: {
        // The inner folder's own name is the root's, as it is spelt on disk.
        CString inner = ShownPath(r.reason);
        const std::size_t separator = r.reason.find_last_of(u"\\/");
        const CString name = separator == CString::npos ? r.reason : CString(r.reason.substr(separator + 1));
        return {FormatText(text::kUpdateFolderAboveRoot, {ShownPath(r.path), inner, name})};
    }
    }
    return {};
}

} // namespace corvid
