// What a pack tells as it goes: the files it starts and leaves out, and, when it writes nothing,
// why (a refusal the faces turn into their own messages).
#pragma once

#include "platform/core/cstring.h"

#include <cstdint>

namespace corvid {

// Why a pack or an update wrote nothing: what was refused, the path concerned (as typed, or on
// disk as the walk built it) and the reason. The faces turn it into their messages
// (PackEndMessages gives the dialog's).
struct PackRefusal {
    enum class Kind {
        NoFolder,              // the folder text is empty
        FolderNotFound,        // `path`: the folder text
        FolderIsAFile,         // `path`: the folder text
        TargetNotAFile,        // empty, or ends with a separator; `path`: the target text
        TargetIsAFolder,       // `path`: the target text
        TargetIsAManifest,     // `path`: the target text
        TargetInsideFolder,    // `path`: the data file's path
        FastUnavailable,       // PackCompression::Fast in a build without libdeflate
        ReuseUnusable,         // the archive to reuse does not read; `reason`: why
        UpdateArchiveUnusable, // the archive to update does not read; `reason`: why
        Stopped,               // a stop was asked for before the pair was replaced; nothing written
        Failed,                // the pack stopped at `path` for `reason`
        CompressionFailed,     // as Failed, after a compression step failed
        ReplaceInterrupted,    // the new pair was written but not wholly put in place
        ArchiveChanged,        // the pair to replace is no longer the one read; `path`: its data file
        FolderAboveRoot,       // the update's folder holds nothing but the archive's root folder;
                               // `path`: the folder text, `reason`: the folder inside to give instead
    };
    Kind kind = Kind::Failed;
    CString path;
    CString reason;
};

class PackEvents {
public:
    virtual ~PackEvents() = default;
    // A file is about to be read and compressed. `path` is its path on disk.
    virtual void FileStarted(const CString& /*path*/, std::uint64_t /*size*/) {}
    // `bytes` more of the file at `path` were read (to compress it, or to compare it with a
    // record to reuse): told slice by slice, so that progress moves within a large file. Told
    // from the pack's threads, but never while another event of the run is being told.
    virtual void BytesRead(const CString& /*path*/, std::uint64_t /*bytes*/) {}
    // A file was left out of the archive (`reason` says why); the pack goes on.
    virtual void FileSkipped(const CString& /*path*/, const CString& /*reason*/) {}
    // A temporary file that a killed run left beside the pair (ours, for one of the pair's
    // names, abandoned, named by no commit record) was removed. `path` is its path on disk.
    virtual void LeftoverRemoved(const CString& /*path*/) {}
    // The run ends without an archive, for this reason; told once, as the run ends.
    virtual void Refused(const PackRefusal& /*refusal*/) {}
};

} // namespace corvid
