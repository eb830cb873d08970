// Fuzz target: a whole unpack on several threads into an output folder where things stand in
// the way already. The input's first byte gives how many things to plant (up to 7), two bytes
// each say where (one of the places the archive's own names lead to) and what: a link to a
// folder or a file outside the output folder, to the folder above, a dangling link outside, a
// folder, or a file. The rest is an archive as fuzz_unpack takes it (4 bytes of manifest length,
// the manifest, the data file). After an unpack with four threads nothing outside the output
// folder may have changed (the archive and a sentinel folder beside it are compared with their
// state before), and an unpack with one thread into a fresh copy of the same planted tree must
// end with the same files and bytes in it, the same failures and warnings in the same (entry)
// order, the same files told as written, and the same result. No temporary file may be left.
#include "fuzz_support.h"

#include "archive/archive_error.h"
#include "formats/layout.h"
#include "formats/manifest_reader.h"
#include "platform/core/utf.h"
#include "unpack/unpack_archive.h"

#include <algorithm>
#include <csignal>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <system_error>
#include <vector>

#include <sys/resource.h>

namespace {

namespace fs = std::filesystem;
using namespace corvid;
using namespace corvid::fuzz;

constexpr int kMaxPlants = 7;

struct Paths {
    fs::path top;
    fs::path arc;
    fs::path pak;
    fs::path man;
    fs::path out;
    fs::path sentinel;
};

const Paths& Places()
{
    static const Paths paths = [] {
        Paths p;
        p.top = ScratchRoot("fuzz-threads");
        p.arc = p.top / "arc";
        p.pak = p.arc / "DATA.PAK";
        p.man = p.arc / "DATA.PAK.MAN";
        p.out = p.top / "out";
        p.sentinel = p.top / "sentinel";
        return p;
    }();
    return paths;
}

// Everything the run tells, in the order told.
class Recording : public UnpackEvents {
public:
    void EntryStarted(const CString& name, std::uint32_t index, std::uint32_t total, std::uint64_t bytes) override
    {
        started.push_back(Utf16ToUtf8Lossy(name) + " " + std::to_string(index) + "/" + std::to_string(total) + " " +
                          std::to_string(bytes));
    }
    void EntryFailed(const CString& path, const CString& reason, std::uint32_t entries) override
    {
        told.push_back("failed " + Utf16ToUtf8Lossy(path) + ": " + Utf16ToUtf8Lossy(reason) + " (" +
                       std::to_string(entries) + ")");
    }
    void EntryWarned(const CString& path, const CString& reason) override
    {
        told.push_back("warned " + Utf16ToUtf8Lossy(path) + ": " + Utf16ToUtf8Lossy(reason));
    }
    void EntryKept(const CString& path) override { told.push_back("kept " + Utf16ToUtf8Lossy(path)); }
    void EntryWritten(const CString& path, std::uint64_t bytes) override
    {
        written.insert(Utf16ToUtf8Lossy(path) + " " + std::to_string(bytes));
    }
    std::vector<std::string> started;
    std::vector<std::string> told;
    std::multiset<std::string> written; // files replacing others are told in batches
};

// The archive's own paths below the output folder, "/" between levels: where planted things get
// in the way.
std::vector<std::string> PlacesIn(const Manifest& manifest)
{
    std::vector<std::string> places;
    const std::string root = Utf16ToUtf8Lossy(manifest.Text(manifest.RootName()));
    places.push_back(root);
    for (const ManifestFolder& folder : manifest.Folders()) {
        const std::string path = Utf16ToUtf8Lossy(manifest.Text(folder.path));
        places.push_back(path);
        for (const ManifestEntry& entry : manifest.EntriesOf(folder))
            places.push_back(path + Utf16ToUtf8Lossy(manifest.Text(entry.name)));
    }
    for (std::string& place : places) std::replace(place.begin(), place.end(), '\\', '/');
    return places;
}

// The place as a path below `out`, or nothing when it would climb out or name `out` itself.
std::optional<fs::path> Below(const fs::path& out, const std::string& place)
{
    fs::path relative;
    for (const fs::path& level : fs::path(place)) {
        const std::string name = level.string();
        if (name.empty() || name == "/" || name == ".") continue;
        if (name == "..") return std::nullopt;
        relative /= name;
    }
    if (relative.empty()) return std::nullopt;
    return out / relative;
}

// Makes the folders above `path` inside `out` where nothing stands; false when something other
// than a folder (a link, say) stands at one of them: nothing is made through it.
bool MakeParents(const fs::path& out, const fs::path& path)
{
    fs::path at = out;
    for (const fs::path& level : path.parent_path().lexically_relative(out)) {
        if (level == ".") continue;
        at /= level;
        std::error_code error;
        const fs::file_status status = fs::symlink_status(at, error);
        if (fs::exists(status)) {
            if (!fs::is_directory(status)) return false;
        } else if (!fs::create_directory(at, error) || error) {
            return false;
        }
    }
    return true;
}

struct Plant {
    std::uint8_t where;
    std::uint8_t what;
};

// Plants the things in the way, the same way every time for the same input.
void PlantAll(const Paths& p, const std::vector<std::string>& places, const std::vector<Plant>& plants)
{
    for (const Plant& plant : plants) {
        if (places.empty()) return;
        const std::optional<fs::path> path = Below(p.out, places[plant.where % places.size()]);
        if (!path || !MakeParents(p.out, *path)) continue;
        std::error_code error;
        if (fs::exists(fs::symlink_status(*path, error))) continue;
        switch (plant.what % 8) {
        case 0: fs::create_directory_symlink(p.sentinel / "folder", *path, error); break;
        case 1: fs::create_symlink(p.sentinel / "file", *path, error); break;
        case 2: fs::create_directory_symlink("..", *path, error); break;
        case 3:
            fs::create_directory_symlink((p.sentinel / "folder").lexically_relative(path->parent_path()), *path, error);
            break;
        case 4: fs::create_symlink(p.sentinel / "folder" / "new", *path, error); break;
        case 5: fs::create_directory(*path, error); break;
        case 6: {
            // Like the links, a file that cannot stand there (a name too long for the file
            // system, say) is not planted: both runs meet the same.
            std::ofstream(*path, std::ios::binary) << "planted";
            break;
        }
        default: fs::create_symlink((p.sentinel / "file").lexically_relative(path->parent_path()), *path, error); break;
        }
    }
}

void FreshTree(const Paths& p, const std::vector<std::string>& places, const std::vector<Plant>& plants)
{
    ResetDir(p.out);
    ResetDir(p.sentinel / "folder");
    WriteFileBytes(p.sentinel / "file", reinterpret_cast<const std::uint8_t*>("sentinel"), 8);
    WriteFileBytes(p.sentinel / "folder" / "inside", reinterpret_cast<const std::uint8_t*>("inside"), 6);
    PlantAll(p, places, plants);
}

struct Run {
    UnpackResult result;
    Recording events;
    std::map<std::string, std::string> outside; // everything but the output folder
    std::map<std::string, std::string> output;
};

void UnpackOnce(const Paths& p, unsigned threads, Run& run)
{
    const std::atomic<bool> stop{false};
    UnpackRequest request{ToCString(p.pak), ToCString(p.out)};
    request.threads = threads;
    run.result = UnpackArchive(request, run.events, stop);
    for (auto& [path, contents] : Snapshot(p.top)) {
        if (path.starts_with("out/")) {
            run.output[path.substr(4)] = contents;
        } else {
            run.outside[path] = contents;
        }
    }
}

std::string ResultText(const UnpackResult& r)
{
    // Output too small: the message's second line gives the free space, which others change
    // between the two runs.
    std::string message = Utf16ToUtf8Lossy(r.message);
    if (r.unusable && r.unusable->GetKind() == ArchiveError::Kind::OutputTooSmall)
        message = message.substr(0, message.find('\n'));
    return std::to_string(r.filesWritten) + " " + std::to_string(r.foldersCreated) + " " +
           std::to_string(r.entriesFailed) + " " + std::to_string(r.entriesWarned) + " " +
           std::to_string(r.entriesKept) + " " + std::to_string(r.bytesWritten) + " " + std::to_string(r.fileEntries) +
           " " + (r.archiveUnusable ? "unusable " : "") + Utf16ToUtf8Lossy(r.treePath) + "\n" + message;
}

std::string Lines(const std::vector<std::string>& lines)
{
    std::string text;
    for (const std::string& line : lines) text += "  " + line + "\n";
    return text;
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    // As for fuzz_unpack: a file-size limit keeps inputs that inflate much quick, and drives the
    // workers through their failing-write path.
    LimitFileSize(std::uint64_t{1} << 20);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const Paths& p = Places();
    std::span<const std::uint8_t> input(data, size);
    std::vector<Plant> plants;
    if (!input.empty()) {
        const std::size_t count = std::min<std::size_t>(input[0] % (kMaxPlants + 1), (input.size() - 1) / 2);
        for (std::size_t i = 0; i < count; ++i) plants.push_back({input[1 + 2 * i], input[2 + 2 * i]});
        input = input.subspan(1 + 2 * count);
    }
    std::uint8_t lengthBytes[4] = {};
    std::copy_n(input.begin(), std::min<std::size_t>(input.size(), 4), lengthBytes);
    const std::size_t rest = input.size() > 4 ? input.size() - 4 : 0;
    const std::size_t manLength = std::min<std::size_t>(layout::GetU32(lengthBytes), rest);
    const std::span<const std::uint8_t> manifest = input.subspan(input.size() - rest, manLength);
    const std::span<const std::uint8_t> pak = input.subspan(input.size() - rest + manLength);

    std::vector<std::string> places;
    std::set<std::u16string> names; // what the archive itself names: not a leftover, whatever its form
    try {
        const Manifest parsed = ParseManifest(std::vector<std::uint8_t>(manifest.begin(), manifest.end()));
        places = PlacesIn(parsed);
        for (const std::string& place : places) {
            for (const fs::path& level : fs::path(place)) names.insert(Utf8ToUtf16Lossy(level.string()));
        }
    } catch (const ManifestError&) {
    }

    ResetDir(p.arc);
    WriteFileBytes(p.man, manifest.data(), manifest.size());
    WriteFileBytes(p.pak, pak.data(), pak.size());

    FreshTree(p, places, plants);
    std::map<std::string, std::string> before;
    for (auto& [path, contents] : Snapshot(p.top)) {
        if (!path.starts_with("out/")) before[path] = contents;
    }
    Run several;
    UnpackOnce(p, 4, several);
    if (several.outside != before) Fail("something outside the output folder changed", Describe(several.outside));

    FreshTree(p, places, plants);
    Run one;
    UnpackOnce(p, 1, one);
    if (one.outside != before) Fail("something outside the output folder changed (one thread)");

    if (several.output != one.output)
        Fail("four threads left another tree than one",
             "four:\n" + Describe(several.output) + "one:\n" + Describe(one.output));
    if (several.events.told != one.events.told)
        Fail("four threads told other failures than one",
             "four:\n" + Lines(several.events.told) + "one:\n" + Lines(one.events.told));
    if (several.events.started != one.events.started) Fail("four threads started other entries than one");
    if (several.events.written != one.events.written) Fail("four threads told other files written than one");
    if (ResultText(several.result) != ResultText(one.result))
        Fail("four threads gave another result than one", ResultText(several.result) + "\n" + ResultText(one.result));

    for (const auto* output : {&several.output, &one.output}) {
        for (const std::string& path : TemporaryNamesIn(*output)) {
            const std::string trimmed = path.ends_with('/') ? path.substr(0, path.size() - 1) : path;
            if (!names.contains(Utf8ToUtf16Lossy(fs::path(trimmed).filename().string())))
                Fail("temporary file left behind", path);
        }
    }
    return 0;
}
