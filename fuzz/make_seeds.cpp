// Builds the fuzz targets' seed corpora from small archives packed by the tool itself: the
// example tree kept in the repository, and the small trees whose archives the format's
// documentation spells out (one file A.DDS of 100 bytes: a 74-byte manifest; A.DDS with
// UI/B.PNG: 160 bytes; an empty root: 41 bytes), plus one with an empty file and an empty
// folder. Writes CORPUS/manifest/* (manifests), CORPUS/unpack/* (u32 manifest length, manifest,
// data file) and CORPUS/roundtrip/* (short byte strings that build small trees).
//
// Usage: corvid_fuzz_seeds EXAMPLE_MEDIA_DIR CORPUS_DIR
#include "fuzz_support.h"

#include "formats/layout.h"
#include "pack/pack_command.h"

#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;
using namespace corvid;
using namespace corvid::fuzz;

void WriteText(const fs::path& path, const std::string& text)
{
    fs::create_directories(path.parent_path());
    WriteFileBytes(path, reinterpret_cast<const std::uint8_t*>(text.data()), text.size());
}

// 100 bytes that compress to something short but not trivial.
std::string HundredBytes()
{
    std::string s;
    for (int i = 0; i < 100; ++i) s.push_back(static_cast<char>('A' + (i * 7) % 26));
    return s;
}

void Seed(const fs::path& tree, const std::string& name, const fs::path& corpus, const fs::path& scratch)
{
    const fs::path target = scratch / (name + ".PAK");
    QuietSink sink;
    SetMessageBoxSink(&sink);
    const bool packed = PackArchive(ToCString(tree), ToCString(target));
    SetMessageBoxSink(nullptr);
    if (!packed) Fail("cannot pack a seed tree", tree.string());

    const std::vector<std::uint8_t> manifest = ReadFileBytes(target.string() + ".MAN");
    const std::vector<std::uint8_t> data = ReadFileBytes(target);
    WriteFileBytes(corpus / "manifest" / name, manifest.data(), manifest.size());

    std::vector<std::uint8_t> joined(4);
    layout::PutU32(joined.data(), static_cast<std::uint32_t>(manifest.size()));
    joined.insert(joined.end(), manifest.begin(), manifest.end());
    joined.insert(joined.end(), data.begin(), data.end());
    WriteFileBytes(corpus / "unpack" / name, joined.data(), joined.size());
}

} // namespace

int main(int argc, char** argv)
{
    if (argc != 3) {
        std::fprintf(stderr, "usage: %s EXAMPLE_MEDIA_DIR CORPUS_DIR\n", argv[0]);
        return 2;
    }
    const fs::path example = argv[1];
    const fs::path corpus = argv[2];
    for (const char* sub : {"manifest", "unpack", "roundtrip"}) fs::create_directories(corpus / sub);
    const fs::path scratch = ScratchRoot("fuzz-seeds");

    Seed(example, "example", corpus, scratch);

    const fs::path one = scratch / "one";
    WriteText(one / "A.DDS", HundredBytes());
    Seed(one, "one_file", corpus, scratch);

    const fs::path two = scratch / "two";
    WriteText(two / "A.DDS", HundredBytes());
    WriteText(two / "UI" / "B.PNG", "\x89PNG\r\n\x1a\n a small picture");
    Seed(two, "file_and_subfolder", corpus, scratch);

    const fs::path empty = scratch / "empty";
    fs::create_directories(empty);
    Seed(empty, "empty_root", corpus, scratch);

    const fs::path hollow = scratch / "hollow";
    WriteText(hollow / "EMPTY.DAT", "");
    fs::create_directories(hollow / "NOTHING" / "DEEPER");
    WriteText(hollow / "z.txt", "zzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzz");
    Seed(hollow, "empty_file_and_folders", corpus, scratch);

    // Tree recipes for the round trip: the provider takes its numbers from the end of the input
    // and the names' letters and the files' bytes from the front.
    const std::vector<std::string> recipes = {
        "",
        "hello world, a file or two",
        std::string(64, '\x01') + std::string(64, '\xfe'),
        std::string("\x00\x01\x02\x03\x04\x05\x06\x07\x08\x09\x0a\x0b\x0c\x0d\x0e\x0f", 16),
        std::string(300, 'x') + "\x07\x03\x01\x02\x05\x04\x03\x02\x01\x0c",
    };
    for (std::size_t i = 0; i < recipes.size(); ++i) {
        WriteFileBytes(corpus / "roundtrip" / ("recipe" + std::to_string(i)),
                       reinterpret_cast<const std::uint8_t*>(recipes[i].data()), recipes[i].size());
    }
    return 0;
}
