// Fuzz target: pack → unpack of a small tree built from the input must give the tree back byte
// for byte, empty files and empty folders included, and packing the unpacked tree again (on one
// thread, where the first pack used three) must give the same archive. Names come from a small alphabet of characters every file system here
// takes (ASCII letters, digits, ".", "_", "-", " ", and a few non-ASCII letters); "." and ".."
// are never made.
#include "fuzz_support.h"

#include "pack/pack_archive.h"
#include "platform/core/utf.h"
#include "res/strings.h"
#include "unpack/unpack_archive.h"

#include <fuzzer/FuzzedDataProvider.h>

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;
using namespace corvid;
using namespace corvid::fuzz;

void Pack(const fs::path& folder, const fs::path& target, QuietSink& sink, unsigned threads)
{
    SetMessageBoxSink(&sink);
    PackRequest request;
    request.folder = ToCString(folder);
    request.target = ToCString(target);
    request.threads = threads;
    CString said;
    const bool packed = RunQuietly(PackArchive, request, said).written;
    SetMessageBoxSink(nullptr);
    if (!packed || said != CString(text::kPackFinished) || sink.boxes != 0) Fail("pack failed", Utf16ToUtf8Lossy(said));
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
