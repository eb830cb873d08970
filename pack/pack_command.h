// The pack command's core: from a replacement folder and a target path to a finished archive,
// shared by the dialog's Pack button and `corvidpak pack`.
#pragma once

#include "pack/folder_walker.h"
#include "platform/core/cstring.h"

#include <optional>

// The path without its trailing backslashes; the first character is never removed, so "\"
// stays "\" and "" stays "".
CString TrimTrailingBackslashes(CString path);

namespace corvid {

// The data file's path for the target text: ".PAK" is appended unless the file name's
// extension (after the first "." of the text behind the last "\" or "/") is PAK in any case.
// "data" → "data.PAK", "DATA.Pak" kept, "data.zip" → "data.zip.PAK", "pak" kept.
CString PackTargetPath(const CString& targetText);

// When the folder named by `folderText` holds nothing but a folder named MEDIA (in any case),
// that folder's path: packing the folder above it would give an archive of MEDIA/MEDIA/..., and
// the user most likely meant the folder inside. Nothing otherwise, or when it cannot be listed.
std::optional<CString> LoneMediaFolder(const CString& folderText);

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

// Packs the folder named by `folderText` into the archive named by `targetText` (the texts of
// the dialog's edits 1003 and 1006, taken as typed). Writes the data file and its manifest
// under temporary names beside their targets and renames them over the targets only when
// everything succeeded; on failure nothing of the run remains and an older archive of that
// name is untouched. Reports through AfxMessageBox: "新的pak包已经创建！" on success,
// otherwise one message naming the path and the reason (preceded by "压缩时发生错误！" when
// compression failed). Files are compressed on `threads` threads (kAllCores: one per core);
// the archive's bytes are the same for every count. `compression` Fast (corvidpak pack --fast,
// never the dialog) is refused with a message in a build without libdeflate. Returns true on
// success.
// `reuse`: see PackReuse; the dialog packs with the default, reusing the target it replaces.
bool PackArchive(const CString& folderText, const CString& targetText, PackProgress* progress = nullptr,
                 unsigned threads = kAllCores, PackCompression compression = PackCompression::Standard,
                 const PackReuse& reuse = {});

// `corvidpak update`: writes the archive whose data file is `archivePath` again with the files of
// the folder named by `folderText` copied over its tree, as PackArchive writes a pack of that
// tree (same entries, order, names and bytes as unpack → copy → pack of an archive Corvid wrote)
// but copies the records of the files the folder leaves alone, each inflated once to check it.
// A file of the folder replaces the archive's file of the same path, names compared ignoring
// case and the archive's spelling kept; the others are added. Written beside `targetText` (empty:
// the archive itself, renamed over it) and put in place as a pack's pair, never half-written.
// Refuses, with a message and nothing written, an archive that does not read, or that an unpack
// would not write whole and as stored (see BaseTreeOf), a folder copied over a file or a file
// over a folder, and every failure PackArchive refuses. `report` (when given) receives the
// archive paths replaced and added. Returns true on success.
bool UpdateArchive(const CString& archivePath, const CString& folderText, const CString& targetText,
                   PackProgress* progress = nullptr, unsigned threads = kAllCores, UpdateReport* report = nullptr);

} // namespace corvid
