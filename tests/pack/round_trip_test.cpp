// Pack → unpack → pack on a generated tree gives the same bytes, and an independent reader of
// the layout finds exactly the packed tree in the archive.
#include "pack_fixture.h"

#include "archive_readback.h"

#include <map>
#include <random>

namespace {

// A game-like tree from a fixed seed: compressible text, incompressible noise, runs of zeros,
// empty files, empty folders, mixed case, several dots, non-ASCII names, a few levels deep.
void GenerateTree(PackTest& t, const std::string& root)
{
    // Both tests call this with the same seed, so they pack equal trees. The lambdas share one
    // generator: adding, removing or moving a call changes the content of the files written after
    // it.
    std::mt19937 random(20240611u);
    const auto noise = [&](std::size_t n) {
        std::string s(n, '\0');
        for (char& c : s) c = static_cast<char>(random() & 0xFF);
        return s;
    };
    // Appends whole words until at least n bytes are there, so the result can run over by up to 8
    // bytes: prose(10) may be "Imageset " twice, 18 bytes.
    const auto prose = [&](std::size_t n) {
        static const char* words[] = {"<Window ", "Name=\"", "Root/", "Button", "\" />\n", "Imageset ", "Font "};
        std::string s;
        while (s.size() < n) s += words[random() % 7];
        return s;
    };
    t.WriteFile(root + "/textures/rock.DDS", prose(40000) + noise(3000));
    t.WriteFile(root + "/textures/Rock2.dds", noise(70000));
    t.WriteFile(root + "/textures/detail/a.b.c.dds", std::string(100000, '\0'));
    t.WriteFile(root + "/ui/Main.layout", prose(5000));
    t.WriteFile(root + "/ui/main.imageset", prose(777));
    t.WriteFile(root + "/ui/界面/按钮.png", noise(1234));
    t.WriteFile(root + "/ui/fonts/simhei.ttf", noise(20000) + prose(20000));
    t.WriteFile(root + "/sound/hit.wav", noise(4096));
    t.WriteFile(root + "/sound/empty.wav", "");
    t.WriteFile(root + "/MESH", prose(10));
    t.WriteFile(root + "/readme", "");
    t.WriteFile(root + "/a/b/c/d/deep.mesh", prose(300));
    // Sizes run from 0 to 59 bytes, so t0.dat is one more empty file.
    for (int i = 0; i < 60; ++i)
        t.WriteFile(root + "/tiny/t" + std::to_string(i) + ".dat", noise(static_cast<std::size_t>(i)));
    // No file lies below these two folders, so they survive a round trip only if folders are
    // stored in their own right.
    t.MakeDir(root + "/empty");
    t.MakeDir(root + "/a/b/also-empty");
}

struct Tree {
    std::map<std::string, Bytes> files;
    std::set<std::string> dirs;
};

// Keys are relative to root, so trees under different roots compare equal; the sorted containers
// hide the iterator's unspecified order. The root itself is not listed.
Tree ReadTree(PackTest& t, const std::string& root)
{
    Tree tree;
    const std::filesystem::path base(t.Native(root));
    for (const auto& entry : std::filesystem::recursive_directory_iterator(base)) {
        // With base "src", the file "src/ui/Main.layout" becomes "ui/Main.layout", with forward
        // slashes on every platform.
        const std::string rel = std::filesystem::relative(entry.path(), base).generic_string();
        if (entry.is_directory()) {
            tree.dirs.insert(rel);
        } else {
            tree.files[rel] = t.ReadFile(root + "/" + rel);
        }
    }
    return tree;
}

using RoundTripTest = PackTest;

TEST_F(RoundTripTest, PackUnpackPackGivesIdenticalBytes)
{
    GenerateTree(*this, "src");
    ASSERT_TRUE(Pack("src", "first.pak")) << Messages();
    Unpack("first.pak", "unpacked");
    // Unpacking puts the tree under MEDIA, so that folder is packed, not its parent, which would
    // add a level to the paths.
    ASSERT_TRUE(Pack("unpacked/MEDIA", "second.pak")) << Messages();

    EXPECT_EQ(ReadFile("second.pak"), ReadFile("first.pak"));
    EXPECT_EQ(ReadFile("second.pak.MAN"), ReadFile("first.pak.MAN"));
    // Equal archives alone would not reveal a file the first pack dropped, since both would lack
    // it; comparing the trees does.
    const Tree original = ReadTree(*this, "src");
    const Tree unpacked = ReadTree(*this, "unpacked/MEDIA");
    EXPECT_EQ(unpacked.dirs, original.dirs);
    EXPECT_TRUE(unpacked.files == original.files);
}

TEST_F(RoundTripTest, IndependentReaderFindsThePackedTree)
{
    GenerateTree(*this, "src");
    MakeDir("out");
    ASSERT_TRUE(Pack("src", "out/game.pak")) << Messages();

    readback::Archive archive;
    ASSERT_NO_THROW(archive = readback::Read(ReadFile("out/game.pak.MAN"), ReadFile("out/game.pak")));
    const Tree original = ReadTree(*this, "src");
    EXPECT_EQ(archive.dirs, original.dirs);
    // Equal counts, with each original path found below, rule out extra files in the archive.
    ASSERT_EQ(archive.files.size(), original.files.size());
    for (const auto& [path, content] : original.files) {
        ASSERT_TRUE(archive.files.count(path)) << path;
        EXPECT_TRUE(archive.files.at(path) == content) << path;
    }
}

} // namespace
