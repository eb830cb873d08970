// Shared pieces of the fuzz targets.
#include "fuzz_support.h"

#include "platform/core/utf.h"

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <memory>
#include <system_error>

#include <unistd.h>

namespace corvid::fuzz {

namespace fs = std::filesystem;

void Fail(std::string_view what, const std::string& detail)
{
    std::fprintf(stderr, "\n*** fuzz check failed: %.*s\n%s\n", static_cast<int>(what.size()), what.data(),
                 detail.c_str());
    std::fflush(stderr);
    std::abort();
}

namespace {

// Removes the scratch folder when the process ends normally (libFuzzer's -runs and
// -max_total_time end with exit()).
struct ScratchOwner {
    fs::path path;
    ~ScratchOwner()
    {
        std::error_code ignored;
        if (!path.empty()) fs::remove_all(path, ignored);
    }
};

} // namespace

const fs::path& ScratchRoot(std::string_view tag)
{
    static ScratchOwner owner;
    if (owner.path.empty()) {
        std::string pattern = (fs::temp_directory_path() / ("corvid-" + std::string(tag) + "-XXXXXX")).string();
        if (::mkdtemp(pattern.data()) == nullptr) Fail("cannot make the scratch folder", pattern);
        owner.path = pattern;
    }
    return owner.path;
}

void ResetDir(const fs::path& dir)
{
    std::error_code error;
    fs::remove_all(dir, error);
    if (error) Fail("cannot empty the scratch folder", dir.string() + ": " + error.message());
    fs::create_directories(dir, error);
    if (error) Fail("cannot create the scratch folder", dir.string() + ": " + error.message());
}

std::map<std::string, std::string> Snapshot(const fs::path& root)
{
    std::map<std::string, std::string> tree;
    std::error_code error;
    for (auto it = fs::recursive_directory_iterator(root, error); !error && it != fs::recursive_directory_iterator();
         it.increment(error)) {
        const fs::path& path = it->path();
        const std::string relative = path.lexically_relative(root).generic_string();
        const fs::file_status status = it->symlink_status();
        if (fs::is_directory(status)) {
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

} // namespace corvid::fuzz
