// Builds the fuzz targets' seed corpora from small archives packed by the tool itself: the
// example tree kept in the repository, and the small trees whose archives the format's
// documentation spells out (one file A.DDS of 100 bytes: a 74-byte manifest; A.DDS with
// UI/B.PNG: 160 bytes; an empty root: 41 bytes), plus one with an empty file and an empty
// folder; and the damaged and unusual archives the tests build by hand with their own writer (a
// manifest cut in its fields, a count beyond its records, empty folders in the game reader's
// layout, root names that name the output folder or climb, a wrong checksum, a body past the
// data file's end, names twice, names through folders). Writes CORPUS/manifest/* and
// CORPUS/lenient/* (manifests; lenient also "T" and a tree recipe), CORPUS/unpack/* (u32 manifest
// length, manifest, data file), CORPUS/threads/* (things to plant, then as unpack),
// CORPUS/update/* (a mode byte, then an archive with its two lengths or a tree recipe, then a
// tree recipe), CORPUS/roundtrip/* (short byte strings that build small trees),
// CORPUS/patterns/* (lines of PATHs and archive paths) and CORPUS/commit/* (a few byte strings).
//
// Usage: corvid_fuzz_seeds EXAMPLE_MEDIA_DIR CORPUS_DIR
#include "fuzz_support.h"

#include "archive_builder.h"

#include "formats/layout.h"
#include "pack/pack_archive.h"

#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;
using namespace corvid;
using namespace corvid::fuzz;

void WriteText(const fs::path& path, const std::string& text)
{
    fs::create_directories(path.parent_path());
    WriteFileBytes(path, reinterpret_cast<const std::uint8_t*>(text.data()), text.size());
}

// 100 bytes that compress to something short but not trivial.
std::string HundredBytes()
{
    std::string s;
    for (int i = 0; i < 100; ++i) s.push_back(static_cast<char>('A' + (i * 7) % 26));
    return s;
}

using Bytes = std::vector<std::uint8_t>;

void WriteSeed(const fs::path& path, const Bytes& bytes) { WriteFileBytes(path, bytes.data(), bytes.size()); }

void AppendSized(Bytes& out, const Bytes& bytes)
{
    const std::size_t at = out.size();
    out.resize(at + 4);
    layout::PutU32(out.data() + at, static_cast<std::uint32_t>(bytes.size()));
    out.insert(out.end(), bytes.begin(), bytes.end());
}

// One archive as the seeds of every target that reads archives.
void SeedArchive(const Bytes& manifest, const Bytes& data, const std::string& name, const fs::path& corpus)
{
    WriteSeed(corpus / "manifest" / name, manifest);
    WriteSeed(corpus / "lenient" / name, manifest);

    Bytes joined;
    AppendSized(joined, manifest);
    joined.insert(joined.end(), data.begin(), data.end());
    WriteSeed(corpus / "unpack" / name, joined);

    // Nothing planted; then a link to a folder outside at the root name, a file at the first
    // folder, a link to the folder above at the first entry.
    Bytes threads = {0};
    threads.insert(threads.end(), joined.begin(), joined.end());
    WriteSeed(corpus / "threads" / name, threads);
    threads = {3, 0, 0, 1, 6, 2, 2};
    threads.insert(threads.end(), joined.begin(), joined.end());
    WriteSeed(corpus / "threads" / (name + "_planted"), threads);

    Bytes update = {0};
    AppendSized(update, manifest);
    AppendSized(update, data);
    update.insert(update.end(), {'a', 'b', 'c', 1, 2, 3});
    WriteSeed(corpus / "update" / name, update);
}

void Seed(const fs::path& tree, const std::string& name, const fs::path& corpus, const fs::path& scratch)
{
    const fs::path target = scratch / (name + ".PAK");
    PackRequest request;
    request.folder = ToCString(tree);
    request.target = ToCString(target);
    CString said;
    const bool packed = RunQuietly(PackArchive, request, said).written;
    if (!packed) Fail("cannot pack a seed tree", tree.string());
    SeedArchive(ReadFileBytes(target.string() + ".MAN"), ReadFileBytes(target), name, corpus);
}

// The archives the lenient reader's tests build by hand (see tests/cli/lenient_archive_test.cpp
// and tests/hostile/damaged_archive_test.cpp).
void SeedHandBuilt(const fs::path& corpus)
{
    using test::DataFileBuilder;
    using test::ManifestBuilder;
    using test::Zlib;
    const auto seed = [&corpus](const std::string& name, const Bytes& manifest, const DataFileBuilder& data) {
        SeedArchive(manifest, data.Data(), name, corpus);
    };

    {
        // MEDIA/A.DDS, cut inside its data offset, inside its file size, in its trailing field.
        DataFileBuilder data;
        const std::uint32_t at = data.Add("AAAA");
        const Bytes whole = ManifestBuilder().Folder(u"MEDIA/", 1).File(u"A.DDS", at, 4, 4).Data(false);
        for (const std::size_t length : {61, 63, 65, 70}) {
            seed("cut_at_" + std::to_string(length), Bytes(whole.begin(), whole.begin() + length), data);
        }
    }
    {
        DataFileBuilder data;
        const std::uint32_t x = data.Add("x");
        const std::uint32_t y = data.Add("yy");
        seed("count_beyond_records", ManifestBuilder().Folder(u"MEDIA/", 3).File(u"X", x, 1).File(u"Y", y, 2).Data(),
             data);
    }
    {
        DataFileBuilder data;
        const std::uint32_t z = data.Add("zzz");
        seed("empty_folder_readers_layout",
             ManifestBuilder()
                 .Folder(u"MEDIA/", 2)
                 .Subfolder(u"E/")
                 .Subfolder(u"Z/")
                 .Folder(u"MEDIA/E/", 0)
                 .Raw({0x11, 0x22, 0x33, 0x44, 0x55})
                 .Folder(u"MEDIA/Z/", 1)
                 .File(u"Z.TXT", z, 3)
                 .Data(),
             data);
    }
    {
        DataFileBuilder data;
        const std::uint32_t a = data.Add("a");
        const std::uint32_t b = data.Add("b");
        seed("root_empty", ManifestBuilder(u"").Folder(u"", 1).File(u"A.TXT", a, 1).Data(), data);
        seed("root_dot_slash",
             ManifestBuilder(u"./")
                 .Folder(u"./", 2)
                 .File(u"A.TXT", a, 1)
                 .Subfolder(u"UI/")
                 .Folder(u"./UI/", 1)
                 .File(u"B.TXT", b, 1)
                 .Data(),
             data);
        seed("root_climbs", ManifestBuilder(u"../").Folder(u"../", 1).File(u"A.TXT", a, 1).Data(), data);
        seed("file_through_missing_folder", ManifestBuilder().Folder(u"MEDIA/", 1).File(u"//etc/passwd", a, 1).Data(),
             data);
        seed("file_through_known_folder",
             ManifestBuilder().Folder(u"MEDIA/", 2).Subfolder(u"UI/").File(u"UI\\A.TXT", a, 1).Data(), data);
        seed("folder_record_in_another_case",
             ManifestBuilder()
                 .Folder(u"MEDIA/", 1)
                 .Subfolder(u"UI/")
                 .Folder(u"MEDIA/ui/", 1)
                 .File(u"B.PNG", b, 1)
                 .Data(),
             data);
        seed("name_twice_in_another_case",
             ManifestBuilder().Folder(u"MEDIA/", 2).File(u"Foo.DDS", a, 1).File(u"foo.dds", b, 1).Data(), data);
        seed("name_climbs", ManifestBuilder().Folder(u"MEDIA/", 2).File(u"../A.TXT", a, 1).File(u"..", b, 1).Data(),
             data);

        // A name longer than the file system takes (300 bytes), with a file planted at each place
        // the archive leads to: none can stand at the long one, and both unpacks fail it alike.
        const std::u16string longName(300, u'L');
        const Bytes tooLong = ManifestBuilder().Folder(u"MEDIA/", 1).File(longName, a, 1).Data();
        seed("name_too_long", tooLong, data);
        Bytes planted = {4, 0, 6, 1, 6, 2, 6, 3, 6};
        AppendSized(planted, tooLong);
        planted.insert(planted.end(), data.Data().begin(), data.Data().end());
        WriteSeed(corpus / "threads" / "name_too_long_files_planted", planted);
        // The same under a root spelled in another case: an update writes it as MEDIA/, and the
        // entry it keeps is the same entry with the same problem.
        seed("name_too_long_root_in_another_case",
             ManifestBuilder(u"MEDIa/").Folder(u"MEDIa/", 1).File(longName, a, 1).Data(), data);
    }
    {
        DataFileBuilder data;
        Bytes header = ManifestBuilder().Data(false);
        header.resize(16);
        seed("header_without_numbers", header, data);
    }
    {
        DataFileBuilder data;
        Bytes body = Zlib("hello");
        body.back() ^= 0x01;
        const std::uint32_t wrong = data.AddRaw(5, static_cast<std::uint32_t>(body.size()), body);
        const std::uint32_t past = data.AddRaw(5, 0x10000, Zlib("hello"));
        seed("checksum_wrong_and_body_past_end",
             ManifestBuilder().Folder(u"MEDIA/", 2).File(u"H.TXT", wrong, 5).File(u"P.TXT", past, 5).Data(), data);
    }
}

} // namespace

int main(int argc, char** argv)
{
    if (argc != 3) {
        std::fprintf(stderr, "usage: %s EXAMPLE_MEDIA_DIR CORPUS_DIR\n", argv[0]);
        return 2;
    }
    const fs::path example = argv[1];
    const fs::path corpus = argv[2];
    for (const char* sub : {"manifest", "lenient", "unpack", "threads", "update", "roundtrip", "patterns", "commit"})
        fs::create_directories(corpus / sub);
    const fs::path scratch = ScratchRoot("fuzz-seeds");

    Seed(example, "example", corpus, scratch);

    const fs::path one = scratch / "one";
    WriteText(one / "A.DDS", HundredBytes());
    Seed(one, "one_file", corpus, scratch);

    const fs::path two = scratch / "two";
    WriteText(two / "A.DDS", HundredBytes());
    WriteText(two / "UI" / "B.PNG", "\x89PNG\r\n\x1a\n a small picture");
    Seed(two, "file_and_subfolder", corpus, scratch);

    const fs::path empty = scratch / "empty";
    fs::create_directories(empty);
    Seed(empty, "empty_root", corpus, scratch);

    const fs::path hollow = scratch / "hollow";
    WriteText(hollow / "EMPTY.DAT", "");
    fs::create_directories(hollow / "NOTHING" / "DEEPER");
    WriteText(hollow / "z.txt", "zzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzz");
    Seed(hollow, "empty_file_and_folders", corpus, scratch);

    SeedHandBuilt(corpus);

    // Tree recipes for the round trip: the provider takes its numbers from the end of the input
    // and the names' letters and the files' bytes from the front.
    const std::vector<std::string> recipes = {
        "",
        "hello world, a file or two",
        std::string(64, '\x01') + std::string(64, '\xfe'),
        std::string("\x00\x01\x02\x03\x04\x05\x06\x07\x08\x09\x0a\x0b\x0c\x0d\x0e\x0f", 16),
        std::string(300, 'x') + "\x07\x03\x01\x02\x05\x04\x03\x02\x01\x0c",
    };
    for (std::size_t i = 0; i < recipes.size(); ++i) {
        const Bytes recipe(recipes[i].begin(), recipes[i].end());
        const std::string name = "recipe" + std::to_string(i);
        WriteSeed(corpus / "roundtrip" / name, recipe);
        // The lenient reader packs a tree after "T"; the update packs one after an odd mode byte
        // (3: in place), and a second one from the rest.
        Bytes lenient = {'T'};
        lenient.insert(lenient.end(), recipe.begin(), recipe.end());
        WriteSeed(corpus / "lenient" / name, lenient);
        for (const std::uint8_t mode : {1, 3}) {
            Bytes update = {mode};
            update.insert(update.end(), recipe.begin(), recipe.end());
            update.insert(update.end(), recipe.begin(), recipe.end());
            WriteSeed(corpus / "update" / (name + "_mode" + std::to_string(mode)), update);
        }
    }

    // PATHs and archive paths: the examples of corvidpak's help and a few edge cases.
    const std::vector<std::string> patterns = {
        "MEDIA/\nP UI/\nP *.DDS\nMEDIA/UI/B.PNG\nMEDIA/A.DDS\nF MEDIA/UI/",
        "MEDIA/\nP **/*.png\nP sound/\nMEDIA/UI/B.PNG\nMEDIA/SOUND/X.WAV\nMEDIA/SOUND\nF MEDIA/SOUND/",
        "-\nP MEDIA/UI/?.PNG\nP \\ui\\\nmedia\\ui\\b.png\nMEDIA/UI/BB.PNG",
        "./\nP **\nP \nP *a*a*a*b\naaaaaaaaaab\n./x/./y",
        "MEDIA/\nP ?\nMEDIA/\x01\nMEDIA/\xf0\x9d\x84\x9e\nMEDIA/\xc3\xa9\nP \xc3\x89",
    };
    for (std::size_t i = 0; i < patterns.size(); ++i) {
        WriteSeed(corpus / "patterns" / ("paths" + std::to_string(i)), Bytes(patterns[i].begin(), patterns[i].end()));
    }
    // The commit record's recovery: the record whole, cut, flipped.
    for (const std::string& commit :
         {std::string(""), std::string("\x01"), std::string(8, '\xff'), std::string("CRVDRPL1\x05\x80\x10\x7f\x01")}) {
        WriteSeed(corpus / "commit" / ("commit" + std::to_string(commit.size())), Bytes(commit.begin(), commit.end()));
    }
    return 0;
}
