// The comparison of two trees: each side turned into a tree of names, each level kept once below
// its folder and found by its upper-cased spelling, the two walked side by side in archive-path
// order; then the files both hold compared on a worker pool, each comparison streaming both sides
// through a fixed chunk.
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
#include <span>
#include <string_view>
#include <functional>
#include <utility>

namespace corvid {

namespace {

// The bytes of each side compared at a time: memory of a comparison stays a few of these (and
// what inflation itself keeps), however large the files.
constexpr std::size_t kCompareChunk = std::size_t{1} << 16;

// One level of one side's tree, below the level that holds it.
struct Node {
    std::uint32_t parent = 0;     // the tree's root (0) for a top level
    std::uint32_t dataOffset = 0; // a file of an archive: its record
    std::size_t name = 0;         // where its spelling, then its upper-cased spelling, start in the names
    std::uint32_t length = 0;     // units of each
    bool isFolder = false;
    bool troubled = false; // it, and all below it, could not be taken as it is
};

// One side's entries, each path once whatever its case, with the folders above every entry. Each
// level is kept once, as a name below its folder, so a tree costs what its names cost however deep
// it is; paths are put together only for what is shown or opened.
class Tree {
public:
    static constexpr std::uint32_t kRoot = 0; // above the top levels; no entry of its own
    static constexpr std::uint32_t kNone = static_cast<std::uint32_t>(-1);

    Tree() : m_nodes(1), m_slots(kFirstSlots, kNone) {}

    // Adds the entry at `path` below `folder` and the folders on the way that are missing;
    // returns its index, or kNone for a path without a level. A name met again keeps its first
    // spelling; a name that is a file and a folder is a folder, which what lies below it needs.
    std::uint32_t Add(std::uint32_t folder, std::u16string_view path, bool isFolder)
    {
        const ArchivePathLevels levels(path);
        std::uint32_t index = kNone;
        for (auto level = levels.begin(); level != levels.end();) {
            const std::u16string_view name = *level;
            ++level;
            index = Level(folder, name, isFolder || level != levels.end());
            folder = index;
        }
        return index;
    }

    // The level `name` in `folder`, added when missing (a folder when `isFolder`); a file met
    // as a folder becomes one.
    std::uint32_t Level(std::uint32_t folder, std::u16string_view name, bool isFolder)
    {
        const std::u16string upper = NtfsUpcase(name);
        std::size_t slot = SlotOf(folder, upper);
        if (m_slots[slot] != kNone) {
            Node& node = m_nodes[m_slots[slot]];
            node.isFolder = node.isFolder || isFolder;
            return m_slots[slot];
        }
        if (m_nodes.size() >= kNone) throw std::bad_alloc();
        const auto index = static_cast<std::uint32_t>(m_nodes.size());
        Node& node = m_nodes.emplace_back();
        node.parent = folder;
        node.name = m_names.size();
        node.length = static_cast<std::uint32_t>(name.size());
        node.isFolder = isFolder;
        m_names.append(name);
        m_names.append(upper);
        m_slots[slot] = index;
        if (2 * m_nodes.size() > m_slots.size()) Grow();
        return index;
    }

    Node& At(std::uint32_t index) { return m_nodes[index]; }
    const Node& At(std::uint32_t index) const { return m_nodes[index]; }

    std::u16string_view Name(const Node& node) const
    {
        return std::u16string_view(m_names).substr(node.name, node.length);
    }
    std::u16string_view Upper(const Node& node) const
    {
        return std::u16string_view(m_names).substr(node.name + node.length, node.length);
    }

    // The archive path as shown: each level as first spelled, joined by "/"; a folder's ends
    // with "/".
    CString ShownPath(std::uint32_t index) const
    {
        std::vector<std::uint32_t> chain;
        for (std::uint32_t at = index; at != kRoot; at = m_nodes[at].parent) chain.push_back(at);
        CString path;
        for (auto at = chain.rbegin(); at != chain.rend(); ++at) {
            path += CString(Name(m_nodes[*at]));
            if (m_nodes[*at].isFolder) path += u'/';
        }
        return path;
    }

    // Where a file of a folder side is: the levels below the top one joined to `top`'s path, as
    // the walk listed them.
    CString DiskPath(const CString& top, std::uint32_t index) const
    {
        std::vector<std::uint32_t> chain;
        for (std::uint32_t at = index; at != kRoot && m_nodes[at].parent != kRoot; at = m_nodes[at].parent) {
            chain.push_back(at);
        }
        CString path = top;
        for (auto at = chain.rbegin(); at != chain.rend(); ++at) path += u"\\" + CString(Name(m_nodes[*at]));
        return path;
    }

    // Sorts each folder's levels by their upper-cased names, as the archive-path order takes
    // them; Children() is valid from then on.
    void Finish()
    {
        m_slots = {};
        m_childStart.assign(m_nodes.size() + 1, 0);
        for (std::size_t i = 1; i < m_nodes.size(); ++i) ++m_childStart[m_nodes[i].parent + 1];
        for (std::size_t i = 1; i < m_childStart.size(); ++i) m_childStart[i] += m_childStart[i - 1];
        m_children.resize(m_nodes.size() - 1);
        std::vector<std::uint32_t> next(m_childStart.begin(), m_childStart.end() - 1);
        for (std::uint32_t i = 1; i < m_nodes.size(); ++i) m_children[next[m_nodes[i].parent]++] = i;
        for (std::size_t i = 0; i < m_nodes.size(); ++i) {
            std::sort(m_children.begin() + m_childStart[i], m_children.begin() + m_childStart[i + 1],
                      [this](std::uint32_t a, std::uint32_t b) { return Upper(m_nodes[a]) < Upper(m_nodes[b]); });
        }
    }

    std::span<const std::uint32_t> Children(std::uint32_t index) const
    {
        return std::span(m_children).subspan(m_childStart[index], m_childStart[index + 1] - m_childStart[index]);
    }

private:
    static constexpr std::size_t kFirstSlots = 64; // a power of two, as every size after it

    static std::size_t HashOf(std::uint32_t folder, std::u16string_view upper)
    {
        return std::hash<std::u16string_view>()(upper) ^ (std::size_t{folder} * 0x9E3779B97F4A7C15u);
    }

    // The slot that holds the level `upper` of `folder`, or the empty one where it would go.
    std::size_t SlotOf(std::uint32_t folder, std::u16string_view upper) const
    {
        const std::size_t mask = m_slots.size() - 1;
        for (std::size_t slot = HashOf(folder, upper) & mask;; slot = (slot + 1) & mask) {
            const std::uint32_t at = m_slots[slot];
            if (at == kNone || (m_nodes[at].parent == folder && Upper(m_nodes[at]) == upper)) return slot;
        }
    }

    void Grow()
    {
        std::vector<std::uint32_t> slots(2 * m_slots.size(), kNone);
        const std::size_t mask = slots.size() - 1;
        for (std::uint32_t i = 1; i < m_nodes.size(); ++i) {
            std::size_t slot = HashOf(m_nodes[i].parent, Upper(m_nodes[i])) & mask;
            while (slots[slot] != kNone) slot = (slot + 1) & mask;
            slots[slot] = i;
        }
        m_slots = std::move(slots);
    }

    std::vector<Node> m_nodes;          // [0] is the root
    std::u16string m_names;             // each level's spelling and upper-cased spelling
    std::vector<std::uint32_t> m_slots; // open addressing over (folder, upper-cased name): node or kNone
    std::vector<std::uint32_t> m_childStart;
    std::vector<std::uint32_t> m_children;
};

// An archive's tree: its root, its folder records and their entries, as stored.
void AddArchive(Tree& tree, const Manifest& manifest)
{
    tree.Add(Tree::kRoot, manifest.Text(manifest.RootName()), true);
    for (const ManifestFolder& folder : manifest.Folders()) {
        const std::u16string folderPath = manifest.Text(folder.path);
        const std::uint32_t folderIndex = tree.Add(Tree::kRoot, folderPath, true);
        for (const ManifestEntry& entry : manifest.EntriesOf(folder)) {
            std::uint32_t index = Tree::kNone;
            if (folderPath.empty() || EndsWithArchiveSeparator(folderPath)) {
                // The entry's levels start below the folder's: the folder is looked up once.
                index = tree.Add(folderIndex == Tree::kNone ? Tree::kRoot : folderIndex, manifest.Text(entry.name),
                                 entry.isSubfolder);
                if (index == Tree::kNone) continue;
            } else {
                // A folder path without "/" behind: its last level runs on into the entry's name.
                index = tree.Add(Tree::kRoot, ArchivePathOf(manifest, folder, entry), entry.isSubfolder);
            }
            if (index != Tree::kNone && !entry.isSubfolder) tree.At(index).dataOffset = entry.dataOffset;
        }
    }
}

// A folder's tree, as pack walks it: below "MEDIA/", links followed, our temporary files left out.
// What pack would refuse is a trouble, and the walk goes on.
class FolderWalk {
public:
    FolderWalk(Tree& tree, std::vector<DiffTrouble>& troubles) : m_tree(tree), m_troubles(troubles) {}

    // Walks `folder`; returns the path its files are found below (the folder, without a separator
    // behind).
    CString Run(const CString& folder)
    {
        const std::uint32_t root = m_tree.Add(Tree::kRoot, u"MEDIA/", true);
        CString diskFolder = folder;
        while (diskFolder.size() > 1 && (diskFolder.back() == u'/' || diskFolder.back() == u'\\'))
            diskFolder.pop_back();
        FileIdentity id;
        if (const int error = IdentityOf(diskFolder, id); error != 0) {
            Trouble(diskFolder, root, WithSystemReason(text::kReasonCannotList, error));
            return diskFolder;
        }
        m_ancestors.push_back(id);
        Walk(diskFolder, root);
        return diskFolder;
    }

private:
    void Trouble(const CString& diskPath, std::uint32_t node, const CString& reason)
    {
        m_troubles.push_back({ShownPath(diskPath), reason});
        m_tree.At(node).troubled = true;
    }

    void Walk(const CString& diskFolder, std::uint32_t folder)
    {
        CFileFind find;
        BOOL more = find.FindFile(diskFolder + u"\\*.*");
        if (!more && find.GetLastError() != 0) {
            Trouble(diskFolder, folder, WithSystemReason(text::kReasonCannotList, find.GetLastError()));
            return;
        }
        struct Subfolder {
            CString diskPath;
            std::uint32_t node;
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
                Trouble(diskPath, folder, text::kReasonNameNotUtf8);
                continue;
            }
            const CString name = find.GetFileName();
            if (name.Find(u'\\') >= 0) {
                Trouble(diskPath, folder, FormatText(text::kReasonNameHasBackslash, {name}));
                continue;
            }
            if (const auto [twin, first] = namesInFolder.try_emplace(NtfsUpcase(name), name); !first) {
                Trouble(diskPath, m_tree.Level(folder, name, false),
                        FormatText(text::kReasonNameCaseTwin, {twin->second}));
                continue;
            }
            switch (find.GetKind()) {
            case CFileFind::Kind::Directory: {
                const FileIdentity id{find.GetDeviceId(), find.GetInodeId()};
                if (std::find(m_ancestors.begin(), m_ancestors.end(), id) != m_ancestors.end()) {
                    Trouble(diskPath, m_tree.Level(folder, name, false), text::kReasonLinkCycle);
                    break;
                }
                subfolders.push_back({diskPath, m_tree.Level(folder, name, true), id});
                break;
            }
            case CFileFind::Kind::File:
                if (!IsTemporaryName(name)) m_tree.Level(folder, name, false);
                break;
            case CFileFind::Kind::Broken:
                Trouble(diskPath, m_tree.Level(folder, name, false),
                        WithSystemReason(text::kReasonCannotStat, find.GetStatError()));
                break;
            case CFileFind::Kind::Other:
                Trouble(diskPath, m_tree.Level(folder, name, false), text::kReasonNotRegularFile);
                break;
            }
        }
        find.Close();
        for (const Subfolder& sub : subfolders) {
            m_ancestors.push_back(sub.id);
            Walk(sub.diskPath, sub.node);
            m_ancestors.pop_back();
        }
    }

    Tree& m_tree;
    std::vector<DiffTrouble>& m_troubles;
    std::vector<FileIdentity> m_ancestors; // the folders on the current path: a link back to one is a cycle
};

// One side as compared: where it came from, its tree, and (a folder) the path its files are below.
struct SideTree {
    const DiffSide& side;
    Tree tree;
    CString diskTop;
};

// Thrown through a comparison to end it early: the bytes differ, or the other side failed (and
// noted its trouble).
struct StopComparing {};

// One side's file, opened for comparing: a data record whose sizes were read, or a file on disk.
struct Opened {
    Opened(const SideTree& sideOf, std::uint32_t nodeOf) : side(&sideOf), node(nodeOf) {}

    const SideTree* side;
    std::uint32_t node;
    DataRecord record;
    CFile file;
    CString diskPath;
    std::uint64_t size = 0;

    bool IsRecord() const { return side->side.manifest != nullptr; }
    const DataFileReader& Data() const { return *side->side.data; }

    CString Place() const
    {
        return IsRecord() ? ShownPath(side->side.name) + u": " + side->tree.ShownPath(node) : ShownPath(diskPath);
    }

    // Reads the record's sizes or opens the file; false when it cannot (the trouble noted). A
    // file with more bytes than its size says (a file under /proc, say) is one pack refuses, so
    // it cannot be compared either.
    bool Open(std::vector<DiffTrouble>& troubles)
    {
        if (IsRecord()) {
            try {
                if (!Data().ReadSizes(side->tree.At(node).dataOffset, record)) {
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
        diskPath = side->tree.DiskPath(side->diskTop, node);
        // Shared: the same file may be on both sides, and nobody else is kept out while it is read.
        CFileException error;
        if (!file.Open(diskPath, CFile::modeRead | CFile::shareDenyNone, &error)) {
            troubles.push_back({Place(), WithDetail(text::kReasonCannotReadFile, error.Reason())});
            return false;
        }
        size = file.LengthAtOpen();
        try {
            std::uint8_t beyond = 0;
            file.Seek(static_cast<std::int64_t>(size), CFile::begin);
            if (file.Read(&beyond, 1) != 0) {
                troubles.push_back({Place(), text::kReasonDiffFileLongerThanSize});
                return false;
            }
        } catch (const CFileException& e) {
            troubles.push_back({Place(), WithDetail(text::kReasonCannotReadFile, e.Reason())});
            return false;
        }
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

// What inflating a record found: what kept it from giving its declared bytes, or what is wrong
// with a record that gave them all (a checksum, a body past the data file's end); empty: nothing.
struct RecordOutcome {
    CString trouble;
    CString warning;
};

// Inflates an opened record as unpack does, handing its bytes to `sink`: a wrong or missing
// checksum behind whole data is written by unpack, so its bytes are compared, and said.
// StopComparing from `sink` passes through.
RecordOutcome InflateRecord(const Opened& opened, const ChunkSink& sink)
{
    try {
        InflateNotes notes;
        const std::uint64_t produced = opened.Data().Inflate(opened.record, sink, &notes);
        if (produced != opened.record.uncompressedSize) {
            return {FormatText(text::kVerifySizeMismatch,
                               {DecimalText(produced), DecimalText(opened.record.uncompressedSize)}),
                    {}};
        }
        return {
            {},
            RecordWarning(opened.record, notes,
                          {text::kDiffWarnBodyPastEnd, text::kDiffWarnChecksumWrong, text::kDiffWarnChecksumMissing})};
    } catch (const InflateError& e) {
        return {InflateFailureReason(opened.record, e), {}};
    } catch (const CFileException& e) {
        return {WithDetail(text::kReasonReadData, ReasonOf(e)), {}};
    } catch (const std::bad_alloc&) {
        return {text::kReasonOutOfMemory, {}};
    }
}

// Notes what inflating `record` found against its place.
void Note(const Opened& record, RecordOutcome outcome, std::vector<DiffTrouble>& troubles,
          std::vector<DiffTrouble>& warnings)
{
    if (!outcome.trouble.IsEmpty()) troubles.push_back({record.Place(), std::move(outcome.trouble)});
    if (!outcome.warning.IsEmpty()) warnings.push_back({record.Place(), std::move(outcome.warning)});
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
            RecordOutcome outcome;
            try {
                outcome = InflateRecord(m_opened, [this](std::span<const std::uint8_t> chunk) { Hand(chunk); });
            } catch (const StopComparing&) {
            }
            const std::lock_guard lock(m_mutex);
            m_outcome = std::move(outcome);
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

    // Ends the inflation if it still runs and waits for its thread. Returns what inflating found,
    // as far as it ran (a warning only when it gave every byte).
    RecordOutcome Finish()
    {
        {
            const std::lock_guard lock(m_mutex);
            m_abandoned = true;
            m_changed.notify_all();
        }
        if (m_thread.joinable()) m_thread.join();
        return m_outcome;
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
    RecordOutcome m_outcome;
};

// Inflates `record`'s bytes against the next ones of `other`. True when they are the same, up to
// the record's declared size; a trouble or warning of the record is noted.
bool SameAsRecord(const Opened& record, ByteSource& other, std::vector<DiffTrouble>& troubles,
                  std::vector<DiffTrouble>& warnings)
{
    std::vector<std::uint8_t> buffer(kCompareChunk);
    bool same = true;
    try {
        RecordOutcome outcome = InflateRecord(record, [&](std::span<const std::uint8_t> chunk) {
            while (!chunk.empty()) {
                const std::span<std::uint8_t> part(buffer.data(), std::min(chunk.size(), buffer.size()));
                if (other.Next(part) != part.size() || std::memcmp(part.data(), chunk.data(), part.size()) != 0) {
                    same = false;
                    throw StopComparing{};
                }
                chunk = chunk.subspan(part.size());
            }
        });
        Note(record, std::move(outcome), troubles, warnings);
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
            if (!a.Data().ReadBody(a.record, at, std::span(bufferA.data(), count)) ||
                !b.Data().ReadBody(b.record, at, std::span(bufferB.data(), count)) ||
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

// A file both sides hold, or a file of a folder side that only that side holds (opened to see
// that pack would take it), and what its comparison found.
struct Comparison {
    // What a comparison has to say; few have anything, so it is kept apart.
    struct Said {
        std::vector<DiffTrouble> troubles;
        std::vector<DiffTrouble> warnings;
    };

    std::uint32_t first = Tree::kNone;
    std::uint32_t second = Tree::kNone;
    bool differs = false;
    bool outOfMemory = false; // what it had to say could not be kept
    std::unique_ptr<Said> said;
};

// Two records that store the very same bytes hold the same, or fail alike: one is inflated, with
// the fastest decoder there is, to learn whether it breaks a rule, which both then break.
void CheckSameStored(const Opened& a, const Opened& b, Comparison::Said& said)
{
    try {
        if (a.Data().InflatesExactly(a.record, [](std::span<const std::uint8_t>) {})) return;
    } catch (const CFileException&) {
        // Inflating again meets it and says whose it is.
    } catch (const std::bad_alloc&) {
    }
    const RecordOutcome outcome = InflateRecord(a, [](std::span<const std::uint8_t>) {});
    Note(a, outcome, said.troubles, said.warnings);
    Note(b, outcome, said.troubles, said.warnings);
}

void CompareFiles(const SideTree& firstSide, const SideTree& secondSide, Comparison& comparison,
                  Comparison::Said& said) noexcept
{
    std::vector<DiffTrouble>& troubles = said.troubles;
    std::vector<DiffTrouble>& warnings = said.warnings;
    if (comparison.first == Tree::kNone || comparison.second == Tree::kNone) {
        // A file only one folder side holds: opening it is all there is to do.
        const bool inFirst = comparison.first != Tree::kNone;
        Opened only(inFirst ? firstSide : secondSide, inFirst ? comparison.first : comparison.second);
        try {
            only.Open(troubles);
        } catch (const std::bad_alloc&) {
            troubles.push_back({only.Place(), text::kReasonOutOfMemory});
        }
        return;
    }
    Opened a(firstSide, comparison.first);
    Opened b(secondSide, comparison.second);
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
            comparison.differs = !SameAsRecord(a, source, troubles, warnings);
        } else if (!a.IsRecord() && b.IsRecord()) {
            FileSource source(a, troubles);
            comparison.differs = !SameAsRecord(b, source, troubles, warnings);
        } else if (SameStoredBytes(a, b)) {
            CheckSameStored(a, b, said);
        } else {
            RecordSource source(a);
            try {
                source.Start();
            } catch (const std::system_error& e) {
                troubles.push_back({a.Place(), WithDetail(text::kReasonCannotStartCompareThread, e.what())});
                return;
            }
            comparison.differs = !SameAsRecord(b, source, troubles, warnings);
            Note(a, source.Finish(), troubles, warnings);
        }
    } catch (const StopComparing&) {
        // The trouble that stopped it is noted.
    } catch (const std::bad_alloc&) {
        troubles.push_back({a.Place(), text::kReasonOutOfMemory});
    }
}

void Compare(const SideTree& firstSide, const SideTree& secondSide, Comparison& comparison) noexcept
{
    Comparison::Said said;
    CompareFiles(firstSide, secondSide, comparison, said);
    if (said.troubles.empty() && said.warnings.empty()) return;
    try {
        comparison.said = std::make_unique<Comparison::Said>(std::move(said));
    } catch (const std::bad_alloc&) {
        comparison.outOfMemory = true;
    }
}

// Runs the comparisons on `threads` workers, or here when one is enough or none can start.
void CompareAll(const SideTree& first, const SideTree& second, std::vector<Comparison>& comparisons, unsigned threads)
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

void BuildTree(SideTree& side, std::vector<DiffTrouble>& troubles)
{
    if (side.side.manifest != nullptr) {
        AddArchive(side.tree, *side.side.manifest);
    } else {
        side.diskTop = FolderWalk(side.tree, troubles).Run(side.side.name);
    }
    side.tree.Finish();
}

// A path both trees can speak for, with its status; a file either side must open waits for its
// comparison.
struct Pending {
    DiffStatus status;
    std::uint32_t node; // the second tree's for what it adds, else the first's
    std::uint32_t comparison = Tree::kNone;
};

// Walks the two trees side by side in archive-path order (each folder's levels by their
// upper-cased names, a folder right before what it holds), noting what each path is; what is
// below a troubled level on either side is left out.
void Match(const SideTree& first, const SideTree& second, std::vector<Pending>& pending,
           std::vector<Comparison>& comparisons)
{
    const Tree& a = first.tree;
    const Tree& b = second.tree;
    const bool firstIsFolder = first.side.manifest == nullptr;
    const bool secondIsFolder = second.side.manifest == nullptr;
    const auto compare = [&](std::uint32_t x, std::uint32_t y) {
        if (comparisons.size() >= Tree::kNone) throw std::bad_alloc();
        pending.back().comparison = static_cast<std::uint32_t>(comparisons.size());
        Comparison& comparison = comparisons.emplace_back();
        comparison.first = x;
        comparison.second = y;
    };
    struct Pair {
        std::uint32_t x, y;
    };
    std::vector<Pair> stack{{Tree::kRoot, Tree::kRoot}};
    std::vector<Pair> below;
    while (!stack.empty()) {
        const auto [x, y] = stack.back();
        stack.pop_back();
        if (x != Tree::kRoot || y != Tree::kRoot) {
            if ((x != Tree::kNone && a.At(x).troubled) || (y != Tree::kNone && b.At(y).troubled)) continue;
            if (y == Tree::kNone) {
                pending.push_back({DiffStatus::Removed, x});
                if (firstIsFolder && !a.At(x).isFolder) compare(x, Tree::kNone);
            } else if (x == Tree::kNone) {
                pending.push_back({DiffStatus::Added, y});
                if (secondIsFolder && !b.At(y).isFolder) compare(Tree::kNone, y);
            } else if (a.At(x).isFolder != b.At(y).isFolder) {
                pending.push_back({DiffStatus::Changed, x});
                if (firstIsFolder && !a.At(x).isFolder) compare(x, Tree::kNone);
                if (secondIsFolder && !b.At(y).isFolder) compare(Tree::kNone, y);
            } else if (!a.At(x).isFolder) {
                pending.push_back({DiffStatus::Changed, x});
                compare(x, y);
            }
        }
        const std::span<const std::uint32_t> xs = x == Tree::kNone ? std::span<const std::uint32_t>() : a.Children(x);
        const std::span<const std::uint32_t> ys = y == Tree::kNone ? std::span<const std::uint32_t>() : b.Children(y);
        below.clear();
        for (std::size_t i = 0, j = 0; i < xs.size() || j < ys.size();) {
            if (j == ys.size() || (i < xs.size() && a.Upper(a.At(xs[i])) < b.Upper(b.At(ys[j])))) {
                below.push_back({xs[i++], Tree::kNone});
            } else if (i == xs.size() || b.Upper(b.At(ys[j])) < a.Upper(a.At(xs[i]))) {
                below.push_back({Tree::kNone, ys[j++]});
            } else {
                below.push_back({xs[i++], ys[j++]});
            }
        }
        stack.insert(stack.end(), below.rbegin(), below.rend());
    }
}

} // namespace

DiffResult DiffTrees(const DiffSide& first, const DiffSide& second, unsigned threads)
{
    DiffResult result;
    SideTree firstTree{first, {}, {}};
    SideTree secondTree{second, {}, {}};
    BuildTree(firstTree, result.troubles);
    BuildTree(secondTree, result.troubles);

    std::vector<Pending> pending;
    std::vector<Comparison> comparisons;
    Match(firstTree, secondTree, pending, comparisons);

    CompareAll(firstTree, secondTree, comparisons, threads);

    for (const Pending& item : pending) {
        if (item.comparison < comparisons.size()) {
            Comparison& comparison = comparisons[item.comparison];
            if (comparison.outOfMemory) {
                const Tree& tree = item.status == DiffStatus::Added ? secondTree.tree : firstTree.tree;
                result.troubles.push_back({tree.ShownPath(item.node), text::kReasonOutOfMemory});
                continue;
            }
            if (comparison.said) {
                for (DiffTrouble& warning : comparison.said->warnings) result.warnings.push_back(std::move(warning));
                if (!comparison.said->troubles.empty()) {
                    for (DiffTrouble& trouble : comparison.said->troubles)
                        result.troubles.push_back(std::move(trouble));
                    continue;
                }
            }
            const bool both = comparison.first != Tree::kNone && comparison.second != Tree::kNone;
            if (both && !comparison.differs) continue;
        }
        const Tree& tree = item.status == DiffStatus::Added ? secondTree.tree : firstTree.tree;
        result.lines.push_back({item.status, tree.ShownPath(item.node)});
    }
    return result;
}

} // namespace corvid
