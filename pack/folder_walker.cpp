// The folder walker: the record layout of writing and the depth-first walk.
#include "pack/folder_walker.h"

#include "archive/system_reason.h"
#include "formats/data_record.h"
#include "formats/filetype.h"
#include "formats/layout.h"
#include "pack/reusable_records.h"
#include "platform/core/filefind.h"
#include "platform/core/text_format.h"
#include "platform/core/utf.h"
#include "res/strings.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <deque>
#include <memory>
#include <new>
#include <optional>
#include <system_error>
#include <unordered_map>
#include <utility>

namespace corvid {

namespace {

namespace lo = corvid::layout;

// What one walk keeps across folders: the folders on the current path (a link back to one of
// them is a cycle), the data file itself (a link to it must not be packed into it) and the
// pool that compresses the files.
struct WalkState {
    explicit WalkState(PackRun& r) : run(r), progress(r.Events()), reuse(r.reuse) {}
    PackRun& run;
    std::vector<NodeId> ancestors;
    NodeId dataFile;
    bool haveDataFile = false;
    CompressPool* pool = nullptr;
    PackEvents* progress = nullptr;
    const ReusableRecords* reuse = nullptr;
    const ReusableRecords* base = nullptr; // the base archive's records (PackBase)
    UpdateReport* report = nullptr;
    // The files of the folder that stand for a file of the base archive, in walk order: whether
    // each was replaced or is unchanged is known only once the pool compared it with the base's
    // record. A deque, so that the flags the pool sets stay where they are as files are added.
    struct Replacing {
        CString archivePath;
        bool same = false;
    };
    std::deque<Replacing> replacing;
};

// Makes room for a block of `size` bytes at `pos` in `buffer`, zero-filled; throws when it
// would pass the buffer's end (the manifest would then not fit into its 8 MiB).
std::uint8_t* ClaimBlock(std::uint8_t* buffer, std::int32_t pos, std::size_t size, const CString& diskPath)
{
    const auto at = static_cast<std::size_t>(pos);
    if (size > kManifestBufferSize || at > kManifestBufferSize - size) {
        throw PackError(diskPath, text::kReasonManifestFull);
    }
    std::uint8_t* block = buffer + at;
    std::memset(block, 0, size);
    return block;
}

void CheckNameLength(const CString& name, const CString& diskPath)
{
    if (name.size() > lo::kMaxNameUnits) throw PackError(diskPath, text::kReasonNameTooLong);
}

void PutName(std::uint8_t* p, const CString& name)
{
    lo::PutU16(p, static_cast<std::uint16_t>(name.size()));
    p += 2;
    for (char16_t unit : name) {
        lo::PutU16(p, static_cast<std::uint16_t>(unit));
        p += 2;
    }
}

// The data offset and file size fields of the entry block at `block` (which starts at the
// entry's type code) for an entry named `name`.
std::uint8_t* EntrySizeFields(std::uint8_t* block, const CString& name)
{
    return block + (lo::kEntryNameOffset - lo::kEntryTypeOffset) + 2 * name.size();
}

void PutEntrySizes(std::uint8_t* block, const CString& name, std::uint32_t dataOffset, std::uint32_t fileSize)
{
    std::uint8_t* fields = EntrySizeFields(block, name);
    lo::PutU32(fields, dataOffset);
    lo::PutU32(fields + 4, fileSize);
}

// A name the manifest can hold and a later unpack can turn back into the same name: valid
// UTF-8 on disk, and no "\", which would become a separator on the way back.
void CheckListedName(const CFileFind& find, const CString& diskPath)
{
    if (!find.IsNameValid()) throw PackError(diskPath, text::kReasonNameNotUtf8);
    // The path shown turns every "\\" into a separator; the reason quotes the name as it is.
    if (find.GetFileName().Find(u'\\') >= 0) {
        throw PackError(diskPath, FormatText(text::kReasonNameHasBackslash, {find.GetFileName()}));
    }
}

// Opens the file and queues it for the pool, which reads, compresses and appends its data
// record and fills in the entry's data offset and file size at `entryFields`. Failures met
// here throw naming `path`; the pool reports its own later, in walk order.
// `archivePath` is the entry's path in the archive ("MEDIA/UI/B.PNG"), by which a record of an
// older archive is looked up.
// `same` (when given) is set when the older record holds exactly the file's bytes.
void QueueDataRecord(WalkState& state, const CString& path, const CString& archivePath, const NodeId& id,
                     std::uint64_t listedLength, std::uint8_t* entryFields, bool* same)
{
    // A file an earlier entry reached through another link is still held open by the pool.
    state.pool->WaitUntilReleased(id);
    auto in = std::make_unique<CFile>();
    CFileException openError;
    if (!in->Open(path, CFile::modeRead | CFile::shareDenyWrite, &openError)) {
        throw PackError(path, WithDetail(text::kReasonCannotReadFile, openError.Reason()));
    }
    // The file may have changed since it was listed; its open length is the one stored.
    const std::uint64_t size = in->LengthAtOpen();
    if (size > lo::kMaxU32 || listedLength > lo::kMaxU32) throw PackError(path, text::kReasonFileTooLarge);
    if (state.progress != nullptr) state.progress->FileStarted(path, size);
    std::optional<ReuseCandidate> reuse;
    if (state.reuse != nullptr) reuse = state.reuse->Find(archivePath, static_cast<std::uint32_t>(size));
    state.pool->Submit(std::move(in), path, id, static_cast<std::uint32_t>(size), entryFields, reuse, same);
}

// One entry of a folder as the pack stores it: listed on disk, taken from the base archive, or
// both (a file of the folder that replaces the archive's, which keeps the archive's spelling).
struct Listed {
    CString name;
    bool isFolder = false;
    CString diskPath;         // empty: the base archive's entry only
    NodeId id;                // on disk
    std::uint64_t length = 0; // on disk
    const BaseEntry* base = nullptr;
    // What makes the entry unpackable, found while listing: thrown when the walk reaches the
    // entry, so that a failure of a file queued before it is still the one reported.
    std::optional<PackError> problem;
};

struct Subfolder {
    CString relativePath; // parent's relative path + name + "/"
    CString diskPath;     // ends with "\"; empty when only the base archive has the folder
    NodeId id;
    const BaseEntry* base = nullptr;
};

// Keeps a folder on the current path while its subtree is walked.
class AncestorScope {
public:
    AncestorScope(WalkState& state, NodeId id) : m_state(state) { m_state.ancestors.push_back(id); }
    ~AncestorScope() { m_state.ancestors.pop_back(); }
    AncestorScope(const AncestorScope&) = delete;
    AncestorScope& operator=(const AncestorScope&) = delete;

private:
    WalkState& m_state;
};

// The entries of the folder at `folderPath` on disk, in the listing's order, each checked as a
// pack must check it before anything of it is stored; our temporary files are left out.
std::vector<Listed> ListDiskFolder(WalkState& state, const CString& folderPath)
{
    CString pattern = folderPath;
    if (pattern.IsEmpty() || pattern.back() != u'\\') pattern += u'\\';
    pattern += u"*.*";

    // A listing that cannot start is an error; one that starts and finds nothing (FALSE with no
    // error) is an empty folder.
    CFileFind find;
    BOOL more = find.FindFile(pattern);
    if (!more && find.GetLastError() != 0) {
        throw PackError(folderPath, WithSystemReason(text::kReasonCannotList, find.GetLastError()));
    }
    // The game's file system holds names apart only by more than their case: two that differ
    // in case alone would be one file there.
    std::unordered_map<std::u16string, CString> namesInFolder;
    std::vector<Listed> listed;
    while (more) {
        more = find.FindNextFile();
        if (find.IsDots()) continue;
        const CString diskPath = find.GetFilePath();
        const CString name = find.GetFileName();
        const NodeId id{find.GetDeviceId(), find.GetInodeId()};
        const bool isFolder = find.GetKind() == CFileFind::Kind::Directory;
        // A temporary file of ours (an unpack killed while it replaced a file left it) is no
        // part of the tree the user made.
        if (find.GetKind() == CFileFind::Kind::File && find.IsNameValid() && IsTemporaryName(name) &&
            !(state.haveDataFile && id == state.dataFile)) {
            if (state.progress != nullptr) state.progress->FileSkipped(diskPath, text::kReasonOurTemporary);
            continue;
        }
        Listed& item =
            listed.emplace_back(Listed{name, isFolder, diskPath, id, find.GetLength(), nullptr, std::nullopt});
        try {
            CheckListedName(find, diskPath);
            if (const auto [twin, first] = namesInFolder.try_emplace(NtfsUpcase(name), name); !first) {
                throw PackError(diskPath, FormatText(text::kReasonNameCaseTwin, {twin->second}));
            }
            switch (find.GetKind()) {
            case CFileFind::Kind::Directory:
                if (std::find(state.ancestors.begin(), state.ancestors.end(), id) != state.ancestors.end()) {
                    throw PackError(diskPath, text::kReasonLinkCycle);
                }
                break;
            case CFileFind::Kind::File:
                if (state.haveDataFile && id == state.dataFile) throw PackError(diskPath, text::kReasonPacksTarget);
                if (find.GetLength() > lo::kMaxU32) throw PackError(diskPath, text::kReasonFileTooLarge);
                break;
            case CFileFind::Kind::Broken:
                throw PackError(diskPath, WithSystemReason(text::kReasonCannotStat, find.GetStatError()));
            case CFileFind::Kind::Other: throw PackError(diskPath, text::kReasonNotRegularFile);
            }
        } catch (const PackError& e) {
            item.problem = e;
        }
    }
    return listed;
}

CString ArchivePathOf(const CString& relativePath, const CString& name)
{
    CString path = relativePath + name;
    path.Replace(u'\\', u'/');
    return path;
}

// The folder's entries as a pack of the base archive's tree with the disk folder copied over it
// would list them: the disk's entries replace the base's of the same name (case ignored), under
// the base's spelling, the others are added; in the listing's (NTFS) order. Without a base, the
// disk's listing as it is.
std::vector<Listed> ListFolder(WalkState& state, const CString& folderPath, const BaseEntry* base,
                               const CString& relativePath)
{
    std::vector<Listed> listed;
    if (!folderPath.IsEmpty()) listed = ListDiskFolder(state, folderPath);
    if (base == nullptr) return listed;

    std::unordered_map<std::u16string, std::size_t> onDisk;
    onDisk.reserve(listed.size());
    for (std::size_t i = 0; i < listed.size(); ++i) onDisk.emplace(NtfsUpcase(listed[i].name), i);
    for (const BaseEntry& entry : base->children) {
        const auto found = onDisk.find(NtfsUpcase(entry.name));
        if (found == onDisk.end()) {
            listed.push_back({entry.name, entry.isFolder, CString(), NodeId{}, 0, &entry, std::nullopt});
            continue;
        }
        Listed& item = listed[found->second];
        // A folder cannot be copied over a file of that name, nor a file over a folder.
        if (item.isFolder != entry.isFolder && !item.problem) {
            item.problem = PackError(item.diskPath, FormatText(entry.isFolder ? text::kReasonUpdateFileOverFolder
                                                                              : text::kReasonUpdateFolderOverFile,
                                                               {ArchivePathOf(relativePath, entry.name)}));
        }
        item.name = entry.name;
        item.base = &entry;
    }
    std::stable_sort(listed.begin(), listed.end(),
                     [](const Listed& a, const Listed& b) { return NtfsNameLess(a.name, b.name); });
    return listed;
}

void WalkFolder(WalkState& state, const CString& folderPath, const BaseEntry* base, const CString& relativePath)
{
    PackRun& run = state.run;
    const std::int32_t start = run.ManifestPosition();
    const std::vector<Listed> listed = ListFolder(state, folderPath, base, relativePath);
    std::vector<Subfolder> subfolders;
    for (const Listed& item : listed) {
        // Entries taken from the base archive alone are named by their path in it.
        const CString shownPath = item.diskPath.IsEmpty() ? ArchivePathOf(relativePath, item.name) : item.diskPath;
        if (run.Stop()) throw PackError(shownPath, text::kReasonPackStopped);
        if (item.problem) throw *item.problem;
        if (item.isFolder) {
            const CString entryName = item.name + u'/';
            run.AppendEntryBlock(0, entryName, 0, 0, shownPath);
            subfolders.push_back({relativePath + entryName, item.diskPath.IsEmpty() ? CString() : item.diskPath + u'\\',
                                  item.id, item.base});
            continue;
        }
        const auto typeCode = static_cast<std::uint8_t>(FileTypeFromExtension(ExtensionOf(item.name)));
        // The entry goes in first, as the record order has it; its offset and size are filled in
        // when the pool appends the data record.
        const std::int32_t entryPos = run.ManifestPosition();
        run.AppendEntryBlock(typeCode, item.name, 0, 0, shownPath);
        std::uint8_t* fields = EntrySizeFields(run.ManifestBuffer() + entryPos, item.name);
        if (item.diskPath.IsEmpty()) {
            state.pool->SubmitCopy(state.base->RecordAt(item.base->dataOffset), shownPath, fields);
            if (state.report != nullptr) ++state.report->kept;
            continue;
        }
        const CString archivePath =
            state.reuse != nullptr || state.report != nullptr ? ArchivePathOf(relativePath, item.name) : CString();
        bool* same = nullptr;
        if (state.report != nullptr && item.base == nullptr) state.report->added.push_back(archivePath);
        if (state.report != nullptr && item.base != nullptr)
            same = &state.replacing.emplace_back(WalkState::Replacing{archivePath}).same;
        QueueDataRecord(state, item.diskPath, archivePath, item.id, item.length, fields, same);
    }

    // Take back the leading field that no entry record follows and the final byte of the last
    // record; the next folder block writes that byte again, and after the last folder it is
    // the byte the stored manifest leaves off.
    run.SetManifestPosition(run.ManifestPosition() - 5);
    // All four bytes: the reader reads all four, so a folder may hold more than 65,535 entries.
    lo::PutU32(run.ManifestBuffer() + start - lo::kFolderCountSize - 4, static_cast<std::uint32_t>(listed.size()));

    for (const Subfolder& sub : subfolders) {
        CString folderRecordPath = sub.relativePath;
        folderRecordPath.Replace(u'\\', u'/');
        run.AppendFolderBlock(folderRecordPath, sub.diskPath.IsEmpty() ? folderRecordPath : sub.diskPath);
        if (sub.diskPath.IsEmpty()) {
            WalkFolder(state, sub.diskPath, sub.base, sub.relativePath);
            continue;
        }
        AncestorScope onPath(state, sub.id);
        WalkFolder(state, sub.diskPath, sub.base, sub.relativePath);
    }
}

} // namespace

PackError::PackError(CString path, CString reason)
    : std::runtime_error(Utf16ToUtf8Lossy(path) + ": " + Utf16ToUtf8Lossy(reason)), m_path(std::move(path)),
      m_reason(std::move(reason))
{
}

PackRun::PackRun(const std::atomic<bool>& stop, PackEvents* events) : m_stop(stop), m_events(events) {}

void PackRun::StartManifest()
{
    m_manBuf.reset(static_cast<std::uint8_t*>(std::malloc(kManifestBufferSize)));
    if (!m_manBuf) throw std::bad_alloc();
    std::memcpy(m_manBuf.get(), lo::kFixedStart.data(), lo::kFixedStart.size());
    m_manPos = static_cast<std::int32_t>(lo::kFixedStart.size());
}

std::span<const std::uint8_t> PackRun::Manifest() const { return {m_manBuf.get(), static_cast<std::size_t>(m_manPos)}; }

void PackRun::AppendEntryBlock(std::uint8_t typeCode, const CString& name, std::uint32_t dataOffset,
                               std::uint32_t fileSize, const CString& diskPath)
{
    CheckNameLength(name, diskPath);
    const std::size_t size = lo::kEntryFixedSize + 2 * name.size();
    std::uint8_t* p = ClaimBlock(m_manBuf.get(), m_manPos, size, diskPath);
    p[0] = typeCode;
    PutName(p + 1, name);
    PutEntrySizes(p, name, dataOffset, fileSize);
    // Trailing field and the next leading field stay zero.
    m_manPos += static_cast<std::int32_t>(size);
}

void PackRun::AppendFolderBlock(const CString& folderPath, const CString& diskPath)
{
    CheckNameLength(folderPath, diskPath);
    const std::size_t size = 1 + lo::kFolderFixedSize + 2 * folderPath.size() + 4;
    std::uint8_t* p = ClaimBlock(m_manBuf.get(), m_manPos, size, diskPath);
    PutName(p + 1, folderPath);
    // Entry count and the first leading field stay zero until the walk fills in the count.
    m_manPos += static_cast<std::int32_t>(size);
}

} // namespace corvid

void PackFolder(corvid::PackRun& run, CString folderPath, CString relativePath)
{
    using namespace corvid;
    WalkState state(run);

    NodeId root;
    // The folder a walk starts at is known by its path (its parent's listing is not at hand).
    if (const int error = IdentityOf(folderPath, root); error != 0) {
        throw PackError(folderPath, WithSystemReason(text::kReasonCannotList, error));
    }
    state.ancestors.push_back(root);
    if (IdentityOf(run.DataFile().File(), state.dataFile) == 0) state.haveDataFile = true;

    PackPoolSettings settings;
    settings.threads = run.threads;
    settings.compression = run.compression;
    settings.step = run.deflate;
    settings.stop = &run.Stop();
    settings.compressionFailed = [&run] { run.NoteCompressionFailed(); };
    if (PackEvents* events = run.Events()) {
        settings.bytesRead = [events](const CString& path, std::uint64_t bytes) { events->BytesRead(path, bytes); };
    }
    std::optional<CompressPool> pool;
    try {
        pool.emplace(run.DataFile().File(), settings);
    } catch (const std::system_error& e) {
        throw PackError(folderPath, WithDetail(text::kReasonCannotStartThread, e.what()));
    }
    state.pool = &*pool;
    if (run.base != nullptr) {
        state.base = run.base->records;
        state.report = run.base->report;
    }
    try {
        WalkFolder(state, folderPath, run.base != nullptr ? run.base->root : nullptr, relativePath);
    } catch (...) {
        // Whatever stopped the walk came after every queued file: a record before it that
        // failed is the first failure, and is reported instead.
        pool->Finish();
        throw;
    }
    pool->Finish();
    if (state.report != nullptr) {
        for (WalkState::Replacing& file : state.replacing) {
            (file.same ? state.report->unchanged : state.report->replaced).push_back(std::move(file.archivePath));
        }
    }
}
