// The pack core: from a replacement folder and a target path to a finished archive, as a function
// with a request, events and a result; the dialog's Pack button and `corvidpak pack` and `update`
// call it. It shows no message and reads no edit.
#pragma once

#include "pack/folder_walker.h"
#include "platform/core/cstring.h"

#include <atomic>
#include <optional>
#include <string_view>
#include <vector>

// The path without its trailing backslashes; the first character is never removed, so "\"
// stays "\" and "" stays "".
CString TrimTrailingBackslashes(CString path);

namespace corvid {

// The data file's path for the target text: ".PAK" is appended unless the file name's
// extension (after the first "." of the text behind the last "\" or "/") is PAK in any case.
// "data" → "data.PAK", "DATA.Pak" kept, "data.zip" → "data.zip.PAK", "pak" kept.
CString PackTargetPath(const CString& targetText);

// When the folder named by `folderText` holds nothing but a folder named `rootName` (in any case;
// an unpack writes the archive's root folder, MEDIA, there), that folder's path: packing the
// folder above it would give an archive of MEDIA/MEDIA/..., and the user most likely meant the
// folder inside. Nothing otherwise, or when it cannot be listed.
std::optional<CString> LoneMediaFolder(const CString& folderText, std::u16string_view rootName = u"MEDIA");

// Where a pack may take records from instead of compressing files again: a file whose record
// at the same archive path (case ignored) declares its size and inflates to exactly its bytes
// gets that record, copied byte for byte. An archive Corvid wrote thus gives the bytes a full
// pack gives, in a fraction of the time when few files changed.
struct PackReuse {
    enum class From {
        Target,  // the archive the pack replaces, when one is there and reads; otherwise none
        Archive, // `archive` (a data file's path); a pack refuses to start when it cannot be read
        Nothing, // every file is compressed
    };
    From from = From::Target;
    CString archive;
};

// A pack: the replacement folder and the target as typed (the dialog's edits 1003 and 1006).
struct PackRequest {
    CString folder;
    CString target; // ".PAK" appended as PackTargetPath does
    // Files are compressed on `threads` threads (kAllCores: one per core); the archive's bytes
    // are the same for every count. Fast (corvidpak pack --fast, never the dialog) is refused
    // in a build without libdeflate.
    unsigned threads = kAllCores;
    PackCompression compression = PackCompression::Standard;
    PackReuse reuse;                  // the dialog packs with the default, reusing the target it replaces
    PackCompressor deflate = nullptr; // replaces deflate() (tests)
    bool backup = false;              // keep the pair replaced (see PackBackup)
};

// An update: `archive` (a data file's path) written again with the folder's files copied over
// its tree.
struct UpdateRequest {
    CString archive;
    CString folder;
    CString target; // as typed; empty: the archive itself, renamed over it
    unsigned threads = kAllCores;
    PackCompressor deflate = nullptr; // replaces deflate() (tests)
    bool backup = false;              // keep the pair replaced (see PackBackup)
};

// What a run asked for a backup did with the pair it replaced. The backup is an archive of its
// own beside the target, NAME.PAK.bak and NAME.PAK.bak.MAN, made under the folder's lock right
// before the commit, of the very files the commit replaces (an update's: the version it read):
// new names for those files where the file system can link, else copies written, made durable
// and then named. The data file is named last, so the backup is there whole or not at all; a
// backup that is there is never replaced, so the first original outlives any number of runs.
enum class PackBackup {
    None, // no backup asked for, or no pair to replace
    Made, // the replaced pair is the backup now
    Kept, // a backup was there already and stays as it was; the replaced pair is gone
};

struct PackResult {
    bool written = false;               // the new pair is in place
    CString dataFile;                   // the data file written
    CString manifestFile;               // its manifest: + ".MAN", or the spelling it had
    std::vector<CString> skipped;       // files left out, as "path: reason" (FileSkipped)
    UpdateReport update;                // an update's replaced, added and kept files
    std::optional<PackRefusal> refusal; // why nothing was written
    PackBackup backup = PackBackup::None;
};

// Packs `request.folder` into the archive named by `request.target`. Writes the data file and
// its manifest under temporary names beside their targets and renames them over the targets
// only when everything succeeded; on failure nothing of the run remains and an older archive of
// that name is untouched. The manifest keeps the name the target's had where a reader finds one
// spelt otherwise ("D.PAK.man"); a new pair's is the data file's name + ".MAN". Stops before the next file, and writes nothing, once `stop` is set.
// Never throws (but std::bad_alloc): every failure is in the result's refusal, told through
// Refused as well.
PackResult PackArchive(const PackRequest& request, PackEvents& events, const std::atomic<bool>& stop);

// `corvidpak update`: writes `request.archive` again with the files of `request.folder` copied
// over its tree, as PackArchive writes a pack of that tree (same entries, order, names and bytes
// as unpack → copy → pack of an archive Corvid wrote) but copies the records of the files the
// folder leaves alone, each inflated once to check it. A file of the folder replaces the
// archive's file of the same path, names compared ignoring case and the archive's spelling kept;
// the others are added. A folder that holds nothing but the archive's root folder (the unpacked
// tree one level too high, whose files would all be added below MEDIA/MEDIA/) is refused unless
// the archive itself holds such a folder below its root. Written beside the target (empty: the archive itself) and put in place as
// a pack's pair, never half-written. Refuses, with nothing written, an archive that does not
// read, or that an unpack would not write whole and as stored (see BaseTreeOf), a folder copied
// over a file or a file over a folder, and every failure PackArchive refuses. The result's
// `update` names the archive paths replaced, added and given unchanged.
PackResult UpdateArchive(const UpdateRequest& request, PackEvents& events, const std::atomic<bool>& stop);

// The messages the dialog shows, one box each, when a run ends: "新的pak包已经创建！" (with a
// line per file left out) when the pair was written; otherwise the refusal's message, preceded
// by "压缩时发生错误！" when a compression step failed.
std::vector<CString> PackEndMessages(const PackResult& result);

} // namespace corvid
