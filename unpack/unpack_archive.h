// The unpack core: one archive into one output folder, as a function with parameters and its own
// run state. It reports through typed events in entry order and stops between two entries when
// asked. The dialog's worker procedure and corvidpak both call it; neither shares state with it.
#pragma once

#include "archive/archive_error.h"
#include "platform/core/cstring.h"
#include "platform/core/file.h"
#include "platform/core/folder_handle.h"
#include "unpack/path_selection.h"

#include <atomic>
#include <cstdint>
#include <functional>
#include <optional>

namespace corvid {

struct UnpackRequest {
    CString pakPath; // the data file; its manifest is FindManifestPath(pakPath)
    CString outDir;  // the output folder ("\" or "/" at its end or not); made when missing
    // The data file as the caller opened it (the dialog opens it before asking for the output
    // folder), or null to have it opened here. It is checked against pakPath under the pair's
    // lock and opened again when a pack has replaced the pair since. Closed when the run ends.
    CFile* dataFile = nullptr;
    // Records inflated and files written side by side: 0 for one thread per core. Events,
    // failures and the files' final state are the same for every count.
    unsigned threads = 0;
    // Only the entries it selects are written, with the folders they lie in; folders and
    // files it does not select are neither made nor counted (progress, space check). It notes
    // which of its PATHs selected something. Null: the whole archive.
    PathSelection* selection = nullptr;
    // Nothing that stands at a file's place already is replaced: such an entry is neither
    // inflated nor written, and is told as kept (EntryKept), not as a failure; a folder at a
    // file's place fails the entry as it always does. The name is taken only when it is still
    // free at the moment the file is put there, so a file that appears meanwhile is kept too.
    bool keepOldFiles = false;
    // Tests: the output's file-system figures as the space check reads them (null: the
    // system's), and a call made before each file is created, a CFileException from which is
    // taken for the create's own failure (a full disk, say).
    std::function<FileSystemSpace(const FolderHandle& output)> outputSpace = nullptr;
    std::function<void(const CString& shownPath)> beforeFileCreate = nullptr;
};

// What a run tells as it goes, on the calling thread, in entry order.
class UnpackEvents {
public:
    virtual ~UnpackEvents() = default;
    // A file entry is about to be written: its name as stored, its place among the archive's
    // file entries (from 0), their count, and the size the manifest gives it.
    virtual void EntryStarted(const CString& name, std::uint32_t index, std::uint32_t total, std::uint64_t bytes) = 0;
    // An entry (or, with entries > 1, a folder and all its entries) failed; the run goes on.
    virtual void EntryFailed(const CString& path, const CString& reason, std::uint32_t entries) = 0;
    // An entry was written as a reader of the format writes it, although the archive breaks a
    // rule there (a wrong checksum, say); the run goes on.
    virtual void EntryWarned(const CString& /*path*/, const CString& /*reason*/) {}
    // Before the first entry, once the archive is known to be usable: the file entries the run
    // will write and the sum of the sizes the manifest gives them.
    virtual void RunStarting(std::uint32_t /*files*/, std::uint64_t /*bytes*/) {}
    // A file is in place under its name, `bytes` long. New files are told in entry order; files
    // that replace older ones are put in place in batches, and told as each batch goes.
    virtual void EntryWritten(const CString& /*path*/, std::uint64_t /*bytes*/) {}
    // With keepOldFiles: the entry's file was not written, because something stands there.
    virtual void EntryKept(const CString& /*path*/) {}
    // A temporary file that a killed run left in the entry's folder for the entry's name (ours,
    // abandoned, named by no commit record) was removed before the entry was written; told
    // after the entry's start. `path` is its path on disk.
    virtual void LeftoverRemoved(const CString& /*path*/) {}
};

struct UnpackResult {
    std::uint32_t filesWritten = 0;
    std::uint32_t foldersCreated = 0;
    std::uint32_t entriesFailed = 0;    // a refused folder counts its entries
    std::uint32_t entriesWarned = 0;    // written, with a warning (EntryWarned)
    std::uint32_t entriesKept = 0;      // not written: something stood there (EntryKept)
    std::uint32_t leftoversRemoved = 0; // temporaries of killed runs removed (LeftoverRemoved)
    std::uint64_t bytesWritten = 0;     // the sizes of the files written
    // Where the archive's tree went: the output folder followed by the root name ("out\\MEDIA"),
    // or the output folder itself when the root name names it. Empty when the manifest was not
    // read.
    CString treePath;
    std::uint32_t fileEntries = 0;        // file entries in the manifest; with a selection, those it selects
    bool archiveUnusable = false;         // nothing was written: the one message says why
    std::optional<ArchiveError> unusable; // why, when archiveUnusable
    bool stopped = false;                 // the stop flag ended the walk early
    // The output's file system filled up (no space, no room for more files): the walk ended at
    // the entry that met it, whose one failure says so; no entry after it was started.
    bool diskFull = false;
    CString message; // the completion message: success, failures or the reason
};

// Unpacks `request.pakPath` into `request.outDir`. Never throws: every failure is in the
// result and, per entry, in the events.
UnpackResult UnpackArchive(const UnpackRequest& request, UnpackEvents& events, const std::atomic<bool>& stop);

} // namespace corvid
