// Fuzz target: the manifest reader on arbitrary bytes. It must either parse or throw
// ManifestError; anything else (a crash, a sanitizer report, another exception) is a bug.
#include "formats/manifest_reader.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <span>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    try {
        const corvid::Manifest manifest = corvid::ParseManifest(std::span(data, size));
        // Every record the reader returns must lie inside the bytes it was given.
        for (const auto& folder : manifest.folders) {
            if (folder.recordOffset >= size) std::abort();
            for (const auto& entry : folder.entries) {
                if (entry.recordOffset >= size) std::abort();
                if (entry.isSubfolder != corvid::IsSubfolderEntryName(entry.name)) std::abort();
            }
        }
    } catch (const corvid::ManifestError&) {
    }
    return 0;
}
