// Fuzz target: corvidpak update (UpdateArchive) of an archive with a folder. The input's first
// byte chooses where the archive comes from: even, from the input (4 bytes of manifest length,
// the manifest, 4 bytes of data file length, the data file); odd, from our writer (PackArchive
// of a tree built from the input). The folder is a tree built from the rest, and bit 1 of the
// first byte has the archive updated in place rather than written beside it.
//
// When the update succeeds, what it wrote verifies (VerifyArchive) without a problem that the
// archive did not have already (an entry it keeps keeps its name, even one that no file system
// here can create; entries are told apart by their paths ignoring case, as the update writes the
// root folder MEDIA/ however the archive spelled it), and reads whole. When the archive came
// from our writer, the update must give the bytes of unpack → copy the folder over the tree
// (names compared ignoring case, the tree's spelling kept) → pack; it must succeed unless the
// folder puts a file where the tree has a folder or a folder where it has a file, which it
// refuses. When it fails, the archive is unchanged and no target was written. Either way the
// folder copied over is unchanged and no temporary file is left.
#include "fuzz_support.h"

#include "archive/archive_error.h"
#include "archive/data_file_reader.h"
#include "archive/manifest_file.h"
#include "archive/system_reason.h"
#include "formats/layout.h"
#include "formats/manifest_reader.h"
#include "pack/pack_archive.h"
#include "platform/core/filefind.h"
#include "platform/core/utf.h"
#include "res/strings.h"
#include "unpack/unpack_archive.h"
#include "unpack/verify_archive.h"

#include <fuzzer/FuzzedDataProvider.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <set>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;
using namespace corvid;
using namespace corvid::fuzz;

std::string Upper(std::string s)
{
    for (char& c : s) c = (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c;
    return s;
}

// The entry of `folder` whose name equals `name` ignoring case (the trees' alphabet has no
// letters with another case but ASCII ones), or `name` itself.
fs::path SpelledAs(const fs::path& folder, const std::string& name)
{
    for (const auto& existing : fs::directory_iterator(folder)) {
        if (Upper(existing.path().filename().string()) == Upper(name)) return existing.path();
    }
    return folder / name;
}

// True when copying `from` over `onto` would put a file where a folder is or the other way.
bool Clashes(const fs::path& from, const fs::path& onto)
{
    for (const auto& entry : fs::directory_iterator(from)) {
        const fs::path target = SpelledAs(onto, entry.path().filename().string());
        if (!fs::exists(target)) continue;
        if (entry.is_directory() != fs::is_directory(target)) return true;
        if (entry.is_directory() && Clashes(entry.path(), target)) return true;
    }
    return false;
}

// Copies `from` over `onto` as a copy on the game's file system does: a name there already in
// another case is written under the spelling it has.
void CopyOver(const fs::path& from, const fs::path& onto)
{
    for (const auto& entry : fs::directory_iterator(from)) {
        const fs::path target = SpelledAs(onto, entry.path().filename().string());
        if (entry.is_directory()) {
            fs::create_directories(target);
            CopyOver(entry.path(), target);
        } else {
            const std::vector<std::uint8_t> bytes = ReadFileBytes(entry.path());
            WriteFileBytes(target, bytes.data(), bytes.size());
        }
    }
}

void PackOrFail(const fs::path& folder, const fs::path& target, const PackReuse& reuse)
{
    PackRequest request;
    request.folder = ToCString(folder);
    request.target = ToCString(target);
    request.threads = 2;
    request.reuse = reuse;
    CString said;
    const bool packed = RunQuietly(PackArchive, request, said).written;
    if (!packed || said != CString(text::kPackFinished)) Fail("pack failed", Utf16ToUtf8Lossy(said));
}

std::vector<std::uint8_t> TakeSized(FuzzedDataProvider& input)
{
    const std::vector<std::uint8_t> lengthBytes = input.ConsumeBytes<std::uint8_t>(4);
    std::uint8_t four[4] = {};
    std::copy(lengthBytes.begin(), lengthBytes.end(), four);
    return input.ConsumeBytes<std::uint8_t>(layout::GetU32(four));
}

// What VerifyArchive finds wrong with the archive at `pak`: problems of single entries, one a
// line ("PATH: reason", the path upper-cased as the archive compares names), and of the whole (a
// break in its manifest, what stops the check).
struct Problems {
    std::string whole;
    std::set<std::string> entries;

    std::string Text() const
    {
        std::string text = whole;
        for (const std::string& entry : entries) text += entry + "\n";
        return text;
    }
};

Problems ProblemsOf(const fs::path& pak)
{
    Problems problems;
    try {
        const Manifest manifest = LoadManifest(ToCString(fs::path(pak.string() + ".MAN")));
        if (manifest.Damage()) problems.whole += "the manifest breaks off\n";
        CFile file;
        if (!file.Open(ToCString(pak), CFile::modeRead | CFile::shareDenyWrite)) {
            problems.whole += "the data file does not open\n";
            return problems;
        }
        const DataFileReader reader(file);
        VerifyArchive(manifest, reader, 2, [&problems](const CString& path, const CString& reason) {
            problems.entries.insert(Utf16ToUtf8Lossy(NtfsUpcase(path)) + ": " + Utf16ToUtf8Lossy(reason));
        });
    } catch (const ArchiveError& e) {
        problems.whole += Utf16ToUtf8Lossy(e.Message()) + "\n";
    } catch (const CFileException& e) {
        problems.whole += Utf16ToUtf8Lossy(ReasonOf(e)) + "\n";
    }
    return problems;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    static const fs::path top = ScratchRoot("fuzz-update");
    const fs::path arc = top / "arc";
    const fs::path mod = top / "mod";
    const fs::path base = top / "base";
    const fs::path ref = top / "ref";
    const fs::path full = top / "full";
    ResetDir(arc);
    ResetDir(mod);
    ResetDir(base);
    ResetDir(ref);
    ResetDir(full);
    const fs::path oldPak = arc / "OLD.PAK";
    const fs::path newPak = arc / "NEW.PAK";

    if (size == 0) return 0;
    const bool fromWriter = (data[0] & 1) != 0;
    const bool inPlace = (data[0] & 2) != 0;
    FuzzedDataProvider input(data + 1, size - 1);
    if (fromWriter) {
        MakeTree(input, base);
        PackOrFail(base, oldPak, {});
    } else {
        const std::vector<std::uint8_t> manifest = TakeSized(input);
        const std::vector<std::uint8_t> pak = TakeSized(input);
        WriteFileBytes(oldPak.string() + ".MAN", manifest.data(), manifest.size());
        WriteFileBytes(oldPak, pak.data(), pak.size());
    }
    MakeTree(input, mod);
    const auto archiveBefore = Snapshot(arc);
    const std::set<std::string> problemsBefore = fromWriter ? std::set<std::string>() : ProblemsOf(oldPak).entries;

    // The long way round for an archive of ours: unpack, copy the folder over, pack without
    // taking anything from the archive.
    bool clash = false;
    if (fromWriter) {
        QuietEvents events;
        const std::atomic<bool> stop{false};
        const UnpackResult unpacked = UnpackArchive(UnpackRequest{ToCString(oldPak), ToCString(ref)}, events, stop);
        if (unpacked.message != CString(text::kUnpackFinished))
            Fail("unpack of an archive of ours failed", Utf16ToUtf8Lossy(unpacked.message));
        clash = Clashes(mod, ref / "MEDIA");
        if (!clash) {
            CopyOver(mod, ref / "MEDIA");
            PackOrFail(ref / "MEDIA", full / "FULL.PAK", PackReuse{PackReuse::From::Nothing, {}});
        }
    }
    const auto modBefore = Snapshot(mod);

    const fs::path written = inPlace ? oldPak : newPak;
    UpdateRequest request;
    request.archive = ToCString(oldPak);
    request.folder = ToCString(mod);
    request.target = inPlace ? CString() : ToCString(newPak);
    request.threads = 2;
    CString lastMessage;
    const bool updated = RunQuietly(UpdateArchive, request, lastMessage).written;
    const std::string said = Utf16ToUtf8Lossy(lastMessage);

    if (Snapshot(mod) != modBefore) Fail("the folder copied over was changed");
    const auto archiveAfter = Snapshot(arc);
    if (const auto left = TemporaryNamesIn(archiveAfter); !left.empty()) Fail("temporary file left behind", left[0]);

    if (!updated) {
        if (archiveAfter != archiveBefore) Fail("a failed update changed the archive or wrote a target", said);
    } else if (const Problems problems = ProblemsOf(written);
               !problems.whole.empty() || !std::includes(problemsBefore.begin(), problemsBefore.end(),
                                                         problems.entries.begin(), problems.entries.end())) {
        Fail("the updated archive does not verify", said + "\n" + problems.Text());
    }
    if (!fromWriter) return 0;
    if (clash) {
        if (updated) Fail("a file copied over a folder or a folder over a file was taken");
        return 0;
    }
    if (!updated) Fail("the update of an archive of ours failed", said);
    if (ReadFileBytes(written) != ReadFileBytes(full / "FULL.PAK") ||
        ReadFileBytes(written.string() + ".MAN") != ReadFileBytes(full / "FULL.PAK.MAN")) {
        Fail("the update gave other bytes than unpack, copy over and pack",
             "archive:\n" + Describe(Snapshot(base)) + "folder:\n" + Describe(modBefore));
    }
    return 0;
}
