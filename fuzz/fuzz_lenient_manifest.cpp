// Fuzz target: the lenient manifest reader as the unpack, list and verify commands call it
// (ParseManifestBytes). On any bytes it returns a manifest or throws ArchiveError; every folder
// and entry it returns lies inside the bytes, the folders' entries follow one another and add up
// to the entries, and the break it reports (Damage()) lies inside the bytes and behind every
// record it kept. An input starting with "T" is also a tree recipe: the tree is packed by the
// tool's writer, and the manifest it writes must read whole (no damage, our writer's layout)
// with exactly the tree's folders and files, also without its final byte, and also when its
// empty folders are laid out as the game's reader expects them (kReaderEmptyFolderGap bytes
// behind their counts).
// Built a second time as fuzz_lenient_reader (CORVID_FUZZ_READER_ONLY): the reader alone, without
// the packs, which take nearly all of this target's time, so that it runs at the reader's pace.
#include "fuzz_support.h"

#include "archive/archive_error.h"
#include "archive/manifest_file.h"
#include "formats/layout.h"
#include "formats/manifest_reader.h"
#include "pack/pack_archive.h"
#include "platform/core/utf.h"
#include "res/strings.h"

#include <fuzzer/FuzzedDataProvider.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;
using namespace corvid;
using namespace corvid::fuzz;

constexpr std::uint8_t kTreeMode = 'T';

// Checks what the reader promises of any manifest it returns; `size` is the input's length.
void CheckShape(const Manifest& manifest, std::size_t size)
{
    const auto inside = [size](ManifestName name) { return name.offset + 2 * std::size_t{name.units} <= size; };
    if (!inside(manifest.RootName())) Fail("root name outside the bytes");
    std::size_t nextEntry = 0;
    std::size_t lastRecord = 0;
    for (const ManifestFolder& folder : manifest.Folders()) {
        if (folder.path.offset < layout::kFolderPathOffset || folder.RecordOffset() >= size || !inside(folder.path))
            Fail("folder outside the bytes");
        if (folder.RecordOffset() < lastRecord) Fail("folder records out of order");
        lastRecord = folder.RecordOffset();
        if (folder.firstEntry != nextEntry) Fail("a folder's entries do not follow the one before");
        nextEntry += folder.entryCount;
        if (nextEntry > manifest.Entries().size()) Fail("a folder has more entries than the manifest");
        for (const ManifestEntry& entry : manifest.EntriesOf(folder)) {
            if (entry.name.offset < layout::kEntryNameOffset || entry.RecordOffset() >= size || !inside(entry.name))
                Fail("entry outside the bytes");
            // A file entry's data offset follows the name and was read: it lies inside too.
            if (!entry.isSubfolder && entry.name.offset + 2 * std::size_t{entry.name.units} + 4 > size)
                Fail("data offset outside the bytes");
            if (entry.RecordOffset() < lastRecord) Fail("entry records out of order");
            lastRecord = entry.RecordOffset();
            if (entry.isSubfolder != IsSubfolderEntryName(manifest.Text(entry.name))) Fail("subfolder rule broken");
        }
    }
    if (nextEntry != manifest.Entries().size()) Fail("entries that no folder holds");
    if (const auto& damage = manifest.Damage()) {
        // A record missing behind the last one is said to break where it would start: behind
        // the last record's fields that no reader uses (data offset and file size of a
        // subfolder entry, file size, trailing field, the final byte), which may be cut.
        constexpr std::size_t kUnusedTail = 4 + 4 + layout::kEntryTrailingSize;
        if (damage->offset > size + kUnusedTail) Fail("damage reported past the end", std::to_string(damage->offset));
        if (damage->offset < lastRecord) Fail("damage reported before a record that was kept");
    }
}

// The tree a manifest describes, as Snapshot() spells a tree: "MEDIA/" paths of folders (from
// the folder records) and files (from the file entries), the root folder itself left out.
std::set<std::string> TreeOf(const Manifest& manifest)
{
    std::set<std::string> paths;
    const std::string root = Utf16ToUtf8Lossy(manifest.Text(manifest.RootName()));
    for (const ManifestFolder& folder : manifest.Folders()) {
        const std::string path = Utf16ToUtf8Lossy(manifest.Text(folder.path));
        if (!path.starts_with(root)) Fail("a folder outside the root", path);
        if (path != root) paths.insert(path.substr(root.size()));
        for (const ManifestEntry& entry : manifest.EntriesOf(folder)) {
            if (!entry.isSubfolder)
                paths.insert(path.substr(root.size()) + Utf16ToUtf8Lossy(manifest.Text(entry.name)));
        }
    }
    return paths;
}

Manifest Parse(const std::vector<std::uint8_t>& bytes, const char* what)
{
    try {
        return ParseManifestBytes(std::vector<std::uint8_t>(bytes), u"DATA.PAK.MAN");
    } catch (const ArchiveError& e) {
        Fail(what, Utf16ToUtf8Lossy(e.Message()));
    }
}

// The same manifest with each folder record without entries that another record follows laid
// out as the game's reader expects it: the gap behind its count. The gap's bytes start no folder
// record that fits in a small manifest. Nothing when no such folder is there.
std::optional<std::vector<std::uint8_t>> WithReaderGaps(const std::vector<std::uint8_t>& bytes,
                                                        const Manifest& manifest)
{
    std::vector<std::uint8_t> out;
    std::size_t copied = 0;
    for (const ManifestFolder& folder : manifest.Folders()) {
        const std::size_t end = folder.path.offset + 2 * std::size_t{folder.path.units} + layout::kFolderCountSize;
        if (folder.entryCount != 0 || end >= bytes.size()) continue;
        out.insert(out.end(), bytes.begin() + static_cast<std::ptrdiff_t>(copied),
                   bytes.begin() + static_cast<std::ptrdiff_t>(end));
        out.insert(out.end(), layout::kReaderEmptyFolderGap, 0xFF);
        copied = end;
    }
    if (copied == 0) return std::nullopt;
    out.insert(out.end(), bytes.begin() + static_cast<std::ptrdiff_t>(copied), bytes.end());
    return out;
}

void CheckWrittenManifest(const std::uint8_t* data, std::size_t size)
{
    static const fs::path top = ScratchRoot("fuzz-lenient");
    const fs::path src = top / "src";
    const fs::path arc = top / "arc";
    ResetDir(src);
    ResetDir(arc);
    FuzzedDataProvider input(data, size);
    MakeTree(input, src);
    std::set<std::string> expected;
    for (const auto& [path, contents] : Snapshot(src)) expected.insert(path);

    PackRequest request;
    request.folder = ToCString(src);
    request.target = ToCString(arc / "DATA.PAK");
    request.threads = 1;
    CString said;
    const bool packed = RunQuietly(PackArchive, request, said).written;
    if (!packed || said != CString(text::kPackFinished)) Fail("pack failed", Utf16ToUtf8Lossy(said));

    const std::vector<std::uint8_t> bytes = ReadFileBytes(arc / "DATA.PAK.MAN");
    const Manifest written = Parse(bytes, "our writer's manifest does not read");
    CheckShape(written, bytes.size());
    if (written.Damage()) Fail("our writer's manifest reads as damaged", Describe(Snapshot(src)));
    if (written.Layout() != EmptyFolderLayout::Writer) Fail("our writer's manifest read in the reader's layout");
    const std::set<std::string> tree = TreeOf(written);
    if (tree != expected) Fail("our writer's manifest reads as another tree", Describe(Snapshot(src)));

    // With its final byte (always zero), as a manifest written by others may be.
    std::vector<std::uint8_t> whole = bytes;
    whole.push_back(0);
    const Manifest withFinal = Parse(whole, "our writer's manifest with its final byte does not read");
    if (withFinal.Damage() || TreeOf(withFinal) != expected) Fail("the final byte changed what the manifest reads");

    const auto gapped = WithReaderGaps(bytes, written);
    if (!gapped) return;
    const Manifest reader = Parse(*gapped, "the reader's layout does not read");
    CheckShape(reader, gapped->size());
    if (reader.Damage() || reader.Layout() != EmptyFolderLayout::Reader || TreeOf(reader) != expected)
        Fail("the reader's layout reads as another tree", Describe(Snapshot(src)));
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    try {
        // An exact-sized copy: a read past the end is a heap overflow the sanitizer sees.
        const Manifest manifest = ParseManifestBytes(std::vector<std::uint8_t>(data, data + size), u"X.PAK.MAN");
        CheckShape(manifest, size);
    } catch (const ArchiveError& e) {
        if (e.GetKind() != ArchiveError::Kind::ManifestDamaged) Fail("unexpected kind of error");
    }
#if !defined(CORVID_FUZZ_READER_ONLY)
    if (size > 0 && data[0] == kTreeMode) CheckWrittenManifest(data + 1, size - 1);
#endif
    return 0;
}
