// Reading an archive's pair as one version: checked afterwards rather than locked, completing an
// interrupted replacement on the way.
#include "archive/pair_version.h"

#include "archive/archive_error.h"
#include "archive/pair_paths.h"
#include "archive/system_reason.h"
#include "platform/core/replace_set.h"
#include "platform/core/utf.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

namespace corvid {
namespace {

// A folder where a replacement of the pair would be recorded, and the data file's name in it.
struct Place {
    FolderHandle folder;
    std::string name;
    CString shownPath;
};

// Beside the name given, and where the data file really is when a link leads elsewhere: a
// writer replacing the pair through either name records it there.
std::vector<Place> PlacesOf(const CString& pakPath)
{
    std::vector<Place> places;
    const auto add = [&](const CString& path) {
        Place place;
        place.folder = FolderHandle::OpenParent(path, &place.name);
        place.shownPath = path;
        places.push_back(std::move(place));
    };
    try {
        add(pakPath);
    } catch (const CFileException& e) {
        throw ArchiveError(ArchiveError::Kind::DataFileUnreadable, pakPath, ReasonOf(e));
    }
    if (const std::optional<CString> resolved = ResolvedPath(pakPath); resolved && *resolved != pakPath) {
        try {
            add(*resolved);
        } catch (const CFileException&) {
            // Gone meanwhile: the next look finds out.
        }
    }
    return places;
}

bool AnyPending(const std::vector<Place>& places)
{
    return std::any_of(places.begin(), places.end(),
                       [](const Place& place) { return ReplacePending(place.folder, place.name); });
}

// Completes a replacement that a kill interrupted, under the folder's lock; one under way ends
// while the lock is awaited.
void FinishInterrupted(const Place& place)
{
    using Kind = ArchiveError::Kind;
    if (!ReplacePending(place.folder, place.name)) return;
    const CString recordPath = place.shownPath + CString(Utf8ToUtf16Lossy(ReplaceRecordName("")));
    FolderLock lock;
    try {
        lock = FolderLock::Take(place.folder, kPairLockPatience, place.shownPath);
    } catch (const CFileException& e) {
        throw ArchiveError(e.OsError() == EWOULDBLOCK ? Kind::Busy : Kind::ReplaceUnfinished,
                           e.OsError() == EWOULDBLOCK ? place.shownPath : recordPath, ReasonOf(e));
    }
    try {
        RecoverReplace(place.folder, place.name, recordPath);
    } catch (const CFileException& e) {
        throw ArchiveError(Kind::ReplaceUnfinished, recordPath, ReasonOf(e));
    }
}

} // namespace

std::optional<PairVersion> CurrentPairVersion(const CString& pakPath)
{
    PairVersion version;
    CFile data;
    CFile manifest;
    if (!data.Open(pakPath, CFile::modeRead | CFile::shareDenyNone) ||
        !manifest.Open(FindManifestPath(pakPath), CFile::modeRead | CFile::shareDenyNone) ||
        IdentityOf(data, version.dataFile) != 0 || IdentityOf(manifest, version.manifest) != 0) {
        return std::nullopt;
    }
    version.dataStamp = data.StampAtOpen();
    version.manifestStamp = manifest.StampAtOpen();
    return version;
}

std::optional<PairVersion> OpenOneVersion(const CString& pakPath, const std::function<void()>& open)
{
    const std::vector<Place> places = PlacesOf(pakPath);
    const auto deadline = std::chrono::steady_clock::now() + kPairLockPatience;
    auto pause = std::chrono::milliseconds(1);
    for (;;) {
        for (const Place& place : places) FinishInterrupted(place);
        const std::optional<PairVersion> before = CurrentPairVersion(pakPath);
        // A writer's renames are one step only together: the names held the same files all the
        // while `open` ran when they hold them still, and those were one version when no
        // replacement is under way now. Asked in that order: a record gone after the files were
        // looked at could have covered a half-renamed pair.
        const auto unchanged = [&] { return !AnyPending(places) && CurrentPairVersion(pakPath) == before; };
        try {
            open();
            if (unchanged()) return before;
        } catch (const ArchiveError&) {
            // A pair that is being made for the first time may lack its manifest for a moment.
            if (unchanged()) throw;
        }
        if (std::chrono::steady_clock::now() >= deadline) {
            throw ArchiveError(ArchiveError::Kind::Busy, pakPath,
                               ReasonOf(CFileException(pakPath, "lock", EWOULDBLOCK)));
        }
        std::this_thread::sleep_for(pause);
        pause = std::min(pause * 2, std::chrono::milliseconds(100));
    }
}

} // namespace corvid
