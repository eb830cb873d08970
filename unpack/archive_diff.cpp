// The comparison of two trees: each side turned into a tree of archive paths keyed by their
// upper-cased spelling, then the files both hold compared on a worker pool, each comparison
// streaming both sides through a fixed chunk.
#include "unpack/archive_diff.h"

#include "archive/data_file_reader.h"
#include "archive/manifest_file.h"
#include "archive/system_reason.h"
#include "formats/archive_path.h"
#include "formats/data_record.h"
#include "formats/manifest_reader.h"
#include "platform/core/filefind.h"
#include "platform/core/fsops.h"
#include "platform/core/text_format.h"
#include "platform/core/utf.h"
#include "platform/core/worker_pool.h"
#include "res/strings.h"

#include <algorithm>
#include <condition_variable>
#include <cstring>
#include <memory>
#include <mutex>
#include <new>
#include <optional>
#include <system_error>
#include <thread>
#include <unordered_map>
#include <unordered_set>
#include <utility>

namespace corvid {

namespace {

// The bytes of each side compared at a time: memory of a comparison stays a few of these (and
// what inflation itself keeps), however large the files.
constexpr std::size_t kCompareChunk = std::size_t{1} << 16;

// An entry of one side's tree.
struct Node {
    CString path;       // as shown: each level as first spelled; a folder's ends with "/"
    std::u16string key; // upper-cased levels joined by "/", no "/" behind
    bool isFolder = false;
    std::uint32_t dataOffset = 0; // a file of an archive: its record
    CString diskPath;             // a file of a folder: where it is
};

// Archive keys in archive-path order: "/" sorts before every unit a name can hold, so a folder's
// contents come right behind it and before any longer name that starts with the folder's.
bool KeyLess(std::u16string_view a, std::u16string_view b)
{
    const std::size_t common = std::min(a.size(), b.size());
    for (std::size_t i = 0; i < common; ++i) {
        const char16_t ua = a[i] == u'/' ? char16_t{0} : a[i];
        const char16_t ub = b[i] == u'/' ? char16_t{0} : b[i];
        if (ua != ub) return ua < ub;
    }
    return a.size() < b.size();
}

// One side's entries, each path once whatever its case, with the folders above every entry.
class Tree {
public:
    static constexpr std::size_t kNone = static_cast<std::size_t>(-1);

    // Adds the entry at `path` and the folders above it that are missing; returns its index, or
    // kNone for a path without a level. A name met again keeps its first spelling; a file met again
    // is the later one (as unpack writes it); a name that is a file and a folder is a folder, which
    // what lies below it needs.
    std::size_t Add(std::u16string_view path, bool isFolder)
    {
        const std::vector<std::u16string_view> levels = SplitArchivePath(path);
        std::u16string key;
        CString shown;
        std::size_t index = kNone;
        for (std::size_t i = 0; i < levels.size(); ++i) {
            const bool folder = isFolder || i + 1 < levels.size();
            if (!key.empty()) key += u'/';
            key += NtfsUpcase(levels[i]);
            const auto [found, added] = m_byKey.try_emplace(key, m_nodes.size());
            index = found->second;
            if (added) {
                Node node;
                node.path = shown + CString(levels[i]);
                if (folder) node.path += u'/';
                node.key = key;
                node.isFolder = folder;
                m_nodes.push_back(std::move(node));
            } else if (folder && !m_nodes[index].isFolder) {
                m_nodes[index].isFolder = true;
                m_nodes[index].path += u'/';
            }
            shown = m_nodes[index].path;
        }
        return index;
    }

    Node& At(std::size_t index) { return m_nodes[index]; }
    const std::vector<Node>& Nodes() const { return m_nodes; }

    const Node* Find(const std::u16string& key) const
    {
        const auto found = m_byKey.find(key);
        return found == m_byKey.end() ? nullptr : &m_nodes[found->second];
    }

    // Notes that the entry at `path` (and all below it) could not be taken as it is.
    void MarkTroubled(std::u16string_view path) { m_troubled.insert(ArchivePathKey(path)); }

    // True when `key` or a folder above it was marked.
    bool Troubled(const std::u16string& key) const
    {
        if (m_troubled.empty()) return false;
        for (std::size_t end = key.find(u'/'); end != std::u16string::npos; end = key.find(u'/', end + 1)) {
            if (m_troubled.contains(key.substr(0, end))) return true;
        }
        return m_troubled.contains(key);
    }

private:
    std::vector<Node> m_nodes;
    std::unordered_map<std::u16string, std::size_t> m_byKey;
    std::unordered_set<std::u16string> m_troubled;
};

// An archive's tree: its root, its folder records and their entries, as stored.
void AddArchive(Tree& tree, const Manifest& manifest)
{
    tree.Add(manifest.Text(manifest.RootName()), true);
    for (const ManifestFolder& folder : manifest.Folders()) {
        tree.Add(manifest.Text(folder.path), true);
        for (const ManifestEntry& entry : manifest.EntriesOf(folder)) {
            const std::size_t index = tree.Add(ArchivePathOf(manifest, folder, entry), entry.isSubfolder);
            if (index != Tree::kNone && !entry.isSubfolder) tree.At(index).dataOffset = entry.dataOffset;
        }
    }
}

// A folder's tree, as pack walks it: below "MEDIA/", links followed, our temporary files left out.
// What pack would refuse is a trouble, and the walk goes on.
class FolderWalk {
public:
    FolderWalk(Tree& tree, std::vector<DiffTrouble>& troubles) : m_tree(tree), m_troubles(troubles) {}

    void Run(const CString& folder)
    {
        const CString root = u"MEDIA/";
        m_tree.Add(root, true);
        CString diskFolder = folder;
        while (diskFolder.size() > 1 && (diskFolder.back() == u'/' || diskFolder.back() == u'\\'))
            diskFolder.pop_back();
        FileIdentity id;
        if (const int error = IdentityOf(diskFolder, id); error != 0) {
            Trouble(diskFolder, root, WithSystemReason(text::kReasonCannotList, error));
            return;
        }
        m_ancestors.push_back(id);
        Walk(diskFolder, root);
    }

private:
    void Trouble(const CString& diskPath, std::u16string_view archivePath, const CString& reason)
    {
        m_troubles.push_back({ShownPath(diskPath), reason});
        m_tree.MarkTroubled(archivePath);
    }

    void Walk(const CString& diskFolder, const CString& archiveFolder)
    {
        CFileFind find;
        BOOL more = find.FindFile(diskFolder + u"\\*.*");
        if (!more && find.GetLastError() != 0) {
            Trouble(diskFolder, archiveFolder, WithSystemReason(text::kReasonCannotList, find.GetLastError()));
            return;
        }
        struct Subfolder {
            CString diskPath;
            CString archivePath;
            FileIdentity id;
        };
        std::vector<Subfolder> subfolders;
        std::unordered_map<std::u16string, CString> namesInFolder;
        while (more) {
            more = find.FindNextFile();
            if (find.IsDots()) continue;
            const CString diskPath = find.GetFilePath();
            if (!find.IsNameValid()) {
                // Its name cannot be told apart from others: the folder is not what a pack would take.
                Trouble(diskPath, archiveFolder, text::kReasonNameNotUtf8);
                continue;
            }
            const CString name = find.GetFileName();
            const CString archivePath = archiveFolder + name;
            if (name.Find(u'\\') >= 0) {
                Trouble(diskPath, archiveFolder, FormatText(text::kReasonNameHasBackslash, {name}));
                continue;
            }
            if (const auto [twin, first] = namesInFolder.try_emplace(NtfsUpcase(name), name); !first) {
                Trouble(diskPath, archivePath, FormatText(text::kReasonNameCaseTwin, {twin->second}));
                continue;
            }
            switch (find.GetKind()) {
            case CFileFind::Kind::Directory: {
                const FileIdentity id{find.GetDeviceId(), find.GetInodeId()};
                if (std::find(m_ancestors.begin(), m_ancestors.end(), id) != m_ancestors.end()) {
                    Trouble(diskPath, archivePath, text::kReasonLinkCycle);
                    break;
                }
                m_tree.Add(archivePath, true);
                subfolders.push_back({diskPath, archivePath + u'/', id});
                break;
            }
            case CFileFind::Kind::File: {
                if (IsTemporaryName(name)) break;
                const std::size_t index = m_tree.Add(archivePath, false);
                m_tree.At(index).diskPath = diskPath;
                break;
            }
            case CFileFind::Kind::Broken:
                Trouble(diskPath, archivePath, WithSystemReason(text::kReasonCannotStat, find.GetStatError()));
                break;
            case CFileFind::Kind::Other: Trouble(diskPath, archivePath, text::kReasonNotRegularFile); break;
            }
        }
        find.Close();
        for (const Subfolder& sub : subfolders) {
            m_ancestors.push_back(sub.id);
            Walk(sub.diskPath, sub.archivePath);
            m_ancestors.pop_back();
        }
    }

    Tree& m_tree;
    std::vector<DiffTrouble>& m_troubles;
    std::vector<FileIdentity> m_ancestors; // the folders on the current path: a link back to one is a cycle
};

// Thrown through a comparison to end it early: the bytes differ, or the other side failed (and
// noted its trouble).
struct StopComparing {};

// One side's file, opened for comparing: a data record whose sizes were read, or a file on disk.
struct Opened {
    Opened(const DiffSide& sideOf, const Node& nodeOf) : side(&sideOf), node(&nodeOf) {}

    const DiffSide* side;
    const Node* node;
    DataRecord record;
    CFile file;
    std::uint64_t size = 0;

    bool IsRecord() const { return side->manifest != nullptr; }

    CString Place() const
    {
        return IsRecord() ? ShownPath(side->name) + u": " + node->path : ShownPath(node->diskPath);
    }

    // Reads the record's sizes or opens the file; false when it cannot (the trouble noted).
    bool Open(std::vector<DiffTrouble>& troubles)
    {
        if (IsRecord()) {
            try {
                if (!side->data->ReadSizes(node->dataOffset, record)) {
                    troubles.push_back({Place(), text::kReasonRecordOutside});
                    return false;
                }
            } catch (const CFileException& e) {
                troubles.push_back({Place(), WithDetail(text::kReasonReadData, ReasonOf(e))});
                return false;
            }
            size = record.uncompressedSize;
            return true;
        }
        // Shared: the same file may be on both sides, and nobody else is kept out while it is read.
        CFileException error;
        if (!file.Open(node->diskPath, CFile::modeRead | CFile::shareDenyNone, &error)) {
            troubles.push_back({Place(), WithDetail(text::kReasonCannotReadFile, error.Reason())});
            return false;
        }
        size = file.LengthAtOpen();
        return true;
    }
};

// A side's bytes taken in order.
class ByteSource {
public:
    virtual ~ByteSource() = default;
    // Fills `out` with the next bytes; fewer only where the bytes end. Raises StopComparing when
    // they cannot be had (the trouble noted).
    virtual std::size_t Next(std::span<std::uint8_t> out) = 0;
};

// A file on disk, up to the size it had when opened.
class FileSource final : public ByteSource {
public:
    FileSource(const Opened& opened, std::vector<DiffTrouble>& troubles) : m_opened(opened), m_troubles(troubles) {}

    std::size_t Next(std::span<std::uint8_t> out) override
    {
        const std::size_t count = static_cast<std::size_t>(std::min<std::uint64_t>(out.size(), m_opened.size - m_at));
        try {
            m_opened.file.ReadExactlyAt(m_at, out.data(), count);
        } catch (const CFileException& e) {
            // Cut short since it was opened, say.
            m_troubles.push_back({m_opened.Place(), WithDetail(text::kReasonCannotReadFile, e.Reason())});
            throw StopComparing{};
        }
        m_at += count;
        return count;
    }

private:
    const Opened& m_opened;
    std::vector<DiffTrouble>& m_troubles;
    std::uint64_t m_at = 0;
};

using ChunkSink = std::function<void(std::span<const std::uint8_t>)>;

// Inflates an opened record as unpack does, handing its bytes to `sink`. Returns what kept it from
// giving its declared bytes (empty: nothing). StopComparing from `sink` passes through.
CString InflateRecord(const Opened& opened, const ChunkSink& sink)
{
    try {
        InflateNotes notes; // a wrong or missing checksum behind whole data: written by unpack, so compared
        const std::uint64_t produced = opened.side->data->Inflate(opened.record, sink, &notes);
        if (produced != opened.record.uncompressedSize) {
            return FormatText(text::kVerifySizeMismatch,
                              {DecimalText(produced), DecimalText(opened.record.uncompressedSize)});
        }
        return {};
    } catch (const InflateError& e) {
        return InflateFailureReason(opened.record, e);
    } catch (const CFileException& e) {
        return WithDetail(text::kReasonReadData, ReasonOf(e));
    } catch (const std::bad_alloc&) {
        return text::kReasonOutOfMemory;
    }
}

// A record inflated on a thread of its own, its chunks handed over one at a time as they are
// asked for: two records are compared as they stream without either being held whole.
class RecordSource final : public ByteSource {
public:
    explicit RecordSource(const Opened& opened) : m_opened(opened) {}
    ~RecordSource() { Finish(); }
    RecordSource(const RecordSource&) = delete;
    RecordSource& operator=(const RecordSource&) = delete;

    // Raises std::system_error when the thread cannot start.
    void Start()
    {
        m_thread = std::thread([this] {
            CString trouble;
            try {
                trouble = InflateRecord(m_opened, [this](std::span<const std::uint8_t> chunk) { Hand(chunk); });
            } catch (const StopComparing&) {
            }
            const std::lock_guard lock(m_mutex);
            m_trouble = std::move(trouble);
            m_ended = true;
            m_changed.notify_all();
        });
    }

    std::size_t Next(std::span<std::uint8_t> out) override
    {
        std::unique_lock lock(m_mutex);
        std::size_t got = 0;
        while (got < out.size()) {
            m_changed.wait(lock, [this] { return !m_handed.empty() || m_ended; });
            if (m_handed.empty()) break;
            const std::size_t take = std::min(out.size() - got, m_handed.size());
            std::memcpy(out.data() + got, m_handed.data(), take);
            got += take;
            m_handed = m_handed.subspan(take);
            if (m_handed.empty()) m_changed.notify_all();
        }
        return got;
    }

    // Ends the inflation if it still runs and waits for its thread. Returns what kept the record
    // from inflating to its declared size, as far as it ran (empty: nothing).
    CString Finish()
    {
        {
            const std::lock_guard lock(m_mutex);
            m_abandoned = true;
            m_changed.notify_all();
        }
        if (m_thread.joinable()) m_thread.join();
        return m_trouble;
    }

private:
    // On the inflating thread: waits until `chunk` was taken whole, or the comparison ended.
    void Hand(std::span<const std::uint8_t> chunk)
    {
        std::unique_lock lock(m_mutex);
        if (m_abandoned) throw StopComparing{};
        m_handed = chunk;
        m_changed.notify_all();
        m_changed.wait(lock, [this] { return m_handed.empty() || m_abandoned; });
        if (!m_handed.empty()) {
            m_handed = {};
            throw StopComparing{};
        }
    }

    const Opened& m_opened;
    std::thread m_thread;
    std::mutex m_mutex;
    std::condition_variable m_changed;
    std::span<const std::uint8_t> m_handed; // what the inflating thread waits to have taken
    bool m_ended = false;                   // the inflation is over
    bool m_abandoned = false;               // the comparison needs no more
    CString m_trouble;
};

// Inflates `record`'s bytes against the next ones of `other`. True when they are the same, up to
// the record's declared size; a trouble of the record is noted.
bool SameAsRecord(const Opened& record, ByteSource& other, std::vector<DiffTrouble>& troubles)
{
    std::vector<std::uint8_t> buffer(kCompareChunk);
    bool same = true;
    try {
        const CString trouble = InflateRecord(record, [&](std::span<const std::uint8_t> chunk) {
            while (!chunk.empty()) {
                const std::span<std::uint8_t> part(buffer.data(), std::min(chunk.size(), buffer.size()));
                if (other.Next(part) != part.size() || std::memcmp(part.data(), chunk.data(), part.size()) != 0) {
                    same = false;
                    throw StopComparing{};
                }
                chunk = chunk.subspan(part.size());
            }
        });
        if (!trouble.IsEmpty()) troubles.push_back({record.Place(), trouble});
    } catch (const StopComparing&) {
    }
    return same;
}

// Two files on disk of one size, chunk by chunk.
bool SameFiles(FileSource& a, FileSource& b, std::uint64_t size)
{
    std::vector<std::uint8_t> bufferA(kCompareChunk), bufferB(kCompareChunk);
    for (std::uint64_t at = 0; at < size;) {
        const std::size_t count = static_cast<std::size_t>(std::min<std::uint64_t>(kCompareChunk, size - at));
        a.Next(std::span(bufferA.data(), count));
        b.Next(std::span(bufferB.data(), count));
        if (std::memcmp(bufferA.data(), bufferB.data(), count) != 0) return false;
        at += count;
    }
    return true;
}

// True when two records store the very same compressed bytes (and so hold the same bytes, or
// fail alike), read as stored; false as soon as they differ, or when either cannot be read.
bool SameStoredBytes(const Opened& a, const Opened& b)
{
    if (a.record.bodyPastEnd || b.record.bodyPastEnd || a.record.compressedSize != b.record.compressedSize) {
        return false;
    }
    std::vector<std::uint8_t> bufferA(kCompareChunk), bufferB(kCompareChunk);
    try {
        for (std::uint32_t at = 0; at < a.record.compressedSize;) {
            const auto count =
                static_cast<std::uint32_t>(std::min<std::uint64_t>(kCompareChunk, a.record.compressedSize - at));
            if (!a.side->data->ReadBody(a.record, at, std::span(bufferA.data(), count)) ||
                !b.side->data->ReadBody(b.record, at, std::span(bufferB.data(), count)) ||
                std::memcmp(bufferA.data(), bufferB.data(), count) != 0) {
                return false;
            }
            at += count;
        }
    } catch (const CFileException&) {
        // Inflating meets the same error and says whose it is.
        return false;
    }
    return true;
}

// A file both sides hold, and what its comparison found.
struct Comparison {
    const Node* first = nullptr;
    const Node* second = nullptr;
    bool differs = false;
    std::vector<DiffTrouble> troubles;
};

void Compare(const DiffSide& firstSide, const DiffSide& secondSide, Comparison& comparison) noexcept
{
    std::vector<DiffTrouble>& troubles = comparison.troubles;
    Opened a(firstSide, *comparison.first);
    Opened b(secondSide, *comparison.second);
    try {
        const bool aOpen = a.Open(troubles);
        const bool bOpen = b.Open(troubles);
        if (!aOpen || !bOpen) return;
        if (a.size != b.size) {
            comparison.differs = true;
            return;
        }
        if (!a.IsRecord() && !b.IsRecord()) {
            FileSource sourceA(a, troubles), sourceB(b, troubles);
            comparison.differs = !SameFiles(sourceA, sourceB, a.size);
        } else if (a.IsRecord() && !b.IsRecord()) {
            FileSource source(b, troubles);
            comparison.differs = !SameAsRecord(a, source, troubles);
        } else if (!a.IsRecord() && b.IsRecord()) {
            FileSource source(a, troubles);
            comparison.differs = !SameAsRecord(b, source, troubles);
        } else if (!SameStoredBytes(a, b)) {
            RecordSource source(a);
            try {
                source.Start();
            } catch (const std::system_error& e) {
                troubles.push_back({a.Place(), WithDetail(text::kReasonCannotStartCompareThread, e.what())});
                return;
            }
            comparison.differs = !SameAsRecord(b, source, troubles);
            if (const CString trouble = source.Finish(); !trouble.IsEmpty()) troubles.push_back({a.Place(), trouble});
        }
    } catch (const StopComparing&) {
        // The trouble that stopped it is noted.
    } catch (const std::bad_alloc&) {
        troubles.push_back({a.Place(), text::kReasonOutOfMemory});
    }
}

// Runs the comparisons on `threads` workers, or here when one is enough or none can start.
void CompareAll(const DiffSide& first, const DiffSide& second, std::vector<Comparison>& comparisons, unsigned threads)
{
    const unsigned count = ThreadCountFor(threads);
    if (count > 1 && comparisons.size() > 1) {
        std::optional<WorkerPool> pool;
        try {
            pool.emplace(count);
        } catch (const std::system_error&) {
        }
        if (pool) {
            for (Comparison& comparison : comparisons) {
                pool->Submit([&first, &second, &comparison] { Compare(first, second, comparison); });
            }
            return; // the pool runs every job before it goes
        }
    }
    for (Comparison& comparison : comparisons) Compare(first, second, comparison);
}

void BuildTree(const DiffSide& side, Tree& tree, std::vector<DiffTrouble>& troubles)
{
    if (side.manifest != nullptr) {
        AddArchive(tree, *side.manifest);
    } else {
        FolderWalk(tree, troubles).Run(side.name);
    }
}

} // namespace

DiffResult DiffTrees(const DiffSide& first, const DiffSide& second, unsigned threads)
{
    DiffResult result;
    Tree firstTree, secondTree;
    BuildTree(first, firstTree, result.troubles);
    BuildTree(second, secondTree, result.troubles);

    // Each path both trees can speak for, with its status; a file on both sides waits for its
    // comparison.
    struct Pending {
        const std::u16string* key;
        DiffStatus status;
        const CString* path;
        std::size_t comparison = static_cast<std::size_t>(-1);
    };
    std::vector<Pending> pending;
    std::vector<Comparison> comparisons;
    const auto troubled = [&](const std::u16string& key) {
        return firstTree.Troubled(key) || secondTree.Troubled(key);
    };
    for (const Node& node : firstTree.Nodes()) {
        if (troubled(node.key)) continue;
        const Node* other = secondTree.Find(node.key);
        if (other == nullptr) {
            pending.push_back({&node.key, DiffStatus::Removed, &node.path});
        } else if (node.isFolder != other->isFolder) {
            pending.push_back({&node.key, DiffStatus::Changed, &node.path});
        } else if (!node.isFolder) {
            pending.push_back({&node.key, DiffStatus::Changed, &node.path, comparisons.size()});
            comparisons.emplace_back().first = &node;
            comparisons.back().second = other;
        }
    }
    for (const Node& node : secondTree.Nodes()) {
        if (!troubled(node.key) && firstTree.Find(node.key) == nullptr) {
            pending.push_back({&node.key, DiffStatus::Added, &node.path});
        }
    }

    CompareAll(first, second, comparisons, threads);

    std::ranges::sort(pending, [](const Pending& a, const Pending& b) { return KeyLess(*a.key, *b.key); });
    for (const Pending& item : pending) {
        if (item.comparison < comparisons.size()) {
            Comparison& comparison = comparisons[item.comparison];
            if (!comparison.troubles.empty()) {
                for (DiffTrouble& trouble : comparison.troubles) result.troubles.push_back(std::move(trouble));
                continue;
            }
            if (!comparison.differs) continue;
        }
        result.lines.push_back({item.status, *item.path});
    }
    return result;
}

} // namespace corvid
