// Fuzz target: recovery from a pack's commit record that was cut or damaged. For each input a
// child process makes a real record in the pair's folder (the old pair there or not): it
// creates the new pair's temporaries as a pack does and commits them, and is killed at the fault
// point of the commit just before the renames (found once per process). The input then cuts the
// record at a fuzzed length, flips fuzzed bytes and writes bytes of the input over it, or, with
// the record left whole, renames the first few files as a kill after them would have left them;
// then it opens the archive as the next command does (OpenOneVersion). Afterwards the pair at
// its final names must be wholly the old one or wholly the new one: a record that is not whole
// must have been reported (ReplaceUnfinished) and left as it was, with the old pair (or none)
// and the temporaries untouched; a whole record must have been completed and removed, with
// nothing but the new pair left.
#include "fuzz_support.h"

#include "archive/archive_error.h"
#include "archive/pair_version.h"
#include "platform/core/file.h"
#include "platform/core/replace_set.h"
#include "platform/core/utf.h"

#include <fuzzer/FuzzedDataProvider.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include <sys/wait.h>
#include <unistd.h>

namespace {

namespace fs = std::filesystem;
using namespace corvid;
using namespace corvid::fuzz;

using Tree = std::map<std::string, std::string>;

const std::string kOldData = "old data file";
const std::string kOldManifest = "old manifest";
const std::string kNewData = "new data file, longer";
const std::string kNewManifest = "new manifest, longer";

struct Pending {
    std::string record;   // the record's bytes as the commit wrote them
    std::string dataTemp; // the temporaries' names it lists
    std::string manifestTemp;
};

void WriteText(const fs::path& path, const std::string& text)
{
    WriteFileBytes(path, reinterpret_cast<const std::uint8_t*>(text.data()), text.size());
}

// A real commit killed at its `killAt`th fault point, in a child process, in `dir` (which holds
// the old pair or nothing); what it left when that is the record and the two temporaries (the
// point just before the renames).
std::optional<Pending> KilledCommit(const fs::path& dir, bool oldPair, int killAt)
{
    ResetDir(dir);
    if (oldPair) {
        WriteText(dir / "DATA.PAK", kOldData);
        WriteText(dir / "DATA.PAK.MAN", kOldManifest);
    }
    const pid_t child = ::fork();
    if (child < 0) Fail("cannot fork");
    if (child == 0) {
        ::setenv("CORVID_TEST_KILL_AT", std::to_string(killAt).c_str(), 1);
        try {
            ReplacingFile data;
            ReplacingFile manifest;
            data.Create(ToCString(dir / "DATA.PAK"));
            manifest.Create(ToCString(dir / "DATA.PAK.MAN"));
            data.File().Write(kNewData.data(), kNewData.size());
            manifest.File().Write(kNewManifest.data(), kNewManifest.size());
            data.File().Close();
            manifest.File().Close();
            ReplaceSet::Commit({&data, &manifest});
        } catch (...) {
        }
        ::_exit(3); // not reached when the kill comes
    }
    int status = 0;
    ::waitpid(child, &status, 0);
    if (!WIFSIGNALED(status)) Fail("the commit ran to its end: no fault point before its renames");

    Pending pending;
    for (const auto& [path, contents] : Snapshot(dir)) {
        if (path == ReplaceRecordName("DATA.PAK")) {
            pending.record = contents;
        } else if (contents == kNewData) {
            pending.dataTemp = path;
        } else if (contents == kNewManifest) {
            pending.manifestTemp = path;
        } else if (contents != kOldData && contents != kOldManifest) {
            return std::nullopt; // the record's own temporary: killed too early
        }
    }
    if (pending.record.empty() || pending.dataTemp.empty() || pending.manifestTemp.empty()) return std::nullopt;
    return pending;
}

// The first fault point of the commit at which a kill leaves the record and both temporaries.
int KillPoint()
{
    static const int point = [] {
        for (int killAt = 1; killAt < 20; ++killAt) {
            if (KilledCommit(ScratchRoot("fuzz-commit") / "made", false, killAt)) return killAt;
        }
        Fail("no fault point of the commit leaves its record and temporaries");
    }();
    return point;
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    KillPoint();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const fs::path dir = ScratchRoot("fuzz-commit") / "pair";
    const std::string recordName = ReplaceRecordName("DATA.PAK");
    FuzzedDataProvider input(data, size);
    const bool oldPair = input.ConsumeBool();
    const std::optional<Pending> made = KilledCommit(dir, oldPair, KillPoint());
    if (!made) Fail("the commit's kill point left no record this time");
    const Pending& pending = *made;

    std::string record = pending.record;
    // Cut, flipped, or whole with some renames done.
    const std::size_t cut = input.ConsumeIntegralInRange<std::size_t>(0, record.size());
    record.resize(cut);
    const int flips = input.ConsumeIntegralInRange(0, 4);
    for (int i = 0; i < flips && !record.empty(); ++i) {
        const std::size_t at = input.ConsumeIntegralInRange<std::size_t>(0, record.size() - 1);
        record[at] = static_cast<char>(record[at] ^ input.ConsumeIntegral<std::uint8_t>());
    }
    // And bytes of the input written over it somewhere (the record's constants are in the
    // target's dictionary).
    if (input.ConsumeBool()) {
        const std::size_t at = input.ConsumeIntegralInRange<std::size_t>(0, record.size());
        const std::string splice = input.ConsumeBytesAsString(input.ConsumeIntegralInRange<std::size_t>(0, 16));
        record.replace(at, std::min(splice.size(), record.size() - at), splice);
    }
    const bool whole = record == pending.record;
    const int renamed = whole ? input.ConsumeIntegralInRange(0, 2) : 0;

    // Renamed as the commit renames (the files stay the ones it wrote); the record rewritten in
    // place when damaged.
    if (renamed >= 1) fs::rename(dir / pending.dataTemp, dir / "DATA.PAK");
    if (renamed >= 2) fs::rename(dir / pending.manifestTemp, dir / "DATA.PAK.MAN");
    if (!whole) WriteText(dir / recordName, record);
    const Tree before = Snapshot(dir);

    // The next command's open, in a child of its own: its renames pass fault points, which
    // would set this process's count (and its kill setting) for the commits still to come.
    const pid_t reader = ::fork();
    if (reader < 0) Fail("cannot fork");
    if (reader == 0) {
        try {
            OpenOneVersion(ToCString(dir / "DATA.PAK"), [] {});
        } catch (const ArchiveError& e) {
            ::_exit(e.GetKind() == ArchiveError::Kind::ReplaceUnfinished ? 1 : 2);
        }
        ::_exit(0);
    }
    int readerStatus = 0;
    ::waitpid(reader, &readerStatus, 0);
    if (!WIFEXITED(readerStatus) || WEXITSTATUS(readerStatus) == 2) Fail("unexpected error opening the pair");
    const bool refused = WEXITSTATUS(readerStatus) == 1;

    const Tree after = Snapshot(dir);
    const std::string detail = "record of " + std::to_string(record.size()) + " bytes, old pair " +
                               (oldPair ? "there" : "absent") + ", renamed " + std::to_string(renamed) + "\n" +
                               Describe(after);
    if (whole) {
        const Tree expected = {{"DATA.PAK", kNewData}, {"DATA.PAK.MAN", kNewManifest}};
        if (refused || after != expected) Fail("a whole record was not completed", detail);
        return 0;
    }
    if (!refused) Fail("a damaged record was not reported", detail);
    if (after != before) Fail("a damaged record's folder was changed", detail);
    // What stands at the final names is the old pair, or nothing: never a mix.
    const auto at = [&after](const std::string& name) {
        const auto it = after.find(name);
        return it == after.end() ? std::string("<none>") : it->second;
    };
    const bool isOld = at("DATA.PAK") == kOldData && at("DATA.PAK.MAN") == kOldManifest;
    const bool isNone = at("DATA.PAK") == "<none>" && at("DATA.PAK.MAN") == "<none>";
    if (!(oldPair ? isOld : isNone)) Fail("the pair at the final names is mixed", detail);
    return 0;
}
