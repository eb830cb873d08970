// Fuzz target: commit records and temporaries that someone else planted beside a pair, as an
// archive unpacked into the pair's folder or another user of a shared folder could. The input
// plants files (of our temporaries' form for the pair and for a bystander, a link out of the
// folder, a folder) and a record: up to four (temporary, final) entries whose names come from a
// vocabulary that also holds the pair, a bystander, a path that climbs and a file outside, each
// with the identity of a planted file, of a final one, or fuzzed numbers; or raw input bytes as
// the record. Then the next command opens the pair (OpenOneVersion), and a pack's sweep runs
// beside it (RemoveAbandonedTemporaries for the pair's two names).
//
// What must hold: nothing outside the folder changes; the bystanders stay byte for byte; no name
// appears. A refused record (ReplaceUnfinished) leaves the folder exactly as it was. A record
// acted on is gone, and each of the pair's names holds what it held or what the record's
// temporary for it held; only those temporaries left. The sweep removes nothing but abandoned
// temporaries of the pair's two names that no record names.
#include "fuzz_support.h"

#include "archive/archive_error.h"
#include "archive/pair_version.h"
#include "platform/core/detail.h"
#include "platform/core/file.h"
#include "platform/core/replace_set.h"
#include "platform/core/utf.h"

#include <fuzzer/FuzzedDataProvider.h>

#include <array>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;
using namespace corvid;
using namespace corvid::fuzz;

using Tree = std::map<std::string, std::string>;

// Names a planted record may hold, and the folder's files it may plant under them.
const std::array<const char*, 12> kNames = {
    ".DATA.PAK.corvid-aaaaaa",
    ".DATA.PAK.MAN.corvid-bbbbbb",
    ".DATA.PAK.corvid-cccccc",
    ".game.cfg.corvid-dddddd",
    ".DATA.PAK.MAN.corvid-eeeeee",
    "DATA.PAK",
    "DATA.PAK.MAN",
    "game.cfg",
    ".todo.corvid-backup",
    "../outside/victim.conf",
    "sub/inner.txt",
    "..",
};
constexpr std::size_t kPlantable = 5; // the first five: temporaries' names
const std::array<const char*, 4> kContents = {"new data", "new manifest", "", "something else entirely"};

void WriteText(const fs::path& path, const std::string& text)
{
    WriteFileBytes(path, reinterpret_cast<const std::uint8_t*>(text.data()), text.size());
}

std::string At(const Tree& tree, const std::string& name)
{
    const auto it = tree.find(name);
    return it == tree.end() ? std::string("<none>") : it->second;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const fs::path root = ScratchRoot("fuzz-planted");
    const fs::path dir = root / "pair";
    const fs::path outside = root / "outside";
    ResetDir(dir);
    ResetDir(outside);
    WriteText(outside / "victim.conf", "victim");
    WriteText(dir / "game.cfg", "bystander");
    WriteText(dir / ".todo.corvid-backup", "a user's own file");
    fs::create_directories(dir / "sub");
    WriteText(dir / "sub" / "inner.txt", "inner");

    FuzzedDataProvider input(data, size);
    if (input.ConsumeBool()) {
        WriteText(dir / "DATA.PAK", "old data");
        WriteText(dir / "DATA.PAK.MAN", "old manifest");
    }
    const bool old = input.ConsumeBool(); // planted long ago, as the sweep takes them
    const int planted = input.ConsumeIntegralInRange(0, 5);
    for (int i = 0; i < planted; ++i) {
        const fs::path path = dir / kNames[input.ConsumeIntegralInRange<std::size_t>(0, kPlantable - 1)];
        std::error_code ignored;
        fs::remove_all(path, ignored);
        switch (input.ConsumeIntegralInRange(0, 3)) {
        case 0: fs::create_symlink("../outside/victim.conf", path, ignored); break;
        case 1: fs::create_directory(path, ignored); break;
        default: WriteText(path, kContents[input.ConsumeIntegralInRange<std::size_t>(0, kContents.size() - 1)]);
        }
        if (old && fs::is_regular_file(fs::symlink_status(path))) {
            fs::last_write_time(path, fs::file_time_type::clock::now() - std::chrono::hours(1), ignored);
        }
    }

    // The record: entries naming what the vocabulary holds, with real identities where asked.
    const FolderHandle folder = FolderHandle::Open(ToCString(dir), false);
    std::string record;
    if (input.ConsumeIntegralInRange(0, 7) == 0) {
        record = input.ConsumeBytesAsString(input.ConsumeIntegralInRange<std::size_t>(0, 256));
    } else {
        std::vector<detail::PendingFile> files(input.ConsumeIntegralInRange<std::size_t>(1, 4));
        for (detail::PendingFile& file : files) {
            file.temp = kNames[input.ConsumeIntegralInRange<std::size_t>(0, kNames.size() - 1)];
            file.final = kNames[input.ConsumeIntegralInRange<std::size_t>(0, kNames.size() - 1)];
            switch (input.ConsumeIntegralInRange(0, 2)) {
            case 0: file.written = detail::RegularFileAt(folder, file.temp).value_or(detail::FileAt{}); break;
            case 1: file.written = detail::RegularFileAt(folder, file.final).value_or(detail::FileAt{}); break;
            default:
                file.written.device = input.ConsumeIntegral<std::uint64_t>();
                file.written.index = input.ConsumeIntegral<std::uint64_t>();
                file.written.size = input.ConsumeIntegralInRange<std::uint64_t>(0, 32);
                file.written.modifiedNanoseconds = input.ConsumeIntegral<std::int64_t>();
            }
        }
        record = detail::EncodeRecord(files);
    }
    const std::string recordName = ReplaceRecordName("DATA.PAK");
    WriteText(dir / recordName, record);
    const std::optional<std::vector<detail::PendingFile>> listed = detail::DecodeRecord(record);

    const Tree outsideBefore = Snapshot(outside);
    const Tree before = Snapshot(dir);
    bool refused = false;
    try {
        OpenOneVersion(ToCString(dir / "DATA.PAK"), [] {});
    } catch (const ArchiveError& e) {
        if (e.GetKind() != ArchiveError::Kind::ReplaceUnfinished) {
            Fail("unexpected error", Utf16ToUtf8Lossy(e.Message()));
        }
        refused = true;
    }
    const Tree after = Snapshot(dir);
    const std::string detail =
        std::string(refused ? "refused" : "acted on") + "; before:\n" + Describe(before) + "after:\n" + Describe(after);
    if (Snapshot(outside) != outsideBefore) Fail("a file outside the folder changed", detail);

    if (refused) {
        if (after != before) Fail("a refused record changed the folder", detail);
    } else {
        if (after.count(recordName) != 0) Fail("a record acted on was left", detail);
        // The temporary the record names for one of the pair's names, if any.
        const auto tempFor = [&](const std::string& final) -> std::optional<std::string> {
            if (!listed) return std::nullopt;
            for (const detail::PendingFile& file : *listed) {
                if (file.final == final) return file.temp;
            }
            return std::nullopt;
        };
        for (const auto& [name, contents] : before) {
            if (name == recordName) continue;
            const std::string now = At(after, name);
            if (name == "DATA.PAK" || name == "DATA.PAK.MAN") continue; // below
            if (now == contents) continue;
            // Gone only as a temporary the record named for one of the pair's names.
            const bool named = tempFor("DATA.PAK") == name || tempFor("DATA.PAK.MAN") == name;
            if (now != "<none>" || !named) Fail("a file the record may not move changed", detail + name);
        }
        for (const char* pairName : {"DATA.PAK", "DATA.PAK.MAN"}) {
            const std::string now = At(after, pairName);
            const std::optional<std::string> temp = tempFor(pairName);
            if (now != At(before, pairName) && !(temp && now == At(before, *temp))) {
                Fail("a name of the pair holds what no record entry put there", detail + pairName);
            }
        }
        for (const auto& [name, contents] : after) {
            if (before.count(name) == 0) Fail("a name appeared", detail + name);
        }
    }

    // The pack's sweep beside the pair: only abandoned temporaries of the pair's names that no
    // record names.
    const Tree beforeSweep = after;
    for (const char* pairName : {"DATA.PAK", "DATA.PAK.MAN"}) RemoveAbandonedTemporaries(folder, pairName);
    const Tree afterSweep = Snapshot(dir);
    const std::optional<std::vector<detail::PendingFile>> stillListed =
        afterSweep.count(recordName) ? listed : std::nullopt;
    for (const auto& [name, contents] : beforeSweep) {
        if (afterSweep.count(name) != 0) {
            if (At(afterSweep, name) != contents) Fail("the sweep changed a file", name);
            continue;
        }
        const bool ours = name.rfind(".DATA.PAK.corvid-", 0) == 0 || name.rfind(".DATA.PAK.MAN.corvid-", 0) == 0;
        if (!ours) Fail("the sweep removed what is not a temporary of the pair", name);
        if (stillListed) {
            for (const detail::PendingFile& file : *stillListed) {
                if (file.temp == name) Fail("the sweep removed what a record names", name);
            }
        }
    }
    if (Snapshot(outside) != outsideBefore) Fail("the sweep changed a file outside the folder");
    return 0;
}
