// Shared pieces of the fuzz targets.
#include "fuzz_support.h"

#include "platform/core/file.h"
#include "platform/core/utf.h"

#include <fuzzer/FuzzedDataProvider.h>

#include <array>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <memory>
#include <set>
#include <system_error>

#include <csignal>

#include <sys/resource.h>
#include <unistd.h>

namespace corvid::fuzz {

namespace fs = std::filesystem;

// Nothing above an aborted run cleans up: abort() runs no destructors, so after a failed check the
// scratch folder stays on disk with the state that broke the promise.
void Fail(std::string_view what, const std::string& detail)
{
    // A string_view need not end in a null byte, so its length is passed as the precision, which
    // printf takes as an int.
    std::fprintf(stderr, "\n*** fuzz check failed: %.*s\n%s\n", static_cast<int>(what.size()), what.data(),
                 detail.c_str());
    std::fflush(stderr);
    std::abort();
}

namespace {

// Removes the scratch folder when the process ends normally (libFuzzer's -runs and
// -max_total_time end with exit()).
struct ScratchOwner {
    // Empty until ScratchRoot has really made a folder, so that the destructor cannot remove
    // anything else.
    fs::path path;
    ~ScratchOwner()
    {
        // The error_code form keeps a failed removal from throwing out of a destructor while the
        // process exits.
        std::error_code ignored;
        if (!path.empty()) fs::remove_all(path, ignored);
    }
};

} // namespace

// The first call fixes the folder for the whole process; a later call returns the same one,
// whatever its tag.
const fs::path& ScratchRoot(std::string_view tag)
{
    static ScratchOwner owner;
    if (owner.path.empty()) {
        std::string pattern = (fs::temp_directory_path() / ("corvid-" + std::string(tag) + "-XXXXXX")).string();
        // mkdtemp writes the chosen letters over the six X's in place, so from here on `pattern`
        // holds the real path.
        if (::mkdtemp(pattern.data()) == nullptr) Fail("cannot make the scratch folder", pattern);
        owner.path = pattern;
    }
    return owner.path;
}

void ResetDir(const fs::path& dir)
{
    std::error_code error;
    // A folder that does not exist yet is no error here, so the first run needs no special case.
    fs::remove_all(dir, error);
    if (error) Fail("cannot empty the scratch folder", dir.string() + ": " + error.message());
    fs::create_directories(dir, error);
    if (error) Fail("cannot create the scratch folder", dir.string() + ": " + error.message());
}

std::map<std::string, std::string> Snapshot(const fs::path& root)
{
    std::map<std::string, std::string> tree;
    std::error_code error;
    // A failed step sets `error` and ends the loop like a normal end would; the check after it
    // keeps a partial listing from passing as the whole tree.
    for (auto it = fs::recursive_directory_iterator(root, error); !error && it != fs::recursive_directory_iterator();
         it.increment(error)) {
        const fs::path& path = it->path();
        const std::string relative = path.lexically_relative(root).generic_string();
        // The link's own status is asked for: with status(), a link to a file would be recorded as
        // that file's bytes.
        const fs::file_status status = it->symlink_status();
        if (fs::is_directory(status)) {
            // The slash keeps an empty folder "a/" apart from an empty file "a" when two trees are
            // compared.
            tree[relative + "/"] = "";
        } else if (fs::is_regular_file(status)) {
            const std::vector<std::uint8_t> bytes = ReadFileBytes(path);
            tree[relative] = std::string(bytes.begin(), bytes.end());
        } else {
            tree[relative] = "<other>";
        }
    }
    if (error) Fail("cannot list the scratch folder", root.string() + ": " + error.message());
    return tree;
}

void WriteFileBytes(const fs::path& path, const std::uint8_t* data, std::size_t size)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
    // Closing flushes the buffer, so a write that fails only then is still seen by the check
    // below.
    out.close();
    if (!out) Fail("cannot write a scratch file", path.string());
}

std::vector<std::uint8_t> ReadFileBytes(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    if (!in) Fail("cannot read a scratch file", path.string());
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

CString ToCString(const fs::path& path)
{
    const auto converted = Utf8ToUtf16(path.string());
    if (!converted) Fail("scratch path is not UTF-8", path.string());
    return CString(*converted);
}

namespace {

constexpr int kMaxNodes = 12;
constexpr int kMaxNameLength = 8;
constexpr std::size_t kMaxFileSize = 4096;
constexpr std::array<const char*, 16> kAlphabet = {"A", "B", "a", "b", "z",  "0", "9", ".",
                                                   "_", "-", " ", "é", "资", "Ω", "~", "."};

// May return "." or "..", which the caller must drop. Once the input is used up, each draw gives
// its lowest value, so the name is "A".
std::string MakeName(FuzzedDataProvider& input)
{
    const int length = input.ConsumeIntegralInRange(1, kMaxNameLength);
    std::string name;
    for (int i = 0; i < length; ++i)
        name += kAlphabet[input.ConsumeIntegralInRange<std::size_t>(0, kAlphabet.size() - 1)];
    return name;
}

} // namespace

void MakeTree(FuzzedDataProvider& input, const fs::path& root)
{
    // The root stays at index 0, so the list is never empty and `folders.size() - 1` cannot wrap.
    std::vector<fs::path> folders = {root};
    std::set<fs::path> taken;
    const int nodes = input.ConsumeIntegralInRange(0, kMaxNodes);
    for (int i = 0; i < nodes && input.remaining_bytes() > 0; ++i) {
        const bool isFolder = input.ConsumeBool();
        const fs::path parent = folders[input.ConsumeIntegralInRange<std::size_t>(0, folders.size() - 1)];
        const std::string name = MakeName(input);
        if (name == "." || name == "..") continue;
        const fs::path path = parent / name;
        // The game's file system holds names apart only by more than their case (the unpacker
        // puts "a" and "A" in one place): a tree for it has one of them. The alphabet's only
        // letters with another case in it are ASCII.
        std::string folded = name;
        // "zé9" becomes "Zé9": the bytes of a non-ASCII letter in UTF-8 lie outside a–z and stay
        // as they are.
        for (char& c : folded) c = (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c;
        // Files and folders share this set: after a folder "aB", a file "Ab" in the same parent
        // also folds to "AB" and is skipped, though it still counts as one of the nodes.
        if (!taken.insert(parent / folded).second) continue;
        if (isFolder) {
            fs::create_directory(path);
            folders.push_back(path);
        } else {
            const std::size_t size = input.ConsumeIntegralInRange<std::size_t>(0, kMaxFileSize);
            // Gives fewer than `size` bytes when the input runs short, hence content.size() in the
            // write.
            const std::vector<std::uint8_t> content = input.ConsumeBytes<std::uint8_t>(size);
            WriteFileBytes(path, content.data(), content.size());
        }
    }
}

// Contents are not shown, so two trees that differ only in bytes of equal length print alike.
std::string Describe(const std::map<std::string, std::string>& tree)
{
    std::string text;
    for (const auto& [path, contents] : tree)
        text += "  " + path + " (" + std::to_string(contents.size()) + " bytes)\n";
    return text;
}

std::vector<std::string> TemporaryNamesIn(const std::map<std::string, std::string>& tree)
{
    std::vector<std::string> found;
    for (const auto& [path, contents] : tree) {
        // filename() of a path ending in "/" is empty, so "sub/x/" is cut to "sub/x" to get the
        // leaf "x"; the path returned keeps its slash.
        const std::string trimmed = path.ends_with('/') ? path.substr(0, path.size() - 1) : path;
        const std::string leaf = fs::path(trimmed).filename().string();
        if (IsTemporaryName(Utf8ToUtf16Lossy(leaf))) found.push_back(path);
    }
    return found;
}

void LimitFileSize(std::uint64_t bytes)
{
    // The signal's default action ends the process; ignored, the write returns an error instead.
    std::signal(SIGXFSZ, SIG_IGN);
    rlimit limit{};
    getrlimit(RLIMIT_FSIZE, &limit);
    limit.rlim_cur = static_cast<rlim_t>(bytes);
    // setrlimit refuses a soft limit above the hard one: asked for 1 MiB under a hard limit of 512
    // KiB, the soft limit becomes 512 KiB. The hard limit is passed back as read.
    if (limit.rlim_max != RLIM_INFINITY && limit.rlim_max < limit.rlim_cur) limit.rlim_cur = limit.rlim_max;
    setrlimit(RLIMIT_FSIZE, &limit);
}

} // namespace corvid::fuzz
