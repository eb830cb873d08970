// Fuzz target: the manifest reader on arbitrary bytes. It must either parse or throw
// ManifestError; anything else (a crash, a sanitizer report, another exception) is a bug.
#include "formats/manifest_reader.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    try {
        // An exact-sized copy: the reader takes its bytes over, and a read past their end is then
        // a heap overflow the sanitizer sees.
        const corvid::Manifest manifest = corvid::ParseManifest(std::vector<std::uint8_t>(data, data + size));
        // Every record and name the reader returns must lie inside the bytes it was given, and
        // a folder's entries inside the manifest's entries.
        const auto inside = [size](corvid::ManifestName name) {
            return name.offset + 2 * std::size_t{name.units} <= size;
        };
        if (!inside(manifest.RootName())) std::abort();
        std::size_t nextEntry = 0;
        for (const auto& folder : manifest.Folders()) {
            if (folder.RecordOffset() >= size || !inside(folder.path)) std::abort();
            if (folder.firstEntry != nextEntry) std::abort();
            nextEntry += folder.entryCount;
            if (nextEntry > manifest.Entries().size()) std::abort();
            for (const auto& entry : manifest.EntriesOf(folder)) {
                if (entry.RecordOffset() >= size || !inside(entry.name)) std::abort();
                if (entry.isSubfolder != corvid::IsSubfolderEntryName(manifest.Text(entry.name))) {
                    std::abort();
                }
            }
        }
        if (nextEntry != manifest.Entries().size()) std::abort();
    } catch (const corvid::ManifestError&) {
    }
    return 0;
}
