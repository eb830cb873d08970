// Fuzz target: pack → unpack of a small tree built from the input must give the tree back byte
// for byte, empty files and empty folders included, and packing the unpacked tree again (on one
// thread, where the first pack used three) must give the same archive. Names come from a small alphabet of characters every file system here
// takes (ASCII letters, digits, ".", "_", "-", " ", and a few non-ASCII letters); "." and ".."
// are never made.
#include "fuzz_support.h"

#include "pack/pack_command.h"
#include "platform/core/utf.h"
#include "res/strings.h"
#include "unpack/unpack_archive.h"

#include <fuzzer/FuzzedDataProvider.h>

#include <array>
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

constexpr int kMaxNodes = 12;
constexpr int kMaxNameLength = 8;
constexpr std::size_t kMaxFileSize = 4096;
constexpr std::array<const char*, 16> kAlphabet = {"A", "B", "a", "b", "z",  "0", "9", ".",
                                                   "_", "-", " ", "é", "资", "Ω", "~", "."};

std::string MakeName(FuzzedDataProvider& input)
{
    const int length = input.ConsumeIntegralInRange(1, kMaxNameLength);
    std::string name;
    for (int i = 0; i < length; ++i)
        name += kAlphabet[input.ConsumeIntegralInRange<std::size_t>(0, kAlphabet.size() - 1)];
    return name;
}

// Builds the tree under `root` (which exists and is empty).
void MakeTree(FuzzedDataProvider& input, const fs::path& root)
{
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
        for (char& c : folded) c = (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c;
        if (!taken.insert(parent / folded).second) continue;
        if (isFolder) {
            fs::create_directory(path);
            folders.push_back(path);
        } else {
            const std::size_t size = input.ConsumeIntegralInRange<std::size_t>(0, kMaxFileSize);
            const std::vector<std::uint8_t> content = input.ConsumeBytes<std::uint8_t>(size);
            WriteFileBytes(path, content.data(), content.size());
        }
    }
}

std::string Describe(const std::map<std::string, std::string>& tree)
{
    std::string text;
    for (const auto& [path, contents] : tree)
        text += "  " + path + " (" + std::to_string(contents.size()) + " bytes)\n";
    return text;
}

void Pack(const fs::path& folder, const fs::path& target, QuietSink& sink, unsigned threads)
{
    SetMessageBoxSink(&sink);
    const bool packed = PackArchive(ToCString(folder), ToCString(target), nullptr, threads);
    SetMessageBoxSink(nullptr);
    if (!packed || sink.lastBox != CString(text::kPackFinished)) {
        Fail("pack failed", Utf16ToUtf8Lossy(sink.lastBox));
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    static const fs::path top = ScratchRoot("fuzz-roundtrip");
    const fs::path src = top / "src";
    const fs::path arc = top / "arc";
    const fs::path out = top / "out";
    ResetDir(src);
    ResetDir(arc);
    ResetDir(out);

    FuzzedDataProvider input(data, size);
    MakeTree(input, src);
    const auto tree = Snapshot(src);

    QuietSink packSink;
    // More threads than cores, so that records finish out of order; the second pack uses one,
    // and the two must still give the same bytes.
    Pack(src, arc / "FIRST.PAK", packSink, 3);

    QuietEvents events;
    const std::atomic<bool> stop{false};
    const UnpackResult unpacked =
        UnpackArchive(UnpackRequest{ToCString(arc / "FIRST.PAK"), ToCString(out)}, events, stop);
    if (unpacked.message != CString(text::kUnpackFinished)) {
        Fail("unpack of a packed tree failed", Utf16ToUtf8Lossy(unpacked.message));
    }

    const auto back = Snapshot(out / "MEDIA");
    if (back != tree) Fail("the tree did not come back", "packed:\n" + Describe(tree) + "unpacked:\n" + Describe(back));
    if (Snapshot(out).size() != back.size() + 1) Fail("unpack wrote beside the root folder");

    QuietSink againSink;
    Pack(out / "MEDIA", arc / "AGAIN.PAK", againSink, 1);
    if (ReadFileBytes(arc / "FIRST.PAK") != ReadFileBytes(arc / "AGAIN.PAK") ||
        ReadFileBytes(arc / "FIRST.PAK.MAN") != ReadFileBytes(arc / "AGAIN.PAK.MAN")) {
        Fail("packing the unpacked tree gave other bytes", Describe(tree));
    }
    return 0;
}
