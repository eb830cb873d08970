// A manifest read from its file whole and parsed, the reasons given when it cannot be, and what
// readers take from a parsed manifest (entry counts, archive paths).
#pragma once

#include "formats/manifest_reader.h"
#include "platform/core/cstring.h"
#include "platform/core/file.h"

#include <cstdint>
#include <vector>

namespace corvid {

// The largest manifest that is read at all. Our writer stops at 8 MiB; the cap keeps a damaged
// or hostile file from being loaded whole (parsing costs a few times the manifest's size).
// text::kReasonManifestOverCap names it.
inline constexpr std::uint64_t kMaxManifestSize = std::uint64_t{1} << 30; // 1 GiB

// Reads the whole manifest at `manPath` through `file`, which is closed again on every path.
// Opened as a reader of the archive opens it, beside other readers and shutting writers out
// (shareDenyWrite), unless `shared`: then it holds nothing at all and is shut out only by an
// open without sharing (for a pack that only borrows records). Throws ArchiveError
// (ManifestUnreadable) when it is missing or cannot be read, or when it is larger than
// kMaxManifestSize (checked before anything is read), and std::bad_alloc never: a failed
// allocation is reported as unreadable too.
std::vector<std::uint8_t> ReadManifestFile(CFile& file, const CString& manPath, bool shared = false);

// Parses manifest bytes whole, taking them over. Throws ArchiveError (ManifestDamaged) with the
// offset where the layout broke, (ManifestUnreadable) when memory runs out.
Manifest ParseManifestBytes(std::vector<std::uint8_t>&& bytes, const CString& manPath);

// ReadManifestFile and ParseManifestBytes together.
Manifest LoadManifest(const CString& manPath);

// The reason to report for a manifest that breaks off (Manifest::Damage()), with its offset.
CString ManifestDamageReason(const ManifestDamage& damage);

// How many file entries a manifest lists.
std::uint32_t CountFileEntries(const Manifest& manifest);

// The entry's path inside the archive: its folder's path followed by its name, as stored
// ("MEDIA/UI/" + "B.PNG").
CString ArchivePathOf(const Manifest& manifest, const ManifestFolder& folder, const ManifestEntry& entry);

} // namespace corvid
