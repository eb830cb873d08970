// Fuzz target: a whole unpack through the unpack core. The input is split into a manifest and a
// data file: its first 4 bytes (little-endian) give the manifest's length, the manifest follows,
// and the rest is the data file. After every run nothing may exist in the scratch folder but the
// archive and the output folder, the archive must be unchanged, the end sequence must have run
// with exactly one message, an unusable archive must have written nothing, no temporary file
// may be left, and a run with failures must not be reported as a success.
#include "fuzz_support.h"

#include "formats/layout.h"
#include "formats/manifest_reader.h"
#include "res/strings.h"
#include "unpack/unpack_archive.h"

#include <algorithm>
#include <csignal>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <regex>
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include <sys/resource.h>

namespace {

namespace fs = std::filesystem;
using namespace corvid;
using namespace corvid::fuzz;

// The output folder sits three levels below the scratch root, so that names climbing out by up
// to four levels (root name included) still land inside it, where the check sees them.
struct Layout {
    fs::path top;
    fs::path work;
    fs::path arc;
    fs::path pak;
    fs::path man;
    fs::path out;
};

const Layout& Paths()
{
    static const Layout layout = [] {
        Layout l;
        l.top = ScratchRoot("fuzz-unpack");
        l.work = l.top / "w1" / "w2" / "w3";
        l.arc = l.work / "arc";
        l.pak = l.arc / "DATA.PAK";
        l.man = l.arc / "DATA.PAK.MAN";
        l.out = l.work / "out";
        return l;
    }();
    return layout;
}

bool IsExpectedPath(const std::string& relative)
{
    static const std::set<std::string> fixed = {
        "w1/",          "w1/w2/", "w1/w2/w3/", "w1/w2/w3/arc/", "w1/w2/w3/arc/DATA.PAK", "w1/w2/w3/arc/DATA.PAK.MAN",
        "w1/w2/w3/out/"};
    return fixed.contains(relative) || relative.starts_with("w1/w2/w3/out/");
}

// The names an archive may legitimately give a file: its entry names and the components of
// its folder paths. A file that looks like one of our temporary files is a leftover unless
// the archive named it so.
std::set<std::u16string> NamesIn(std::span<const std::uint8_t> manifest)
{
    std::set<std::u16string> names;
    try {
        const Manifest parsed = ParseManifest(std::vector<std::uint8_t>(manifest.begin(), manifest.end()));
        auto addComponents = [&names](std::u16string_view path) {
            std::size_t start = 0;
            for (std::size_t i = 0; i <= path.size(); ++i) {
                if (i == path.size() || path[i] == u'/' || path[i] == u'\\') {
                    names.insert(std::u16string(path.substr(start, i - start)));
                    start = i + 1;
                }
            }
        };
        addComponents(parsed.Text(parsed.RootName()));
        for (const ManifestFolder& folder : parsed.Folders()) {
            addComponents(parsed.Text(folder.path));
        }
        for (const ManifestEntry& entry : parsed.Entries()) addComponents(parsed.Text(entry.name));
    } catch (const ManifestError&) {
    }
    return names;
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    // Inputs may inflate to a few MiB per entry and name the same record many times; a file-size
    // limit keeps each run short and drives the worker through its failing-write path as well.
    LimitFileSize(std::uint64_t{1} << 20);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const Layout& p = Paths();
    std::uint8_t lengthBytes[4] = {};
    std::copy_n(data, std::min<std::size_t>(size, 4), lengthBytes);
    const std::size_t rest = size > 4 ? size - 4 : 0;
    const std::size_t manLength = std::min<std::size_t>(layout::GetU32(lengthBytes), rest);
    const std::span<const std::uint8_t> manifest(data + (size - rest), manLength);
    const std::span<const std::uint8_t> pak(manifest.data() + manLength, rest - manLength);

    ResetDir(p.arc);
    ResetDir(p.out);
    WriteFileBytes(p.man, manifest.data(), manifest.size());
    WriteFileBytes(p.pak, pak.data(), pak.size());

    CFile pakFile;
    if (!pakFile.Open(ToCString(p.pak), CFile::modeRead | CFile::shareDenyWrite)) Fail("cannot open the data file");
    QuietEvents events;
    const std::atomic<bool> stop{false};
    const UnpackResult result =
        UnpackArchive(UnpackRequest{ToCString(p.pak), ToCString(p.out), &pakFile}, events, stop);

    // The run ended whole: the data file closed, every failure reported once, one message.
    if (pakFile.IsOpen()) Fail("data file left open");
    if (events.failed != result.entriesFailed) Fail("failures reported and counted differ");
    if (events.warned != result.entriesWarned) Fail("warnings reported and counted differ");
    if (result.message.IsEmpty()) Fail("no completion message");

    // Nothing outside the output folder, and the archive itself untouched.
    const auto everything = Snapshot(p.top);
    for (const auto& [path, contents] : everything) {
        if (!IsExpectedPath(path)) Fail("written outside the output folder", path);
    }
    const auto manOnDisk = everything.find("w1/w2/w3/arc/DATA.PAK.MAN");
    const auto pakOnDisk = everything.find("w1/w2/w3/arc/DATA.PAK");
    const auto same = [](const std::string& onDisk, std::span<const std::uint8_t> written) {
        return std::string_view(reinterpret_cast<const char*>(written.data()), written.size()) == onDisk;
    };
    if (manOnDisk == everything.end() || pakOnDisk == everything.end() || !same(manOnDisk->second, manifest) ||
        !same(pakOnDisk->second, pak)) {
        Fail("the archive was changed");
    }

    // What is in the output folder: folders and files only, no temporary file left behind.
    const auto output = Snapshot(p.out);
    static const std::regex temporary(R"(\..+\.corvid-[A-Za-z0-9]{6})");
    std::set<std::u16string> names;
    bool namesRead = false;
    for (const auto& [path, contents] : output) {
        if (contents == "<other>") Fail("something other than a file or folder was made", path);
        const std::string leaf =
            fs::path(path.ends_with('/') ? path.substr(0, path.size() - 1) : path).filename().string();
        if (std::regex_match(leaf, temporary)) {
            if (!namesRead) {
                names = NamesIn(manifest);
                namesRead = true;
            }
            const std::u16string leaf16(leaf.begin(), leaf.end()); // the pattern is ASCII
            if (!names.contains(leaf16)) Fail("temporary file left behind", path);
        }
    }

    // An unusable archive writes nothing; a run with failures or warnings is not reported as a
    // plain success.
    if (result.archiveUnusable && !output.empty()) Fail("an unusable archive wrote something");
    const bool clean = !result.archiveUnusable && result.entriesFailed == 0 && result.entriesWarned == 0;
    if (clean != (result.message == CString(text::kUnpackFinished))) {
        Fail("success text does not match the outcome",
             "failed=" + std::to_string(result.entriesFailed) + " warned=" + std::to_string(result.entriesWarned));
    }
    if (result.filesWritten > result.fileEntries) Fail("more files written than listed");
    return 0;
}
