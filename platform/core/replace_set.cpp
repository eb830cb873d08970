// ReplaceSet's commit and its recovery, over the folder handle and ReplacingFile; what they ask
// of the system name by name is in posix/ or win32/ (replace_set.cpp there, beside FolderLock),
// the record's bytes in replace_record.cpp.
#include "platform/core/replace_set.h"

#include "platform/core/detail.h"
#include "platform/core/fault_point.h"
#include "platform/core/utf.h"

#include <algorithm>
#include <cerrno>
#include <optional>
#include <utility>

using corvid::detail::DecodeRecord;
using corvid::detail::EncodeRecord;
using corvid::detail::PendingFile;

namespace {

// Equal but for the case of ASCII letters.
bool EqualIgnoringAsciiCase(const std::string& a, const std::string& b)
{
    const auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(),
                                              [&](char x, char y) { return lower(x) == lower(y); });
}

// The record a pair's commit writes: "NAME" and its manifest ("NAME.MAN", or the spelling in
// another case that the pair's manifest has), in that order, each from a temporary of
// ReplacingFile's form for its own name.
bool IsPairRecord(const std::vector<PendingFile>& files, const std::string& dataFileName)
{
    if (files.size() != 2 || files[0].final != dataFileName ||
        !EqualIgnoringAsciiCase(files[1].final, dataFileName + ".MAN")) {
        return false;
    }
    for (const PendingFile& file : files) {
        if (!corvid::detail::IsTemporaryNameFor(file.temp, corvid::detail::ClippedForTemporary(file.final))) {
            return false;
        }
    }
    return true;
}

} // namespace

void ReplaceSet::Commit(std::vector<ReplacingFile*> files)
{
    if (files.empty()) return;
    const FolderHandle& folder = files.front()->Folder();
    const std::string recordName = ReplaceRecordName(files.front()->FinalName());
    const CString recordPath = files.front()->FinalPath() + u".corvid-commit";

    std::vector<PendingFile> pending;
    for (ReplacingFile* file : files) {
        // A folder at a final name would stop its rename half-way through the set; find it
        // while nothing has changed.
        if (corvid::detail::IsFolderAt(folder, file->FinalName(), file->FinalPath())) {
            throw CFileException(file->FinalPath(), "rename", EISDIR);
        }
        // What recovery will check before it renames: that the files are still the ones
        // written here.
        const std::optional<corvid::detail::FileAt> written = corvid::detail::RegularFileAt(folder, file->TempName());
        if (!written) throw CFileException(file->FinalPath(), "rename", ENOENT);
        pending.push_back({file->TempName(), file->FinalName(), *written});
    }

    // 1. The record, whole and durable, under its own name: before this nothing has changed.
    {
        const std::string bytes = EncodeRecord(pending);
        ReplacingFile record;
        record.Create(folder, CString(corvid::Utf8ToUtf16Lossy(recordName)), recordPath);
        record.File().Write(bytes.data(), bytes.size());
        record.File().Flush();
        record.Commit();
    }
    const auto forgetAll = [&] {
        for (ReplacingFile* file : files) file->Forget();
    };
    try {
        FaultPoint("sync folder before renames");
        folder.Sync();
    } catch (...) {
        // Not yet durable, and no rename done: take the record back and the old files stand.
        // If even that fails, the record must be able to finish the job: keep the temporaries.
        if (!corvid::detail::RemoveRecordAt(folder, recordName)) forgetAll();
        throw;
    }

    // 2. The renames, in the record's order.
    for (ReplacingFile* file : files) {
        try {
            folder.Rename(file->TempName(), file->FinalName(), file->FinalPath());
        } catch (const CFileException& e) {
            forgetAll();
            throw ReplaceInterrupted(e.Path(), e.Operation(), e.OsError(), e.Reason());
        }
        file->Forget();
    }

    // 3. Done: the renames made durable, then the record goes.
    FaultPoint("sync folder after renames");
    try {
        folder.Sync();
    } catch (const CFileException& e) {
        throw ReplaceInterrupted(e.Path(), e.Operation(), e.OsError(), e.Reason());
    }
    FaultPoint("remove record");
    corvid::detail::RemoveRecordAt(folder, recordName); // a record left behind is finished later
}

std::vector<std::string> corvid::detail::SweepableTemporaries(const FolderHandle& folder,
                                                              std::vector<std::string> candidates,
                                                              const std::vector<std::string>& records)
{
    for (const std::string& record : records) {
        std::optional<std::vector<PendingFile>> named;
        try {
            if (const std::optional<std::string> bytes = ReadRecordAt(folder, record, CString())) {
                named = DecodeRecord(*bytes);
                if (!named) return {};
            }
        } catch (const CFileException&) {
            return {};
        }
        if (!named) continue; // gone since the listing: its renames are done
        std::erase_if(candidates, [&](const std::string& candidate) {
            return std::any_of(named->begin(), named->end(),
                               [&](const PendingFile& file) { return file.temp == candidate; });
        });
    }
    return candidates;
}

// Release() is the system's (posix/ or win32/ replace_set.cpp).
FolderLock::~FolderLock() { Release(); }

FolderLock& FolderLock::operator=(FolderLock&& other) noexcept
{
    if (this != &other) {
        Release();
        m_handle = std::move(other.m_handle);
        m_folder = std::move(other.m_folder);
    }
    return *this;
}

bool ReplacePending(const FolderHandle& folder, const std::string& firstFinalName)
{
    return corvid::detail::ExistsAt(folder, ReplaceRecordName(firstFinalName));
}

RecoverResult RecoverReplace(const FolderHandle& folder, const std::string& firstFinalName,
                             const CString& shownRecordPath)
{
    using corvid::detail::FileAt;
    using corvid::detail::RegularFileAt;
    const std::string recordName = ReplaceRecordName(firstFinalName);
    const auto fail = [&](int error, const std::string& reason) -> RecoverResult {
        throw CFileException(shownRecordPath, "recover", error, reason);
    };

    const std::optional<std::string> bytes = corvid::detail::ReadRecordAt(folder, recordName, shownRecordPath);
    if (!bytes) return RecoverResult::NothingPending;

    const std::optional<std::vector<PendingFile>> files = DecodeRecord(*bytes);
    if (!files || files->front().final != firstFinalName) {
        return fail(0, "the record of an interrupted replacement is damaged");
    }
    // Only what a pack of this pair writes is acted on: the data file and its manifest, each
    // from a temporary of our pattern named after it. A record naming anything else was not
    // written by us (an archive may have planted one beside the pair) and touches nothing.
    if (!IsPairRecord(*files, firstFinalName)) {
        return fail(0, "the record of an interrupted replacement names files other than the archive's pair");
    }
    // Written by whoever owns the pair (or, for a pair not there yet, by this user), as are the
    // files it names: a record another user left in a folder both may write to moves nothing.
    const std::optional<FileAt> record = RegularFileAt(folder, recordName);
    const std::optional<FileAt> dataFile = RegularFileAt(folder, firstFinalName);
    const std::uint32_t owner = dataFile ? dataFile->owner : corvid::detail::ProcessOwner();
    if (!record || record->owner != owner) {
        return fail(0, "the record of an interrupted replacement belongs to another user than the archive");
    }

    // Each file is still the one the commit wrote: its temporary, not yet renamed, or already at
    // its final name. Our writer renames in order, so the temporaries still there are a tail of
    // the list.
    bool seenPresent = false;
    for (const PendingFile& file : *files) {
        const std::optional<FileAt> temp = RegularFileAt(folder, file.temp);
        if (temp) {
            if (!temp->SameFile(file.written) || temp->owner != owner) {
                return fail(0, "the record of an interrupted replacement names files it did not write");
            }
            seenPresent = true;
            continue;
        }
        const std::optional<FileAt> final = RegularFileAt(folder, file.final);
        if (seenPresent || !final || !final->SameFile(file.written)) {
            return fail(0, "the record of an interrupted replacement lists files that are gone");
        }
    }
    for (const PendingFile& file : *files) {
        if (!corvid::detail::IsRegularAt(folder, file.temp)) continue;
        try {
            folder.Rename(file.temp, file.final, shownRecordPath);
        } catch (const CFileException& e) {
            return fail(e.OsError(), e.Reason());
        }
    }
    folder.Sync();
    corvid::detail::RemoveRecordOrRaise(folder, recordName, shownRecordPath);
    return RecoverResult::Completed;
}
