// corvid_gen_tree: writes a deterministic, game-like asset tree (OUTDIR/MEDIA) for the pack and
// unpack benchmark and for round-trip tests, or one of two load shapes for bench/load: 100,000
// small files, or one large file written block by block.
//
// The same size argument gives the same bytes on every machine: every kind of asset draws from
// its own fixed-seed splitmix64 stream, waveforms and shapes use integer arithmetic only (no
// libm, whose results may differ between builds), floats come from single IEEE operations
// (exactly rounded everywhere), each random draw is its own statement (the order in which the
// operands of one expression are evaluated differs between compilers), and nothing goes
// through a compressor whose output could change between library versions: the PNG streams are
// stored deflate blocks of noise, which is what a compressor emits for data it cannot shrink.
// zlib is used only for crc32 and adler32.

#include <zlib.h>

#include <algorithm>
#include <bit>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <map>
#include <set>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace corvid {
namespace {

namespace fs = std::filesystem;

// Builds a synthetic file tree on disk from a command line. main parses the options, refuses an
// existing MEDIA folder and calls one of three generators. The asset generator splits a byte total
// among kinds; each kind draws shapes and names from its own Rng, fills a Bytes buffer and hands
// it to the shared TreeWriter, which settles the name, writes and counts. The large file is
// streamed in blocks instead. Output depends on the exact sequence of draws, so adding, dropping
// or moving one changes what follows in that stream.
constexpr uint64_t kMegabyte = 1'000'000;

// Raised when a folder or file cannot be created or written. main catches it as std::exception,
// prints its text and returns 1; files written before the failure stay on disk.
class GenError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// splitmix64 (Steele, Lea, Flood): tiny, fast, and fully specified, so every platform draws the
// same sequence.
class Rng {
public:
    explicit Rng(uint64_t seed) : m_state(seed) {}

    // The state moves by one constant per draw and wraps modulo 2^64. The mixing below works on a
    // copy and never feeds back into the state, so a stream's position depends only on its seed
    // and the number of draws made.
    uint64_t Next()
    {
        uint64_t z = (m_state += 0x9E3779B97F4A7C15ULL);
        z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ULL;
        z = (z ^ (z >> 27)) * 0x94D049BB133111EBULL;
        return z ^ (z >> 31);
    }
    // Multiply-shift instead of modulo: no bias worth mentioning and no division.
    uint32_t Below(uint32_t n) { return static_cast<uint32_t>(((Next() >> 32) * n) >> 32); }
    // Both ends are included: Range(3, 6) adds Below(4), which is 0 to 3, to 3. `lo` must not
    // exceed `hi`, because the unsigned difference would wrap.
    uint32_t Range(uint32_t lo, uint32_t hi) { return lo + Below(hi - lo + 1); }
    // Percent(20) holds for the draws 0 to 19 of 100. A draw is spent whatever `p` is, so changing
    // a percentage keeps the position in the stream, though the branch it chooses may draw more or
    // less.
    bool Percent(uint32_t p) { return Below(100) < p; }
    // Needs a non-empty span: Below(0) gives 0, and element 0 would then be read. The reference
    // returned points into the caller's table, which has to outlive it.
    template <typename T>
    const T& Pick(std::span<const T> items)
    {
        return items[Below(static_cast<uint32_t>(items.size()))];
    }

private:
    uint64_t m_state;
};

// Every kind of asset has its own stream, so changing one generator leaves the others' bytes alone.
constexpr uint64_t kSeed = 0xC0B71D5EEDULL;
// The multiplication by an odd constant spreads the small kind numbers over all 64 bits before
// they are mixed with the seed. Kinds 1 to 8 serve the asset tree and 16 and 17 the load shapes; a
// new generator needs a number of its own, or it repeats the draws of another.
Rng StreamFor(uint64_t kind) { return Rng(kSeed ^ (kind * 0xD1B54A32D192ED03ULL)); }

// sin(2*pi*phase/2^32) in Q15, by Bhaskara I's rational approximation (error below 0.2%):
// plenty for test audio and shapes, and pure integer arithmetic.
int32_t SinQ15(uint32_t phase)
{
    // Half a turn is 65536 steps here, so the products fit in 64 bits. At a quarter turn x is
    // 32768, p is 2^30 and the value is exactly 32767. At an eighth, x is 16384 and the result is
    // 23129, where the true sine gives about 23170.
    const int64_t kPi = 65536;
    const int64_t x = (phase & 0x7FFFFFFFu) >> 15; // [0, pi) in units of pi/65536
    const int64_t p = x * (kPi - x);
    const int64_t value = (16 * p * 32767) / (5 * kPi * kPi - 4 * p);
    // The top bit of the phase marks the second half of the turn, where the sine repeats the first
    // half with the sign reversed.
    return (phase & 0x80000000u) ? -static_cast<int32_t>(value) : static_cast<int32_t>(value);
}
// A quarter turn ahead of the sine. The unsigned sum may wrap past 2^32, which is simply the next
// turn.
int32_t CosQ15(uint32_t phase) { return SinQ15(phase + 0x40000000u); }
// The integer converts to float exactly, so only the division rounds. The result lies between -1
// and 1.
float Q15ToFloat(int32_t q) { return static_cast<float>(q) / 32767.0f; }

// A growing byte buffer in which the asset formats are assembled. Numbers are split by shifts
// instead of being copied from memory, so the byte order in the file does not depend on the
// machine; the plain names write little-endian, the ones ending in Be big-endian.
class Bytes {
public:
    // Keeps the low eight bits and drops the rest. U16 and the wider writers rely on that and pass
    // shifted values without masking them.
    void U8(uint32_t v) { m_data.push_back(static_cast<uint8_t>(v)); }
    void U16(uint32_t v)
    {
        U8(v);
        U8(v >> 8);
    }
    void U32(uint32_t v)
    {
        U16(v);
        U16(v >> 16);
    }
    void U16Be(uint32_t v)
    {
        U8(v >> 8);
        U8(v);
    }
    void U32Be(uint32_t v)
    {
        U16Be(v >> 16);
        U16Be(v);
    }
    // Writes the bit pattern of the float, low byte first, without any conversion to text or
    // rounding.
    void F32(float f) { U32(std::bit_cast<uint32_t>(f)); }
    void Text(std::string_view s) { Raw({reinterpret_cast<const uint8_t*>(s.data()), s.size()}); }
    // `s` must not point into this same buffer: the resize may move the storage and leave the span
    // dangling before the copy.
    void Raw(std::span<const uint8_t> s)
    {
        // An empty span may carry a null pointer, which memcpy must not be given even for zero
        // bytes.
        if (s.empty()) return;
        const size_t at = m_data.size();
        m_data.resize(at + s.size());
        std::memcpy(m_data.data() + at, s.data(), s.size());
    }
    void Zeros(size_t n) { m_data.resize(m_data.size() + n, 0); }
    // Spends one draw for every eight bytes begun. For n = 10 that is two draws, the second giving
    // only its two lowest bytes, so the position in the stream afterwards depends on n rounded up
    // to eights.
    void Noise(Rng& rng, size_t n)
    {
        const size_t start = m_data.size();
        m_data.resize(start + n);
        for (size_t i = 0; i < n; i += 8) {
            const uint64_t r = rng.Next();
            for (size_t k = 0; k < 8 && i + k < n; ++k) m_data[start + i + k] = static_cast<uint8_t>(r >> (8 * k));
        }
    }
    // Overwrites four bytes already written, for a length known only once the rest is there. The
    // buffer must already reach `at` + 4; nothing grows here.
    void PatchU32(size_t at, uint32_t v)
    {
        for (int k = 0; k < 4; ++k) m_data[at + k] = static_cast<uint8_t>(v >> (8 * k));
    }
    void PatchU32Be(size_t at, uint32_t v)
    {
        for (int k = 0; k < 4; ++k) m_data[at + k] = static_cast<uint8_t>(v >> (24 - 8 * k));
    }
    // Only ever shortens: a buffer of `n` bytes or fewer is left as it is, with no padding.
    void Truncate(size_t n)
    {
        if (m_data.size() > n) m_data.resize(n);
    }
    size_t Size() const { return m_data.size(); }
    const std::vector<uint8_t>& Data() const { return m_data; }
    std::vector<uint8_t>& Data() { return m_data; }

private:
    std::vector<uint8_t> m_data;
};

// Changes ASCII letters only, without the locale. The bytes of a UTF-8 character outside ASCII
// pass through untouched, so the non-ASCII names survive.
std::string Upper(std::string s)
{
    for (char& c : s)
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    return s;
}

// A decimal with three places, formatted without printf (whose output follows the locale).
std::string Fixed3(int64_t thousandths)
{
    // The sign is taken apart first so that the remainder is never negative: -1500 becomes "-" and
    // 1500, giving "-1.500".
    std::string sign = thousandths < 0 ? "-" : "";
    const uint64_t v = static_cast<uint64_t>(thousandths < 0 ? -thousandths : thousandths);
    std::string frac = std::to_string(v % 1000);
    // Pads the fraction to three digits: 45 has the remainder "45", which becomes "045", and the
    // result is "0.045".
    frac.insert(0, 3 - frac.size(), '0');
    return sign + std::to_string(v / 1000) + "." + frac;
}

// Writes files under ROOT/MEDIA and keeps each folder's names unique regardless of case, as
// they would have to be on the game's own file system.
class TreeWriter {
public:
    // Creates nothing yet; the MEDIA folder comes into being with the first call of Folder or
    // File.
    explicit TreeWriter(fs::path media) : m_media(std::move(media)) {}

    // `rel` is a path below MEDIA with '/' between its levels, and the empty string means MEDIA
    // itself. Calling it again for an existing folder does no harm: creation accepts it and the
    // set counts it once.
    void Folder(const std::string& rel)
    {
        const fs::path dir = m_media / rel;
        std::error_code ec;
        fs::create_directories(dir, ec);
        if (ec) throw GenError("cannot create " + dir.string() + ": " + ec.message());
        // Count every level once, the intermediate ones included.
        for (size_t end = 0; end != std::string::npos;) {
            // For "UI/ICONS/ITEMS" the passes insert "UI", "UI/ICONS" and then the whole path,
            // when no further slash is found. An empty `rel` inserts the empty string, which is
            // how MEDIA itself gets into the count.
            end = rel.find('/', end + 1);
            m_folders.insert(rel.substr(0, end));
        }
    }

    // Writes one complete file, creating its folder on demand. `ext` includes its dot or is empty.
    // The name on disk may differ from the one asked for, so callers cannot rely on `stem` alone
    // to find the file again.
    void File(const std::string& folder, const std::string& stem, const std::string& ext, const Bytes& data)
    {
        Folder(folder);
        std::string name = stem + ext;
        auto& taken = m_names[folder];
        // The upper-case form is the key, so "hero.dds" collides with "Hero.DDS". The second one
        // gets "_2" before the extension, the next "_3", until the insertion succeeds. The result
        // depends on the order in which files are written, which is therefore part of what keeps
        // the tree the same.
        for (int n = 2; !taken.insert(Upper(name)).second; ++n) name = stem + "_" + std::to_string(n) + ext;
        const fs::path path = m_media / folder / name;
        std::FILE* f = std::fopen(path.c_str(), "wb");
        if (!f) throw GenError("cannot create " + path.string() + ": " + std::strerror(errno));
        const auto& bytes = data.Data();
        const bool wrote = bytes.empty() || std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
        // Saved at once because fclose may set errno itself and would hide why the write failed.
        const int writeErrno = errno;
        // fclose stands first in the condition so that the file is closed after a short write too.
        // It also flushes, so a full disk may show only here, and then errno is the one to report.
        if (std::fclose(f) != 0 || !wrote)
            throw GenError("cannot write " + path.string() + ": " + std::strerror(wrote ? errno : writeErrno));
        m_bytes += bytes.size();
        ++m_files;
    }

    uint64_t BytesWritten() const { return m_bytes; }
    uint64_t Files() const { return m_files; }
    // Counts MEDIA itself only if Folder("") was called or a file was written with an empty folder
    // name.
    uint64_t Folders() const { return m_folders.size(); }

private:
    fs::path m_media;
    // Upper-cased file names already used, by folder. The folder key is compared as spelt, so
    // callers must always spell a folder the same way.
    std::map<std::string, std::set<std::string>> m_names;
    std::set<std::string> m_folders;
    uint64_t m_bytes = 0;
    uint64_t m_files = 0;
};

// ---- names ----------------------------------------------------------------------------------

constexpr std::string_view kCharacters[] = {"Hero", "Knight",   "Archer", "Mage",   "Goblin",   "Dragon",
                                            "Wolf", "Merchant", "Guard",  "Priest", "Assassin", "Golem"};
// Draws become indices into these tables, so their order and length are part of the output: an
// added zone shifts the picks and changes names and folders. The map generator also walks this
// table in order, one zone per round.
constexpr std::string_view kZones[] = {"Forest", "Desert", "Castle", "Harbor", "Cave", "Swamp", "Temple", "Village"};
constexpr std::string_view kMaterials[] = {"Stone", "Wood", "Metal", "Cloth", "Leather",
                                           "Grass", "Sand", "Water", "Ice",   "Lava"};
constexpr std::string_view kProps[] = {"Barrel", "Crate", "Tree",  "Rock",   "Wall",  "Door",
                                       "Bridge", "Tower", "Fence", "Statue", "Torch", "Chest"};
constexpr std::string_view kTexSuffixes[] = {"_Diffuse", "_Normal", "_Spec", "_Mask", "_Glow"};
constexpr std::string_view kUiNames[] = {"MainMenu", "Inventory", "SkillBar", "Chat",  "WorldMap", "Shop",
                                         "QuestLog", "Login",     "Options",  "Party", "Mail",     "Guild"};
constexpr std::string_view kSfxFolders[] = {"COMBAT", "UI", "AMBIENT", "FOLEY"};
constexpr std::string_view kSfxNames[] = {"Sword", "Step", "Hit",   "Magic",  "Door",   "Coin",
                                          "Click", "Wind", "Arrow", "Shield", "Potion", "LevelUp"};
// Each character gets these in this order, one animation file per name, until the animation budget
// is spent.
constexpr std::string_view kAnimNames[] = {"Idle", "Walk", "Run",  "Attack01", "Attack02",
                                           "Die",  "Hit",  "Cast", "Jump",     "Emote"};
// Skeletons may have more bones than there are names; the names then start again from the first
// with the bone's number added.
constexpr std::string_view kBoneNames[] = {
    "Pelvis",    "Spine",  "Spine1",     "Neck",       "Head",      "L_Clavicle", "L_UpperArm",
    "L_Forearm", "L_Hand", "R_Clavicle", "R_UpperArm", "R_Forearm", "R_Hand",     "L_Thigh",
    "L_Calf",    "L_Foot", "R_Thigh",    "R_Calf",     "R_Foot",    "Tail",       "Weapon"};
constexpr std::string_view kIconFolders[] = {"ITEMS", "SKILLS", "BUFFS"};
// UI captions, as the game's own layouts would carry them.
constexpr std::string_view kCaptions[] = {"确定",     "取消", "背包", "技能", "任务", "商店", "设置",
                                          "退出游戏", "组队", "公会", "邮件", "地图", "装备", "登录"};

// Lets Pick take a plain array: its template argument cannot be deduced from an array directly,
// because that would need a conversion to span.
template <typename T, size_t N>
constexpr std::span<const T> Span(const T (&a)[N])
{
    return {a, N};
}

std::string Lower(std::string_view s)
{
    std::string out(s);
    for (char& c : out)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return out;
}
// At least two digits: 7 gives "07", 40 gives "40", and a number of 100 or more keeps all its
// digits.
std::string Num2(uint32_t n) { return (n < 10 ? "0" : "") + std::to_string(n); }
// Mostly upper-case extensions, as the game ships them, with some lower-case ones mixed in.
std::string Ext(Rng& rng, std::string_view upper)
{
    // The case is decided by one draw per call, so each file with a drawn extension moves the
    // stream on by one.
    return "." + (rng.Percent(20) ? Lower(upper) : std::string(upper));
}

// ---- textures (.DDS) ----------------------------------------------------------------------

struct Rgb {
    // Signed and wider than a byte on purpose: noise and shading may push a channel below 0 or
    // above 255 before Clamp8 brings it back.
    int r, g, b;
};

Rgb RandomColour(Rng& rng)
{
    // The braces matter: the elements of a braced list are evaluated from left to right, whereas
    // the arguments of a function call have no fixed order and could swap the channels.
    return {static_cast<int>(rng.Below(256)), static_cast<int>(rng.Below(256)), static_cast<int>(rng.Below(256))};
}
uint8_t Clamp8(int v) { return static_cast<uint8_t>(std::clamp(v, 0, 255)); }

enum class TexFormat { kArgb8, kDxt1, kDxt5 };

// The exact size MakeDds will produce for the same arguments, so that GenerateTextures can fit a
// texture to its budget before drawing a pixel. A 64 x 64 DXT1 texture with 5 levels takes 2048 +
// 512 + 128 + 32 + 8 bytes of blocks and the 128 of the header, 2856 in all. It has to follow each
// change to the layout there.
uint64_t DdsBytes(uint32_t w, uint32_t h, TexFormat format, uint32_t mips)
{
    uint64_t total = 128;
    for (uint32_t level = 0; level < mips; ++level) {
        // A level never has a side of zero; the long side goes on halving while the short one
        // stays at 1.
        const uint32_t lw = std::max(1u, w >> level), lh = std::max(1u, h >> level);
        if (format == TexFormat::kArgb8)
            total += uint64_t(lw) * lh * 4;
        else
            total += uint64_t((lw + 3) / 4) * ((lh + 3) / 4) * (format == TexFormat::kDxt1 ? 8 : 16);
    }
    return total;
}

// Counts the full-size level and each halving whose sides are both still at least 4, the side of
// one compressed block. 64 x 64 gives 5 levels (64, 32, 16, 8, 4); 64 x 32 gives 4.
uint32_t MipCount(uint32_t w, uint32_t h)
{
    uint32_t n = 1;
    while ((w >> n) >= 4 && (h >> n) >= 4) ++n;
    return n;
}

// A texture whose pixels are a two-colour gradient or a tiled pattern with per-pixel noise: the
// noise amplitude decides how far deflate gets (roughly 30% to 80% of the original).
Bytes MakeDds(Rng& rng, uint32_t w, uint32_t h, TexFormat format, bool normalMap)
{
    // Must agree with the level count GenerateTextures passes to DdsBytes: uncompressed textures
    // carry one level, compressed ones a chain.
    const uint32_t mips = format == TexFormat::kArgb8 ? 1 : MipCount(w, h);
    Bytes b;
    b.Text("DDS ");
    b.U32(124);
    const bool compressed = format != TexFormat::kArgb8;
    // The mip count flag and the linear size flag belong to the compressed kinds; the uncompressed
    // kind sets the pitch flag instead. The field written after the width follows the same choice.
    b.U32(0x1 | 0x2 | 0x4 | 0x1000 | (compressed ? 0x80000 | 0x20000 : 0x8)); // caps, height, width, pixelformat
    b.U32(h);
    b.U32(w);
    // Bytes of the top level alone for compressed data, bytes of one row otherwise. For 256 x 256
    // DXT1 that is 64 * 64 blocks of 8 bytes, 32768.
    b.U32(compressed ? static_cast<uint32_t>(DdsBytes(w, h, format, 1) - 128) : w * 4);
    b.U32(0);
    b.U32(mips);
    // Reserved words. With them and the fields up to the last zeros the header reaches the 124
    // bytes it declares, 128 with the four letters in front.
    b.Zeros(11 * 4);
    b.U32(32); // pixel format block
    if (compressed) {
        b.U32(0x4);
        b.Text(format == TexFormat::kDxt1 ? "DXT1" : "DXT5");
        b.Zeros(5 * 4);
    } else {
        // Flags for RGB with an alpha channel. The four masks that follow put blue in the lowest
        // byte, which is why the pixel loop writes blue, green, red, alpha.
        b.U32(0x41);
        b.U32(0);
        b.U32(32);
        b.U32(0x00FF0000);
        b.U32(0x0000FF00);
        b.U32(0x000000FF);
        b.U32(0xFF000000);
    }
    b.U32(0x1000 | (mips > 1 ? 0x400008 : 0));
    b.Zeros(4 * 4);

    // Normal maps use two fixed bluish colours close to each other, and skip the six colour draws
    // and the draw for the noise amplitude that other textures spend.
    const Rgb c0 = normalMap ? Rgb{128, 128, 255} : RandomColour(rng);
    const Rgb c1 = normalMap ? Rgb{140, 120, 250} : RandomColour(rng);
    const uint32_t noiseBits = normalMap ? 2 : rng.Range(2, 6);
    const int noiseMask = (1 << noiseBits) - 1;
    // Tiles are 8 to 64 pixels wide, as the shift runs from 3 to 6. It is drawn even if the
    // texture turns out not to be tiled.
    const uint32_t tileShift = rng.Range(3, 6);
    const bool tiled = rng.Percent(40);

    for (uint32_t level = 0; level < mips; ++level) {
        const uint32_t lw = std::max(1u, w >> level), lh = std::max(1u, h >> level);
        auto colourAt = [&](uint32_t x, uint32_t y) {
            // Each axis adds at most 127, so t runs diagonally across the level from 0 to 254
            // whatever its size. That keeps the same gradient on every mip level.
            int t = static_cast<int>((uint64_t(x) * 128) / lw + (uint64_t(y) * 128) / lh); // 0..255
            // The XOR of the two tile numbers is odd on every other tile, as on a chessboard;
            // there the gradient is turned round.
            if (tiled && (((x >> tileShift) ^ (y >> tileShift)) & 1)) t = 255 - t;
            return Rgb{c0.r + (c1.r - c0.r) * t / 255, c0.g + (c1.g - c0.g) * t / 255, c0.b + (c1.b - c0.b) * t / 255};
        };
        if (format == TexFormat::kArgb8) {
            for (uint32_t y = 0; y < lh; ++y) {
                for (uint32_t x = 0; x < lw; ++x) {
                    const Rgb c = colourAt(x, y);
                    // One draw serves the whole pixel: each channel takes its noise from a
                    // different byte. With 4 noise bits the mask is 15 and half of it 7, so a
                    // channel moves by -7 to +8.
                    const uint64_t r = rng.Next();
                    const int half = noiseMask / 2;
                    b.U8(Clamp8(c.b + static_cast<int>(r & noiseMask) - half));
                    b.U8(Clamp8(c.g + static_cast<int>((r >> 8) & noiseMask) - half));
                    b.U8(Clamp8(c.r + static_cast<int>((r >> 16) & noiseMask) - half));
                    // Normal maps are fully opaque; other textures get an alpha between 252 and
                    // 255.
                    b.U8(normalMap ? 255 : Clamp8(255 - static_cast<int>((r >> 24) & 3)));
                }
            }
            continue;
        }
        // Sides are rounded up to whole blocks of 4 pixels, as DdsBytes counts them.
        for (uint32_t by = 0; by < (lh + 3) / 4; ++by) {
            for (uint32_t bx = 0; bx < (lw + 3) / 4; ++bx) {
                const uint64_t r = rng.Next();
                if (format == TexFormat::kDxt5) {
                    // About five blocks in eight (160 of 256) are opaque. These have 255 in both
                    // alpha endpoints and zero indices; the others get a random second endpoint
                    // and six random index bytes. Either way 8 bytes come before the colour part.
                    const bool opaque = (r & 0xFF) < 160;
                    b.U8(255);
                    b.U8(opaque ? 255 : static_cast<uint32_t>((r >> 8) & 0xFF));
                    // The draws happen only for blocks that are not opaque, since the other branch
                    // of the condition is not evaluated.
                    for (int k = 0; k < 6; ++k) b.U8(opaque ? 0 : static_cast<uint32_t>(rng.Next() & 0xFF));
                }
                // The whole block takes its colour from the pixel at offset (2, 2) in it;
                // variation inside the block comes only from the indices.
                const Rgb c = colourAt(bx * 4 + 2, by * 4 + 2);
                auto rgb565 = [](Rgb v) {
                    return static_cast<uint32_t>((Clamp8(v.r) >> 3) << 11 | (Clamp8(v.g) >> 2) << 5 |
                                                 (Clamp8(v.b) >> 3));
                };
                b.U16(rgb565(c));
                // The second endpoint is the first made darker by 24 per channel. A dark colour
                // may go negative here, and rgb565 clamps it.
                b.U16(rgb565({c.r - 24, c.g - 24, c.b - 24}));
                // A quarter of the blocks are flat, as in real art; the rest carry noisy indices.
                b.U32(((r >> 16) & 3) == 0 ? 0u : static_cast<uint32_t>(r >> 32));
            }
        }
    }
    return b;
}

// Adds textures until the budget is used or nothing small enough can be made. Size, folder and
// name are drawn for each file, and the size drawn is then shrunk to fit, so a small budget gives
// many small textures rather than one large one.
void GenerateTextures(TreeWriter& tree, uint64_t budget)
{
    Rng rng = StreamFor(1);
    // No texture takes more than a sixth of the budget, with a floor of 8 KiB so that a tiny
    // budget still allows something.
    const uint64_t maxFile = std::max<uint64_t>(budget / 6, 8 * 1024);
    uint64_t used = 0;
    uint32_t index = 0;
    while (used < budget) {
        const uint64_t cap = std::min(maxFile, budget - used);
        const uint32_t formatRoll = rng.Below(100);
        const TexFormat format = formatRoll < 40   ? TexFormat::kArgb8
                                 : formatRoll < 75 ? TexFormat::kDxt1
                                                   : TexFormat::kDxt5;
        // Exponents 6 to 11 are widths of 64 to 2048; repeated entries make 256 and its neighbours
        // the likeliest.
        static constexpr uint32_t kWeights[] = {6, 7, 7, 8, 8, 8, 9, 9, 10, 10, 11}; // log2 of the width
        uint32_t e = kWeights[rng.Below(std::size(kWeights))];
        uint32_t w = 1u << e, h = rng.Percent(70) ? w : w / 2;
        // Halves both sides until the file fits. With a budget of 400,000 the cap is 66,666 at
        // first: an uncompressed 512 x 512 texture drops to 256 x 256 (262,272 bytes) and then to
        // 128 x 128 (65,664 bytes), which fits.
        while (DdsBytes(w, h, format, format == TexFormat::kArgb8 ? 1 : MipCount(w, h)) > cap && w > 16) {
            w /= 2;
            h = std::max(4u, h / 2);
        }
        const uint64_t size = DdsBytes(w, h, format, format == TexFormat::kArgb8 ? 1 : MipCount(w, h));
        // Even the smallest form is too large for what is left, so the rest of the budget stays
        // unused. Without this exit the loop would overrun it.
        if (size > cap) break;

        std::string folder, stem;
        // Drawn for every texture, including those in folders whose names leave it out, because it
        // also decides below whether the pixels are those of a normal map.
        const std::string_view suffix = rng.Pick(Span(kTexSuffixes));
        switch (rng.Below(5)) {
        case 0:
        case 1: {
            const std::string_view who = rng.Pick(Span(kCharacters));
            folder = "TEXTURES/CHARACTERS/" + std::string(who);
            stem = Lower(who) + "_" + std::string(rng.Pick(Span(kMaterials))) + std::string(suffix);
            break;
        }
        case 2: {
            const std::string_view zone = rng.Pick(Span(kZones));
            folder = "TEXTURES/WORLD/" + Upper(std::string(zone));
            const std::string_view prop = rng.Pick(Span(kProps));
            stem = std::string(zone) + "_" + std::string(prop) + Num2(rng.Below(40)) + std::string(suffix);
            break;
        }
        case 3:
            folder = rng.Percent(50) ? "TEXTURES/EFFECTS" : "TEXTURES/SKY";
            stem = "fx_" + std::string(rng.Pick(Span(kMaterials))) + Num2(index % 100);
            break;
        default:
            folder = "UI/TEXTURES";
            stem = std::string(rng.Pick(Span(kUiNames))) + "_Skin" + Num2(index % 100);
            break;
        }
        // A few names with a second dot: the type comes from the text after the first one.
        if (index % 37 == 5) stem += ".lod1";
        const Bytes data = MakeDds(rng, w, h, format, suffix == "_Normal");
        tree.File(folder, stem, Ext(rng, "DDS"), data);
        used += data.Size();
        ++index;
    }
}

// ---- already-compressed images (.PNG) ---------------------------------------------------------

void PngChunk(Bytes& b, const char* type, const Bytes& body)
{
    b.U32Be(static_cast<uint32_t>(body.Size()));
    // The checksum covers the type and the body but not the length, so its start is noted after
    // the length is written. `type` must have exactly four letters, as the 4 in the crc call
    // assumes.
    const size_t typeAt = b.Size();
    b.Text(type);
    b.Raw(body.Data());
    const uLong crc = crc32(crc32(0L, Z_NULL, 0), b.Data().data() + typeAt, static_cast<uInt>(4 + body.Size()));
    b.U32Be(static_cast<uint32_t>(crc));
}

uint64_t PngBytes(uint32_t w, uint32_t h)
{
    const uint64_t raw = uint64_t(h) * (1 + uint64_t(w) * 4);
    // The zlib stream: two header bytes, the rows, five bytes for each stored block of up to 65535
    // bytes, and the four of the Adler-32. 64 x 64 pixels are 64 * 257 = 16448 raw bytes in one
    // block, 16459 in the stream.
    const uint64_t stream = 2 + raw + 5 * ((raw + 65534) / 65535) + 4;
    return 8 + 25 + 12 * ((stream + 32767) / 32768) + stream + 12 + 31;
}

// An RGBA PNG whose IDAT holds a zlib stream of stored blocks over noisy rows: valid, and as
// incompressible as the output of a real encoder.
Bytes MakePng(Rng& rng, uint32_t w, uint32_t h)
{
    Bytes raw;
    for (uint32_t y = 0; y < h; ++y) {
        // Each row begins with the filter it claims to use, 0 to 4. All five are valid, and since
        // the row is noise the result decodes to noise under any of them.
        raw.U8(rng.Below(5)); // filter type
        raw.Noise(rng, size_t(w) * 4);
    }
    Bytes z;
    // The two zlib header bytes: deflate with a 32 KiB window, and a check value that makes 0x7801
    // a multiple of 31.
    z.U8(0x78);
    z.U8(0x01);
    const auto& data = raw.Data();
    // The second condition lets the loop run once for an image without rows, so that the stream
    // still has its final block; the break below then ends it.
    for (size_t at = 0; at < data.size() || at == 0; at += 65535) {
        const size_t n = std::min<size_t>(65535, data.size() - at);
        z.U8(at + n >= data.size() ? 1 : 0); // BFINAL, BTYPE 00
        // A stored block gives its length and then the one's complement of it, both little-endian,
        // unlike the numbers of the PNG around it.
        z.U16(static_cast<uint32_t>(n));
        z.U16(static_cast<uint32_t>(~n & 0xFFFF));
        z.Raw(std::span(data).subspan(at, n));
        if (data.empty()) break;
    }
    // Taken over the raw rows, not over the stored blocks, and written big-endian as zlib wants
    // it.
    z.U32Be(static_cast<uint32_t>(adler32(adler32(0L, Z_NULL, 0), data.data(), static_cast<uInt>(data.size()))));

    Bytes b;
    static constexpr uint8_t kSignature[] = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A};
    b.Raw(kSignature);
    Bytes ihdr;
    ihdr.U32Be(w);
    ihdr.U32Be(h);
    // Eight bits per channel, then colour type 6 for RGBA; the three zeros are the standard
    // compression, the standard filter set and no interlacing.
    ihdr.U8(8);
    ihdr.U8(6);
    ihdr.U8(0);
    ihdr.U8(0);
    ihdr.U8(0);
    PngChunk(b, "IHDR", ihdr);
    Bytes text;
    text.Text("Software");
    text.U8(0);
    text.Text("corvid_gen_tree");
    PngChunk(b, "tEXt", text);
    // Cuts the stream into IDAT chunks of at most 32 KiB without regard to block borders. A
    // decoder joins the chunks before inflating, so the cuts have no meaning of their own.
    for (size_t at = 0; at < z.Size(); at += 32768) {
        Bytes part;
        part.Raw(std::span(z.Data()).subspan(at, std::min<size_t>(32768, z.Size() - at)));
        PngChunk(b, "IDAT", part);
    }
    PngChunk(b, "IEND", Bytes());
    return b;
}

// Same scheme as the textures: draw a size, halve it until the estimate fits the cap, stop when
// even the smallest does not. One image takes at most an eighth of the budget, or 4 KiB if that is
// more.
void GenerateImages(TreeWriter& tree, uint64_t budget)
{
    Rng rng = StreamFor(2);
    const uint64_t maxFile = std::max<uint64_t>(budget / 8, 4 * 1024);
    uint64_t used = 0;
    uint32_t index = 0;
    while (used < budget) {
        const uint64_t cap = std::min(maxFile, budget - used);
        static constexpr uint32_t kWidths[] = {32, 32, 64, 64, 64, 128, 128, 256, 512, 1024};
        uint32_t w = kWidths[rng.Below(std::size(kWidths))];
        uint32_t h = rng.Percent(60) ? w : std::max(16u, w / 2);
        while (PngBytes(w, h) > cap && w > 8) {
            w /= 2;
            h = std::max(8u, h / 2);
        }
        if (PngBytes(w, h) > cap) break;
        std::string folder, stem;
        // The folder follows from the final width, after shrinking: an image drawn 512 wide but
        // cut down to 64 becomes an icon. Icons carry the running index in full, the larger images
        // only its last two digits, so those may collide and be numbered by the writer.
        if (w <= 64) {
            folder = "UI/ICONS/" + std::string(rng.Pick(Span(kIconFolders)));
            stem = "Icon_" + std::string(rng.Pick(Span(kMaterials))) + "_" + std::to_string(index);
        } else {
            folder = rng.Percent(50) ? "UI/IMAGES" : "UI/LOADING";
            stem = std::string(rng.Pick(Span(kUiNames))) + "_Art" + Num2(index % 100);
        }
        const Bytes data = MakePng(rng, w, h);
        tree.File(folder, stem, Ext(rng, "PNG"), data);
        used += data.Size();
        ++index;
    }
}

// ---- PCM audio (.WAV) ----------------------------------------------------------------------

Bytes MakeWav(Rng& rng, uint32_t rate, uint32_t channels, uint32_t frames, uint32_t noiseLevel)
{
    Bytes b;
    // Two bytes per sample and channel. It is a 32-bit number, so the caller has to keep `frames`
    // small enough.
    const uint32_t dataBytes = frames * channels * 2;
    b.Text("RIFF");
    // The RIFF size leaves out its own eight bytes: 44 bytes of header less 8 is 36.
    b.U32(36 + dataBytes);
    b.Text("WAVEfmt ");
    b.U32(16);
    b.U16(1);
    b.U16(channels);
    b.U32(rate);
    // Bytes per second, followed after the channel block size by the 16 bits of a sample. The
    // block size is the bytes of one frame: 4 for stereo.
    b.U32(rate * channels * 2);
    b.U16(channels * 2);
    b.U16(16);
    b.Text("data");
    b.U32(dataBytes);

    // Two or three tones with slow vibrato and an attack/decay envelope, plus noise.
    const uint32_t tones = rng.Range(2, 3);
    uint32_t step[3], phase[3] = {0, 0, 0};
    int32_t amp[3];
    for (uint32_t t = 0; t < tones; ++t) {
        const uint64_t hz = rng.Range(80, 1800);
        // A full turn is 2^32, so the step is that times the frequency over the sample rate: 1 Hz
        // at 22050 gives 194783. The shift is done in 64 bits, where no frequency drawn here can
        // overflow.
        step[t] = static_cast<uint32_t>((hz << 32) / rate);
        amp[t] = static_cast<int32_t>(rng.Range(2000, 9000));
    }
    const uint32_t vibratoStep = static_cast<uint32_t>((uint64_t(rng.Range(2, 7)) << 32) / rate);
    uint32_t vibrato = 0;
    const uint32_t attack = std::max(1u, frames / 20);
    for (uint32_t i = 0; i < frames; ++i) {
        // Rises in a straight line over the first twentieth of the frames and falls over the rest.
        // `attack` is at least 1, and the 1 added to the other divisor keeps it from becoming zero
        // when the attack takes up every frame.
        const int64_t env =
            i < attack ? int64_t(i) * 32767 / attack : int64_t(frames - i) * 32767 / (frames - attack + 1);
        int64_t s = 0;
        vibrato += vibratoStep;
        for (uint32_t t = 0; t < tones; ++t) {
            // The vibrato shifts the step by at most 512 either way. A negative shift becomes a
            // large unsigned number, and adding it wraps round to the subtraction intended.
            phase[t] += step[t] + static_cast<uint32_t>(SinQ15(vibrato) >> 6);
            s += int64_t(amp[t]) * SinQ15(phase[t]) / 32767;
        }
        s = s * env / 32767;
        // Drawn once per frame, with each channel taking its own 16 bits, so stereo channels
        // differ in noise but share the tones. The draw is made even when the noise level is zero.
        const uint64_t r = rng.Next();
        for (uint32_t c = 0; c < channels; ++c) {
            const int64_t noise =
                noiseLevel ? static_cast<int64_t>((r >> (16 * c)) % (2 * noiseLevel + 1)) - noiseLevel : 0;
            // Three tones of 9000 reach 27,000, and with the loudest noise GenerateAudio passes,
            // 400, the sum still fits; the clamp keeps other arguments from wrapping to the
            // opposite sign.
            b.U16(static_cast<uint32_t>(static_cast<int16_t>(std::clamp<int64_t>(s + noise, -32768, 32767))));
        }
    }
    return b;
}

void GenerateAudio(TreeWriter& tree, uint64_t budget)
{
    Rng rng = StreamFor(3);
    uint64_t used = 0;
    uint32_t index = 0;
    while (used < budget) {
        const uint64_t cap = budget - used;
        // The defaults suit voice and effects; music replaces all three. The noise draw here is
        // spent even then.
        uint32_t rate = 22050, channels = 1, noise = rng.Range(20, 400);
        uint64_t millis;
        std::string folder, stem;
        const uint32_t kind = rng.Below(10);
        // Music needs a sound budget of 12 MB, which is an asset tree of 60 MB or more. With less,
        // kind 0 falls through to the voice branch. The longest piece, 60 seconds of 16-bit stereo
        // at 44100 Hz, is about 10.6 MB.
        if (kind == 0 && budget >= 12 * kMegabyte) {
            rate = 44100;
            channels = 2;
            noise = rng.Range(4, 40);
            millis = rng.Range(20'000, 60'000);
            folder = "SOUNDS/MUSIC";
            stem = "Theme_" + std::string(rng.Pick(Span(kZones)));
        } else if (kind < 4) {
            millis = rng.Range(800, 6000);
            folder = "SOUNDS/VOICE";
            stem = std::string(rng.Pick(Span(kCharacters))) + "_Line" + std::to_string(index);
        } else {
            millis = rng.Range(150, 2500);
            folder = "SOUNDS/SFX/" + std::string(rng.Pick(Span(kSfxFolders)));
            stem = Lower(rng.Pick(Span(kSfxNames))) + "_" + Num2(index % 100);
        }
        uint64_t frames = millis * rate / 1000;
        // How many frames fit once the 44 bytes of header are taken off. The test against 44
        // avoids an unsigned wrap when almost nothing is left.
        const uint64_t maxFrames = (cap > 44 ? cap - 44 : 0) / (2 * channels);
        frames = std::min(frames, maxFrames);
        // Ends the loop instead of writing a sliver of sound; what is left of the budget is given
        // up.
        if (frames < 256) break;
        if (index == 3) stem = "旁白_" + stem; // a non-ASCII name, as a localised build carries
        const Bytes data = MakeWav(rng, rate, channels, static_cast<uint32_t>(frames), noise);
        tree.File(folder, stem, Ext(rng, "WAV"), data);
        used += data.Size();
        ++index;
    }
}

// ---- fonts (.TTF) ------------------------------------------------------------------------------

uint32_t TableChecksum(const Bytes& t)
{
    uint32_t sum = 0;
    const auto& d = t.Data();
    for (size_t i = 0; i < d.size(); i += 4) {
        uint32_t word = 0;
        // A last word that is not complete is filled with zero bytes, matching the padding MakeTtf
        // writes after each table.
        for (size_t k = 0; k < 4; ++k) word = (word << 8) | (i + k < d.size() ? d[i + k] : 0);
        sum += word;
    }
    return sum;
}

// An sfnt with the usual tables; glyph outlines are random walks of on/off-curve points.
Bytes MakeTtf(Rng& rng, uint32_t glyphs, std::string_view family)
{
    std::map<std::string, Bytes> tables; // sorted by tag, as the table directory must be
    Bytes glyf, loca;
    std::vector<uint32_t> offsets;
    for (uint32_t g = 0; g < glyphs; ++g) {
        // Offsets are noted before each glyph and once more after the last, so the table has
        // glyphs + 1 entries and a glyph's length is the difference of two neighbours.
        offsets.push_back(static_cast<uint32_t>(glyf.Size()));
        const uint32_t contours = rng.Range(1, 4);
        // A multiple of the number of contours, so that the points divide evenly among them.
        const uint32_t points = contours * rng.Range(4, 14);
        glyf.U16Be(contours);
        glyf.U16Be(0);
        glyf.U16Be(0);
        glyf.U16Be(rng.Range(400, 1000));
        glyf.U16Be(rng.Range(600, 900));
        // The index of the last point of each contour. Two contours of 5 points each, 10 in all,
        // give 4 and 9.
        for (uint32_t c = 1; c <= contours; ++c) glyf.U16Be(points * c / contours - 1);
        glyf.U16Be(0);                                                                // no instructions
        // Both values declare one-byte, positive x and y steps; 0x37 also marks the point as on
        // the curve. That is why each point needs exactly two coordinate bytes in the next loop.
        for (uint32_t p = 0; p < points; ++p) glyf.U8(rng.Percent(70) ? 0x37 : 0x36); // short x/y, positive
        for (uint32_t p = 0; p < points * 2; ++p) glyf.U8(rng.Range(1, 120));
        while (glyf.Size() % 4) glyf.U8(0);
    }
    offsets.push_back(static_cast<uint32_t>(glyf.Size()));
    // Written as full 32-bit offsets, which the 1 near the end of `head` announces. Changing one
    // without the other would make every glyph position wrong.
    for (uint32_t o : offsets) loca.U32Be(o);
    tables["glyf"] = glyf;
    tables["loca"] = loca;

    Bytes head;
    head.U32Be(0x00010000);
    head.U32Be(0x00010000);
    head.U32Be(0);
    head.U32Be(0x5F0F3CF5);
    head.U16Be(0x000B);
    head.U16Be(1024);
    head.Zeros(16);
    head.U16Be(0);
    head.U16Be(0);
    head.U16Be(1000);
    head.U16Be(1000);
    head.U16Be(0);
    head.U16Be(8);
    head.U16Be(2);
    head.U16Be(1);
    head.U16Be(0);
    tables["head"] = head;
    Bytes hhea;
    hhea.U32Be(0x00010000);
    hhea.U16Be(900);
    hhea.U16Be(0xFF38);
    hhea.U16Be(0);
    hhea.U16Be(1000);
    hhea.Zeros(22);
    // As many advance widths as there are glyphs, so `hmtx` needs a full pair for each one and no
    // shortened tail.
    hhea.U16Be(glyphs);
    tables["hhea"] = hhea;
    Bytes hmtx;
    for (uint32_t g = 0; g < glyphs; ++g) {
        // Four glyphs in five share the full width of 1024, the units per em given in `head`. The
        // second number drawn is the left side bearing.
        hmtx.U16Be(rng.Percent(80) ? 1024 : rng.Range(300, 1000));
        hmtx.U16Be(rng.Range(0, 80));
    }
    tables["hmtx"] = hmtx;
    Bytes maxp;
    maxp.U32Be(0x00010000);
    maxp.U16Be(glyphs);
    maxp.Zeros(26);
    tables["maxp"] = maxp;
    Bytes cmap; // format 4, one segment mapping a CJK block onto the glyphs, plus the end marker
    cmap.U16Be(0);
    cmap.U16Be(1);
    cmap.U16Be(3);
    cmap.U16Be(1);
    cmap.U32Be(12);
    cmap.U16Be(4);
    cmap.U16Be(32);
    cmap.U16Be(0);
    cmap.U16Be(4);
    cmap.U16Be(4);
    cmap.U16Be(1);
    cmap.U16Be(0);
    cmap.U16Be(0x4E00 + glyphs - 1);
    cmap.U16Be(0xFFFF);
    cmap.U16Be(0);
    cmap.U16Be(0x4E00);
    cmap.U16Be(0xFFFF);
    // The difference added to a character code to get its glyph, modulo 65536. It is 0xB201, and
    // 0x4E00 + 0xB201 wraps to 1, so the first character of the block gets glyph 1 and leaves
    // glyph 0 for characters not found.
    cmap.U16Be((1 - 0x4E00) & 0xFFFF);
    cmap.U16Be(1);
    cmap.U16Be(0);
    cmap.U16Be(0);
    tables["cmap"] = cmap;
    Bytes name;
    const std::string strings[] = {std::string(family), "Regular", std::string(family) + " Regular", "Version 1.000"};
    name.U16Be(0);
    name.U16Be(std::size(strings));
    // Where the text begins: 6 bytes of header and 12 for each of the four records, 54. The
    // offsets in the records count from there.
    name.U16Be(6 + 12 * std::size(strings));
    uint32_t strOffset = 0;
    for (uint32_t i = 0; i < std::size(strings); ++i) {
        name.U16Be(3);
        name.U16Be(1);
        name.U16Be(0x0804);
        name.U16Be(i + 1);
        // Twice the character count, because the loop below writes each byte as one 16-bit unit.
        // This holds only for ASCII family names.
        name.U16Be(static_cast<uint32_t>(strings[i].size() * 2));
        name.U16Be(strOffset);
        strOffset += static_cast<uint32_t>(strings[i].size() * 2);
    }
    for (const auto& s : strings)
        for (char c : s) name.U16Be(static_cast<uint8_t>(c));
    tables["name"] = name;
    Bytes post;
    // Version 3 of this table says that it holds no glyph names, so the rest is fixed in size and
    // zero.
    post.U32Be(0x00030000);
    post.Zeros(28);
    tables["post"] = post;

    Bytes b;
    const uint32_t count = static_cast<uint32_t>(tables.size());
    // The largest power of two not above the table count, as an exponent. For the nine tables here
    // it is 3, so the search range is 16 * 8 = 128 and the last header field 144 - 128 = 16.
    uint32_t entrySelector = 0;
    while ((2u << entrySelector) <= count) ++entrySelector;
    b.U32Be(0x00010000);
    b.U16Be(count);
    b.U16Be(16u << entrySelector);
    b.U16Be(entrySelector);
    b.U16Be(count * 16 - (16u << entrySelector));
    // The first table follows the 12 header bytes and one 16-byte entry per table: 156 for nine
    // tables.
    uint32_t offset = 12 + 16 * count;
    for (auto& [tag, t] : tables) {
        b.Text(tag);
        b.U32Be(TableChecksum(t));
        b.U32Be(offset);
        b.U32Be(static_cast<uint32_t>(t.Size()));
        // Advances by the padded length although the entry gives the true one. The second loop
        // writes the tables in the same map order with the same padding, so these offsets match
        // where the data ends up.
        offset += static_cast<uint32_t>((t.Size() + 3) & ~size_t(3));
    }
    for (auto& [tag, t] : tables) {
        b.Raw(t.Data());
        while (b.Size() % 4) b.U8(0);
    }
    return b;
}

// One font per family at most, so the loop ends after the eight names even if budget is left. A
// font may aim at half of the budget, so small budgets leave some families out.
void GenerateFonts(TreeWriter& tree, uint64_t budget)
{
    Rng rng = StreamFor(4);
    static constexpr std::string_view kFamilies[] = {"SimHeiGame", "KaiTiTitle", "GameSans",    "DigitsMono",
                                                     "RunesDeco",  "ChatSong",   "BoldNumbers", "MapLabels"};
    uint64_t used = 0;
    for (uint32_t i = 0; i < std::size(kFamilies) && used < budget; ++i) {
        const uint64_t cap = std::min(budget - used, std::max<uint64_t>(budget / 2, 4096));
        // Divides the bytes allowed by a drawn guess of 40 to 80 bytes per glyph. The real size
        // differs, so a font can miss its cap. The upper limit of 20000 also keeps the last
        // character code of `cmap` within 16 bits.
        const uint32_t glyphs = static_cast<uint32_t>(std::clamp<uint64_t>(cap / rng.Range(40, 80), 16, 20000));
        const Bytes data = MakeTtf(rng, glyphs, kFamilies[i]);
        tree.File("FONTS", std::string(kFamilies[i]), Ext(rng, "TTF"), data);
        used += data.Size();
        // Each font has its small description beside it.
        Bytes desc;
        // Drawn once and used twice, so the size in the font's name and its size attribute agree.
        const std::string points = std::to_string(rng.Range(10, 24));
        desc.Text("<?xml version=\"1.0\" ?>\n<Font name=\"" + std::string(kFamilies[i]) + "-" + points +
                  "\" filename=\"" + std::string(kFamilies[i]) + ".ttf\" type=\"FreeType\" size=\"" + points +
                  "\" nativeHorzRes=\"1024\" nativeVertRes=\"768\" autoScaled=\"true\"/>\n");
        tree.File("FONTS", std::string(kFamilies[i]), ".font", desc);
        used += desc.Size();
    }
}

// ---- XML-like text -----------------------------------------------------------------------------

std::string Area(Rng& rng)
{
    // Scale and offset are drawn in two statements on purpose: in one expression the two draws
    // could come in either order. The four values below are separate declarators, which are
    // evaluated in sequence.
    auto v = [&] {
        const std::string scale = Fixed3(rng.Below(1000));
        return "{" + scale + "," + std::to_string(rng.Below(64)) + "}";
    };
    const std::string a = v(), b = v(), c = v(), d = v();
    return "{" + a + "," + b + "," + c + "," + d + "}";
}

// Writes one window and, by recursion, its children. `counter` is shared by the whole layout, so
// item names do not repeat within a file.
void LayoutWindow(Rng& rng, std::string& out, int depth, size_t target, uint32_t& counter)
{
    const std::string indent(depth * 4, ' ');
    static constexpr std::string_view kTypes[] = {"FrameWindow", "Button",  "StaticText", "StaticImage",
                                                  "Editbox",     "Listbox", "Checkbox",   "ScrollablePane"};
    out += indent + "<Window type=\"GameLook/" + std::string(rng.Pick(Span(kTypes))) + "\" name=\"Item" +
           std::to_string(counter++) + "\" >\n";
    out += indent + "    <Property name=\"Area\" value=\"" + Area(rng) + "\" />\n";
    if (rng.Percent(60))
        out += indent + "    <Property name=\"Text\" value=\"" + std::string(rng.Pick(Span(kCaptions))) + "\" />\n";
    if (rng.Percent(40)) out += indent + "    <Property name=\"Font\" value=\"SimHeiGame-12\" />\n";
    if (rng.Percent(30)) {
        const std::string set(rng.Pick(Span(kUiNames)));
        out += indent + "    <Property name=\"Image\" value=\"set:" + set + " image:Btn_" +
               std::to_string(rng.Below(50)) + "\" />\n";
    }
    // Windows nest to depth 6 at most, with up to three children each. Reaching `target` stops new
    // children but never the closing tags, so the text stays well-formed and runs somewhat past
    // the target.
    if (depth < 6) {
        const uint32_t children = rng.Below(4);
        for (uint32_t i = 0; i < children && out.size() < target; ++i)
            LayoutWindow(rng, out, depth + 1, target, counter);
    }
    out += indent + "</Window>\n";
}

std::string MakeLayout(Rng& rng, size_t target)
{
    std::string out = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<GUILayout version=\"4\" >\n";
    uint32_t counter = 0;
    while (out.size() < target) LayoutWindow(rng, out, 1, target, counter);
    return out + "</GUILayout>\n";
}

// Adds whole entries until `target` is reached, so the result is a little longer than asked for.
// The running number keeps image names unique where the same word is drawn again.
std::string MakeImageset(Rng& rng, size_t target, std::string_view name)
{
    std::string out = "<?xml version=\"1.0\" ?>\n<Imageset name=\"" + std::string(name) + "\" imagefile=\"" +
                      std::string(name) + ".png\" nativeHorzRes=\"1024\" nativeVertRes=\"768\" autoScaled=\"true\">\n";
    for (uint32_t i = 0; out.size() < target; ++i) {
        const std::string image(rng.Pick(Span(kSfxNames)));
        const uint32_t x = rng.Below(1024), y = rng.Below(1024), w = rng.Range(8, 128), h = rng.Range(8, 128);
        out += "    <Image name=\"" + image + "_" + std::to_string(i) + "\" xPos=\"" + std::to_string(x) +
               "\" yPos=\"" + std::to_string(y) + "\" width=\"" + std::to_string(w) + "\" height=\"" +
               std::to_string(h) + "\" />\n";
    }
    return out + "</Imageset>\n";
}

// A widget look is written whole, with four states of up to nine images each, so even a small
// target yields at least one complete look of several kilobytes.
std::string MakeLookNFeel(Rng& rng, size_t target)
{
    std::string out = "<?xml version=\"1.0\" ?>\n<Falagard version=\"7\">\n";
    static constexpr std::string_view kStates[] = {"Normal", "Hover", "Pushed", "Disabled"};
    static constexpr std::string_view kParts[] = {"TopLeft", "Top",        "TopRight", "Left",       "Background",
                                                  "Right",   "BottomLeft", "Bottom",   "BottomRight"};
    for (uint32_t w = 0; out.size() < target; ++w) {
        out += "    <WidgetLook name=\"GameLook/" + std::string(rng.Pick(Span(kUiNames))) + std::to_string(w) + "\">\n";
        // Always six decimal digits after the FF, from 100000 to 999998, and decimal digits are
        // valid hexadecimal ones, so the text reads as a colour of eight digits.
        out += "        <PropertyDefinition name=\"NormalTextColour\" initialValue=\"FF" +
               std::to_string(100000 + rng.Below(899999)) + "\" redrawOnWrite=\"true\" />\n";
        for (const auto state : kStates) {
            out += "        <ImagerySection name=\"" + std::string(state) + "\">\n            <FrameComponent>\n";
            out += "                <Area><Dim type=\"LeftEdge\"><AbsoluteDim value=\"0\" /></Dim>"
                   "<Dim type=\"TopEdge\"><AbsoluteDim value=\"0\" /></Dim>"
                   "<Dim type=\"Width\"><UnifiedDim scale=\"1\" type=\"Width\" /></Dim>"
                   "<Dim type=\"Height\"><UnifiedDim scale=\"1\" type=\"Height\" /></Dim></Area>\n";
            for (const auto part : kParts)
                if (rng.Percent(80))
                    out += "                <Image component=\"" + std::string(part) + "\" name=\"GameLook/" +
                           std::string(state) + std::string(part) + std::to_string(rng.Below(8)) + "\" />\n";
            out += "            </FrameComponent>\n        </ImagerySection>\n";
        }
        out += "    </WidgetLook>\n";
    }
    return out + "</Falagard>\n";
}

// Has no target size: the length follows from the 3 to 12 imagesets drawn, which may name the same
// file twice.
std::string MakeScheme(Rng& rng, std::string_view name)
{
    std::string out = "<?xml version=\"1.0\" ?>\n<GUIScheme name=\"" + std::string(name) + "\">\n";
    const uint32_t n = rng.Range(3, 12);
    for (uint32_t i = 0; i < n; ++i)
        out += "    <Imageset filename=\"" + std::string(rng.Pick(Span(kUiNames))) + ".imageset\" />\n";
    out += "    <Font filename=\"SimHeiGame.font\" />\n    <LookNFeel filename=\"GameLook.looknfeel\" />\n"
           "    <WindowRendererSet filename=\"CEGUIFalagardWRBase\" />\n</GUIScheme>\n";
    return out;
}

// Each material is a complete block named after `base` and its number. The braces in the first and
// last pieces belong together across the loop body, so a line added between them must keep the
// nesting.
std::string MakeMaterial(Rng& rng, size_t target, std::string_view base)
{
    std::string out;
    for (uint32_t i = 0; out.size() < target; ++i) {
        out += "material " + std::string(base) + "/" + std::to_string(i) + "\n{\n\ttechnique\n\t{\n\t\tpass\n\t\t{\n";
        // Three declarators in one statement are evaluated in order, so red, green and blue always
        // take the same draws.
        const std::string r = Fixed3(rng.Below(1000)), g = Fixed3(rng.Below(1000)), bl = Fixed3(rng.Below(1000));
        out += "\t\t\tambient " + r + " " + g + " " + bl + "\n";
        out += "\t\t\tdiffuse 1.000 1.000 1.000 1.000\n";
        if (rng.Percent(40)) out += "\t\t\tscene_blend alpha_blend\n\t\t\tdepth_write off\n";
        out += "\t\t\ttexture_unit\n\t\t\t{\n\t\t\t\ttexture " + Lower(base) + "_" +
               std::string(rng.Pick(Span(kMaterials))) + "_Diffuse.dds\n\t\t\t\ttex_address_mode wrap\n\t\t\t}\n";
        out += "\t\t}\n\t}\n}\n\n";
    }
    return out;
}

void GenerateText(TreeWriter& tree, uint64_t budget)
{
    Rng rng = StreamFor(5);
    uint64_t used = 0;
    // The look-and-feel files are few and large; layouts, imagesets and materials many and small.
    const size_t lookSize = static_cast<size_t>(std::clamp<uint64_t>(budget / 6, 2000, 900'000));
    // At most two of the large files, each aimed at a sixth of the budget but between 2000 and
    // 900,000 bytes. With the 60,000 bytes of a 1 MB tree that is 10,000.
    for (uint32_t i = 0; i < 2 && used < budget; ++i) {
        Bytes b;
        b.Text(MakeLookNFeel(rng, lookSize));
        tree.File("UI/LOOKNFEEL", i == 0 ? "GameLook" : "GameLook_Chat", Ext(rng, "LOOKNFEEL"), b);
        used += b.Size();
    }
    // Runs until the budget is used. The sizes are not fitted to what is left, so the last file
    // can overshoot by up to its own length, about 40,000 bytes.
    for (uint32_t i = 0; used < budget; ++i) {
        Bytes b;
        std::string folder, stem, ext;
        const std::string_view ui = rng.Pick(Span(kUiNames));
        switch (rng.Below(6)) {
        case 0:
        case 1:
            b.Text(MakeLayout(rng, rng.Range(2000, 40'000)));
            folder = "UI/LAYOUTS";
            stem = std::string(ui) + Num2(i % 100);
            ext = "LAYOUT";
            // Only takes effect if the fifth file happens to be a layout; otherwise the tree has
            // no layout of this name.
            if (i == 4) stem = "登录界面";
            break;
        case 2:
        case 3:
            b.Text(MakeImageset(rng, rng.Range(1500, 30'000), ui));
            folder = "UI/IMAGESETS";
            stem = std::string(ui) + Num2(i % 100);
            ext = "IMAGESET";
            break;
        case 4:
            b.Text(MakeScheme(rng, ui));
            folder = "UI/SCHEMES";
            // No number is added, so a scheme drawn twice for the same name relies on the writer
            // for its "_2".
            stem = std::string(ui);
            ext = "SCHEME";
            break;
        default: {
            const std::string_view who = rng.Pick(Span(kCharacters));
            b.Text(MakeMaterial(rng, rng.Range(400, 12'000), who));
            folder = "MATERIALS";
            stem = std::string(who) + Num2(i % 100);
            ext = "MATERIAL";
            break;
        }
        }
        tree.File(folder, stem, Ext(rng, ext), b);
        used += b.Size();
    }
}

// ---- meshes, skeletons, animations -------------------------------------------------------------

void OgreString(Bytes& b, std::string_view s)
{
    b.Text(s);
    b.U8('\n');
}

// A deformed sphere: positions, normals and texture coordinates as floats, then the triangle
// list as 16-bit indices. Floats compress poorly, indices well.
Bytes MakeMesh(Rng& rng, uint32_t segU, uint32_t segV)
{
    Bytes b;
    b.U16(0x1000);
    OgreString(b, "[MeshSerializer_v1.8]");
    // Must stay within 65,536, since the indices are written as 16 bits. Both segment counts must
    // be at least 2, or the divisions by one less than them would divide by zero.
    const uint32_t vertices = segU * segV;
    const uint32_t indices = (segU - 1) * (segV - 1) * 6;
    b.U16(0x3000);
    // Remembers where the length goes, because the chunk's size is known only at the end.
    const size_t lengthAt = b.Size();
    b.U32(0); // chunk length, patched below
    b.U8(0);  // skeletally animated: no
    b.U16(0x4000);
    OgreString(b, "Material/" + std::to_string(rng.Below(1000)));
    b.U8(1); // use shared vertices
    b.U32(indices);
    b.U8(0); // 16-bit indices
    for (uint32_t v = 0; v + 1 < segV; ++v) {
        for (uint32_t u = 0; u + 1 < segU; ++u) {
            // The corners of one grid cell: `a` and a + 1 in this row, `c` and c + 1 in the next.
            // The six indices make two triangles with the edge from a + 1 to `c` in common.
            const uint32_t a = v * segU + u, c = a + segU;
            b.U16(a);
            b.U16(c);
            b.U16(a + 1);
            b.U16(a + 1);
            b.U16(c);
            b.U16(c + 1);
        }
    }
    b.U16(0x5000);
    b.U32(vertices);
    const float radius = static_cast<float>(rng.Range(50, 4000)) / 100.0f;
    const uint32_t bumps = rng.Range(2, 9);
    for (uint32_t v = 0; v < segV; ++v) {
        // Shifted by 31 rather than 32 bits, so the last row reaches 2^31, half a turn, and lands
        // exactly on the pole, where the sine is 0 and the cosine -1.
        const uint32_t phi = static_cast<uint32_t>((uint64_t(v) << 31) / (segV - 1)); // 0..pi
        for (uint32_t u = 0; u < segU; ++u) {
            const uint32_t theta = static_cast<uint32_t>((uint64_t(u) << 32) / segU);
            const float sp = Q15ToFloat(SinQ15(phi)), cp = Q15ToFloat(CosQ15(phi));
            const float st = Q15ToFloat(SinQ15(theta)), ct = Q15ToFloat(CosQ15(theta));
            // Changes the radius by up to 5% in waves round the axis and by up to 0.5% at random.
            // The multiplied angle wraps at 2^32, which is harmless because it is a phase.
            const float bump = 1.0f + Q15ToFloat(SinQ15(theta * bumps)) * 0.05f +
                               static_cast<float>(static_cast<int>(rng.Below(2001)) - 1000) / 200000.0f;
            const float r = radius * bump;
            b.F32(r * sp * ct);
            b.F32(r * cp);
            b.F32(r * sp * st);
            // The normal is that of the plain sphere; the bumps move the position only.
            b.F32(sp * ct);
            b.F32(cp);
            b.F32(sp * st);
            b.F32(static_cast<float>(u) / static_cast<float>(segU - 1));
            b.F32(static_cast<float>(v) / static_cast<float>(segV - 1));
        }
    }
    // The length counts from the chunk's two-byte id, which lies just before the length field,
    // hence the 2 taken off.
    b.PatchU32(lengthAt, static_cast<uint32_t>(b.Size() - (lengthAt - 2)));
    return b;
}

Bytes MakeSkeleton(Rng& rng, uint32_t bones)
{
    Bytes b;
    b.U16(0x1000);
    OgreString(b, "[Serializer_v1.10]");
    for (uint32_t i = 0; i < bones; ++i) {
        b.U16(0x2000);
        // Past the 21 names the bone's number is added: bone 21 is "Bip01 Pelvis21".
        OgreString(b, "Bip01 " + std::string(kBoneNames[i % std::size(kBoneNames)]) +
                          (i >= std::size(kBoneNames) ? std::to_string(i) : ""));
        b.U16(i);
        for (int k = 0; k < 3; ++k) b.F32(static_cast<float>(static_cast<int>(rng.Below(2001)) - 1000) / 100.0f);
        const uint32_t angle = static_cast<uint32_t>(rng.Next());
        // A rotation about one axis as a quaternion, written w first: cosine and sine of half the
        // angle, then two zeros.
        b.F32(Q15ToFloat(CosQ15(angle / 2)));
        b.F32(Q15ToFloat(SinQ15(angle / 2)));
        b.F32(0.0f);
        b.F32(0.0f);
    }
    for (uint32_t i = 1; i < bones; ++i) {
        b.U16(0x3000);
        b.U16(i);
        // The first five bones form a chain. Each later one picks a parent with a smaller number,
        // so the hierarchy has bone 0 as its only root and cannot contain a cycle.
        b.U16(i < 5 ? i - 1 : rng.Below(i));
    }
    return b;
}

// Keyframes of smooth rotations and translations: time, quaternion, translation, scale.
Bytes MakeAnimation(Rng& rng, std::string_view name, uint32_t bones, uint32_t keys)
{
    Bytes b;
    b.U16(0x1000);
    OgreString(b, "[Serializer_v1.10]");
    b.U16(0x4000);
    OgreString(b, name);
    const float length = static_cast<float>(keys) / 30.0f;
    b.F32(length);
    for (uint32_t bone = 0; bone < bones; ++bone) {
        b.U16(0x4100);
        b.U16(bone);
        // A full turn is 2^32, so 2^26 is a sixty-fourth of a turn per key; the bone moves one to
        // four of these. The angle computed from it wraps freely.
        const uint32_t speed = rng.Range(1, 4) << 26;
        const uint32_t offset = static_cast<uint32_t>(rng.Next());
        const float amount = static_cast<float>(rng.Range(5, 100)) / 100.0f;
        for (uint32_t k = 0; k < keys; ++k) {
            b.U16(0x4110);
            // Keys are spaced for 30 per second, the same rate the total length above is computed
            // with.
            b.F32(static_cast<float>(k) / 30.0f);
            const uint32_t angle = offset + k * speed;
            b.F32(Q15ToFloat(CosQ15(angle / 2)) * amount);
            b.F32(Q15ToFloat(SinQ15(angle / 2)) * amount);
            b.F32(Q15ToFloat(SinQ15(angle)) * 0.1f);
            b.F32(0.0f);
            b.F32(Q15ToFloat(SinQ15(angle * 2)) * amount);
            b.F32(0.0f);
            b.F32(0.0f);
            b.F32(1.0f);
            b.F32(1.0f);
            b.F32(1.0f);
        }
    }
    return b;
}

// Spends two separate budgets from one stream: meshes first, then skeletons with their animations.
// The second part continues where the first left the stream, so a change to the meshes alters the
// animations too.
void GenerateModels(TreeWriter& tree, uint64_t meshBudget, uint64_t animBudget)
{
    Rng rng = StreamFor(6);
    uint64_t used = 0;
    for (uint32_t i = 0; used < meshBudget; ++i) {
        const uint64_t cap = std::min(meshBudget - used, std::max<uint64_t>(meshBudget / 6, 2048));
        // About 44 bytes per vertex; 16-bit indices allow 65,536 vertices.
        uint32_t segU = rng.Range(8, 256), segV = rng.Range(8, 255);
        // Scales both sides by three quarters until the mesh fits: a vertex takes 32 bytes and up
        // to 36 with its... six indices 12 more, 44 together. Each side stays at 3 or more, as 5 *
        // 3 / 4 is 3, so MakeMesh never divides by zero.
        while ((uint64_t(segU) * segV * 44 > cap || uint64_t(segU) * segV > 65536) && segU > 4 && segV > 4) {
            segU = segU * 3 / 4;
            segV = segV * 3 / 4;
        }
        if (uint64_t(segU) * segV * 44 > cap) break;
        std::string folder, stem;
        if (rng.Percent(50)) {
            const std::string_view who = rng.Pick(Span(kCharacters));
            folder = "MODELS/CHARACTERS/" + std::string(who);
            stem = std::string(who) + (rng.Percent(50) ? "_Body" : "_Weapon") + Num2(i % 100);
        } else {
            const std::string_view zone = rng.Pick(Span(kZones));
            folder = "MODELS/WORLD/" + std::string(zone);
            stem = Lower(rng.Pick(Span(kProps))) + Num2(i % 100);
        }
        const Bytes data = MakeMesh(rng, segU, segV);
        tree.File(folder, stem, Ext(rng, "MESH"), data);
        used += data.Size();
    }

    used = 0;
    // Goes round the characters as often as the budget allows. On a second round the file names
    // come up again, and the writer numbers them.
    for (uint32_t c = 0; used < animBudget; c = (c + 1) % std::size(kCharacters)) {
        const std::string who(kCharacters[c]);
        const std::string folder = "MODELS/CHARACTERS/" + who;
        const uint32_t bones = rng.Range(18, 60);
        const Bytes skeleton = MakeSkeleton(rng, bones);
        tree.File(folder, who, Ext(rng, "SKELETON"), skeleton);
        used += skeleton.Size();
        for (const auto anim : kAnimNames) {
            if (used >= animBudget) break;
            // One animation aims at no more than a tenth of the budget or 4096 bytes, whichever is
            // larger. The keys are halved to get there but never below 2, so with many bones a
            // file can still exceed it.
            const uint64_t cap = std::min(animBudget - used, std::max<uint64_t>(animBudget / 10, 4096));
            uint32_t keys = rng.Range(20, 240);
            while (uint64_t(keys) * bones * 46 > cap && keys > 2) keys /= 2;
            const Bytes data = MakeAnimation(rng, anim, bones, keys);
            tree.File(folder, who + "_" + std::string(anim), Ext(rng, "ANIMATION"), data);
            used += data.Size();
        }
    }
}

// ---- maps: heightfields (.RAW), map data (.MPD), hierarchies (.HIE) -----------------------------

void GenerateMaps(TreeWriter& tree, uint64_t budget)
{
    Rng rng = StreamFor(7);
    uint64_t used = 0;
    // Writes a set of three files per round: heights, objects and node tree. The budget is looked
    // at only between rounds, so the last set is always complete and may run over.
    for (uint32_t i = 0; used < budget; ++i) {
        const std::string zone(kZones[i % std::size(kZones)]);
        const std::string folder = "MAPS/" + Upper(zone);
        const uint64_t cap = std::min(budget - used, std::max<uint64_t>(budget / 4, 2048));
        uint32_t side = 1024;
        while (uint64_t(side) * side * 2 > cap && side > 16) side /= 2;
        Bytes raw; // smooth terrain with a little noise, 16-bit heights
        // Steps of 1 to 6 parts in 256 of a turn per sample, so a wave repeats every 256 samples
        // or a fraction of that, and the products below wrap as phases do.
        const uint32_t fx = rng.Range(1, 6) << 24, fy = rng.Range(1, 6) << 24;
        for (uint32_t y = 0; y < side; ++y)
            for (uint32_t x = 0; x < side; ++x)
                raw.U16(static_cast<uint32_t>(32768 + SinQ15(x * fx) / 2 + SinQ15(y * fy) / 3 +
                                              static_cast<int>(rng.Below(64))));
        tree.File(folder, zone + "_Height", Ext(rng, "RAW"), raw);
        used += raw.Size();

        Bytes mpd; // header and a list of placed objects
        mpd.Text("MPD1");
        // Reckons 160 bytes per object, well above what one takes, and adds 8 so that a small cap
        // still gives a few; never more than 20000.
        const uint32_t objects = static_cast<uint32_t>(std::min<uint64_t>(cap / 160 + 8, 20000));
        mpd.U32(objects);
        for (uint32_t o = 0; o < objects; ++o) {
            const std::string prop = Lower(rng.Pick(Span(kProps)));
            const std::string model = prop + Num2(rng.Below(40)) + ".mesh";
            mpd.U16(static_cast<uint32_t>(model.size()));
            mpd.Text(model);
            for (int k = 0; k < 3; ++k) mpd.F32(static_cast<float>(rng.Below(1'000'000)) / 100.0f);
            mpd.F32(static_cast<float>(rng.Below(360)));
            mpd.F32(1.0f);
        }
        tree.File(folder, zone, Ext(rng, "MPD"), mpd);
        used += mpd.Size();

        Bytes hie; // scene node hierarchy: parent index and name per node
        const uint32_t nodes = rng.Range(20, 400);
        hie.Text("HIE0");
        hie.U32(nodes);
        for (uint32_t n = 0; n < nodes; ++n) {
            // The root has all bits set in place of a parent. Every other node points to a smaller
            // number, so a reader finds each parent before its children.
            hie.U32(n == 0 ? 0xFFFFFFFFu : rng.Below(n));
            const std::string nodeName = zone + "_Node" + std::to_string(n);
            hie.U16(static_cast<uint32_t>(nodeName.size()));
            hie.Text(nodeName);
        }
        tree.File(folder, zone, Ext(rng, "HIE"), hie);
        used += hie.Size();
    }
}

// ---- tiny and empty files ----------------------------------------------------------------------

void GenerateTiny(TreeWriter& tree, uint32_t count)
{
    Rng rng = StreamFor(8);
    static constexpr std::string_view kScriptFolders[] = {"SCRIPTS", "SCRIPTS/AI", "SCRIPTS/QUESTS", "SCRIPTS/UI"};
    for (uint32_t i = 0; i < count; ++i) {
        Bytes b;
        std::string folder, stem, ext;
        switch (rng.Below(6)) {
        case 0:
        case 1: {
            folder = std::string(rng.Pick(Span(kScriptFolders)));
            stem = Lower(rng.Pick(Span(kUiNames))) + "_" + std::to_string(i);
            ext = "LUA";
            std::string s = "-- " + stem + "\nlocal M = {}\n";
            const uint32_t lines = rng.Range(1, 12);
            for (uint32_t l = 0; l < lines; ++l) {
                const std::string event(rng.Pick(Span(kSfxNames)));
                s += "function M.On" + event + std::to_string(l) + "(self)\n    return " +
                     std::to_string(rng.Below(1000)) + "\nend\n";
            }
            b.Text(s + "return M\n");
            break;
        }
        case 2:
            folder = "CONFIG";
            stem = "table_" + std::to_string(i);
            ext = "DAT";
            b.U32(rng.Range(1, 40));
            b.Noise(rng, rng.Range(0, 800));
            break;
        case 3:
            folder = "UI/SCHEMES";
            stem = "Mini" + std::to_string(i);
            ext = rng.Percent(50) ? "SCHEME" : "FONT";
            b.Text("<?xml version=\"1.0\" ?>\n<GUIScheme name=\"Mini" + std::to_string(i) +
                   "\">\n    <Imageset filename=\"" + std::string(rng.Pick(Span(kUiNames))) +
                   ".imageset\" />\n</GUIScheme>\n");
            break;
        case 4: {
            folder = "UI/ICONS/" + std::string(rng.Pick(Span(kIconFolders)));
            stem = "Tiny_" + std::to_string(i);
            ext = "PNG";
            // At most 12 x 12 pixels, which makes a PNG of 692 bytes, so the cut to 1000 bytes
            // below never damages one.
            const uint32_t w = rng.Range(2, 12), h = rng.Range(2, 12);
            b = MakePng(rng, w, h);
            break;
        }
        default: {
            folder = "CONFIG";
            stem = "Settings" + std::to_string(i);
            ext = rng.Percent(50) ? "CFG" : "TXT";
            const std::string version = std::to_string(rng.Below(100));
            b.Text("[General]\nVersion=" + version + "\nName=" + std::string(rng.Pick(Span(kCaptions))) + "\n");
            break;
        }
        }
        // The upper bound for each file of this loop. A kind with longer content would lose its
        // end here, which matters for formats that must be complete.
        b.Truncate(1000);
        tree.File(folder, stem, Ext(rng, ext), b);
    }
    // Files without an extension, whose whole name is looked up as one.
    Bytes readme;
    readme.Text("Resource tree generated by corvid_gen_tree.\n");
    tree.File("", "README", "", readme);
    Bytes meshName;
    meshName.Noise(rng, 200);
    tree.File("CONFIG", "MESH", "", meshName);

    const Bytes empty;
    tree.File("SCRIPTS/AI", "Placeholder", ".lua", empty);
    tree.File("UI/LAYOUTS", "Empty", ".layout", empty);
    tree.File("CONFIG", "reserved", ".DAT", empty);
    tree.File("SOUNDS/SFX/UI", "silence", ".WAV", empty);
    tree.File("TEXTURES/EFFECTS", "unused", ".DDS", empty);
    tree.Folder("TEXTURES/TEMP"); // an empty folder
}

// ---- driver ------------------------------------------------------------------------------------

void Generate(const fs::path& media, uint64_t total)
{
    TreeWriter tree(media);
    // Creates MEDIA and puts it in the folder count before any file is written.
    tree.Folder("");
    // One tiny file per 64 KiB, between 30 and 2000: a 1 MB tree would get 15 and is raised to 30,
    // a 20 MB tree gets 305, and a 600 MB tree is held at 2000.
    const uint64_t tinyCount = std::clamp<uint64_t>(total / 65536, 30, 2000);
    GenerateTextures(tree, total * 40 / 100);
    GenerateImages(tree, total * 12 / 100);
    GenerateAudio(tree, total * 20 / 100);
    GenerateFonts(tree, total * 4 / 100);
    GenerateText(tree, total * 6 / 100);
    GenerateModels(tree, total * 10 / 100, total * 5 / 100);
    GenerateMaps(tree, total * 3 / 100);
    GenerateTiny(tree, static_cast<uint32_t>(tinyCount));
    std::printf("corvid_gen_tree: %llu files, %llu folders, %llu bytes under %s\n",
                static_cast<unsigned long long>(tree.Files()), static_cast<unsigned long long>(tree.Folders()),
                static_cast<unsigned long long>(tree.BytesWritten()), media.c_str());
}

// ---- load shapes: many small files, or one large file -------------------------------------------
// Their own streams (kinds 16 and 17), so the asset tree above never changes because of them.

constexpr uint32_t kManySmallFolders = 4;
constexpr uint32_t kMaxFolderEntries = 65535; // what one folder of an archive we write may hold
// 4 * 65,535 = 262,140. main rejects a larger --files, and because the files are shared out by
// rounding up, exactly this many fill each folder to its limit.
constexpr uint32_t kMaxManySmallFiles = kManySmallFolders * kMaxFolderEntries;

// Text of exactly `size` bytes: whole lines from `line` until it is long enough, then cut.
template <typename LineFn>
Bytes TextOfSize(size_t size, LineFn line)
{
    std::string s;
    while (s.size() < size) s += line();
    // Cuts at a byte count, usually inside a line; only the exact size matters here.
    s.resize(size);
    Bytes b;
    b.Text(s);
    return b;
}

// 100,000 files by default, spread evenly over MEDIA/SET0..SET3 (25,000 each, far below a
// folder's 65,535), named F0000000.EXT by their index: 12-unit names keep each manifest entry at
// 23 + 2 * 12 = 47 bytes, 4.7 MB for 100,000, inside the manifest's 8 MiB. Sizes run from 50 bytes
// to 4 KiB, half of the files below 1 KiB; the kinds are Lua scripts and key=value settings
// (text, shrinking to 20-40%), fixed-width binary tables (~50%) and noise (incompressible).
void GenerateManySmall(const fs::path& media, uint32_t files)
{
    Rng rng = StreamFor(16);
    TreeWriter tree(media);
    tree.Folder("");
    // Rounded up, so that the folder number stays below 4: 100,000 files give 25,000 per folder,
    // and 5 files give 2, 2 and 1 with no fourth folder.
    const uint32_t perFolder = (files + kManySmallFolders - 1) / kManySmallFolders;
    for (uint32_t i = 0; i < files; ++i) {
        const std::string folder = "SET" + std::to_string(i / perFolder);
        std::string stem = std::to_string(i);
        // Pads to seven digits, so 42 becomes "0000042" and then "F0000042". The largest index
        // allowed has six digits; the min keeps the unsigned subtraction from wrapping for a
        // longer one.
        stem.insert(0, 7 - std::min<size_t>(stem.size(), 7), '0');
        stem.insert(0, "F");
        // One draw chooses the range and one the size, so either branch spends the same number of
        // draws.
        const size_t size = rng.Percent(50) ? rng.Range(50, 4096) : rng.Range(50, 1024);
        // Out of 100: 30 scripts, 20 settings, 25 tables and 25 files of noise.
        const uint32_t kind = rng.Below(100);
        Bytes b;
        std::string ext;
        if (kind < 30) {
            ext = ".LUA";
            uint32_t line = 0;
            b = TextOfSize(size, [&] {
                const std::string event(rng.Pick(Span(kSfxNames)));
                const std::string value = std::to_string(rng.Below(10000));
                return "function M.On" + event + std::to_string(line++) +
                       "(self, target)\n    self.count = self.count + " + value + "\n    return self.count\nend\n";
            });
        } else if (kind < 50) {
            ext = ".CFG";
            b = TextOfSize(size, [&] {
                const std::string key(rng.Pick(Span(kUiNames)));
                const std::string caption(rng.Pick(Span(kCaptions)));
                const std::string value = std::to_string(rng.Below(1000));
                return key + "." + std::string(rng.Pick(Span(kMaterials))) + "=" + value + " ; " + caption + "\n";
            });
        } else if (kind < 75) {
            ext = ".DAT";
            // Records of an id counting up, a small enum, a random flag word and a float in [0, 1).
            uint32_t id = rng.Below(100000);
            // Records are 12 bytes and written whole, then the excess is cut: a size of 50 takes
            // five records, 60 bytes, and loses the last 10.
            while (b.Size() < size) {
                id += rng.Range(1, 3);
                b.U32(id);
                b.U16(rng.Below(12));
                b.U16(rng.Percent(70) ? 0u : static_cast<uint32_t>(rng.Next() & 0xFFFF));
                const uint32_t q = rng.Below(1000);
                b.F32(static_cast<float>(q) / 1000.0f);
            }
            b.Truncate(size);
        } else {
            ext = ".BIN";
            b.Noise(rng, size);
        }
        tree.File(folder, stem, ext, b);
    }
    std::printf("corvid_gen_tree: %llu files, %llu folders, %llu bytes under %s\n",
                static_cast<unsigned long long>(tree.Files()), static_cast<unsigned long long>(tree.Folders()),
                static_cast<unsigned long long>(tree.BytesWritten()), media.c_str());
}

constexpr uint64_t kMebibyte = 1ULL << 20;
// 4095 MiB is 4,293,918,720 bytes, just under 2^32; one more would reach it.
constexpr uint64_t kMaxOneLargeMebibytes = 4095; // an archive's files stay below 4 GiB

// One 64 KiB segment of the large file. The kinds are drawn so that deflate leaves roughly
// 60% of the whole: noise (incompressible), a 16-bit heightfield with noise in its low bits
// (~70%), log-like text lines (~20%) and sparse records, mostly zeros (~10%).
void LargeSegment(Rng& rng, Bytes& b, size_t size)
{
    // The segment is appended to what the block already holds, so lengths are measured from here
    // and not from the buffer's beginning.
    const size_t start = b.Size();
    const uint32_t kind = rng.Below(100);
    if (kind < 35) {
        b.Noise(rng, size);
    } else if (kind < 65) {
        // Below 40000 so that a sample fits in 16 bits: the wave adds between -8191 and 8191, the
        // 8192 lifts it above zero, and the noise adds up to 63. The extremes are 1 and 56445.
        const uint32_t base = rng.Below(40000);
        const uint32_t phase = static_cast<uint32_t>(rng.Next());
        // A step of at most 2^20 makes one wave last 4096 samples or more, so neighbouring values
        // stay close.
        const uint32_t step = rng.Range(1, 1 << 20);
        for (size_t i = 0; b.Size() - start < size; ++i) {
            const int32_t wave = SinQ15(phase + static_cast<uint32_t>(i) * step) / 4;
            const uint32_t noise = static_cast<uint32_t>(rng.Next() & 0x3F);
            b.U16(static_cast<uint32_t>(static_cast<int32_t>(base) + wave + 8192) + noise);
        }
    } else if (kind < 85) {
        std::string s;
        while (s.size() < size) {
            const std::string zone(rng.Pick(Span(kZones)));
            const std::string prop(rng.Pick(Span(kProps)));
            const std::string x = std::to_string(rng.Below(100000));
            const std::string y = std::to_string(rng.Below(100000));
            s += "object " + zone + "/" + prop + " at " + x + "," + y + " rotation " + std::to_string(rng.Below(360)) +
                 "\n";
        }
        b.Text(s);
    } else {
        while (b.Size() - start < size) {
            // One word in ten is random and the rest are zero.
            if (rng.Percent(10))
                b.U32(static_cast<uint32_t>(rng.Next()));
            else
                b.Zeros(4);
        }
    }
    // The text kind overshoots by part of a line; the cut makes every segment exactly `size`
    // bytes, which the caller needs to fill its block evenly.
    b.Truncate(start + size);
}

// One file of `mebibytes` MiB at MEDIA/MAPS/WORLD.DAT, written 1 MiB at a time so that no more
// than one block is ever held.
void GenerateOneLarge(const fs::path& media, uint64_t mebibytes)
{
    Rng rng = StreamFor(17);
    // Used only to create and check the folder. TreeWriter::File would need the whole file in
    // memory, so the file is written here and the totals in the last message are spelt out instead
    // of taken from the writer.
    TreeWriter tree(media);
    tree.Folder("MAPS");
    const fs::path path = media / "MAPS" / "WORLD.DAT";
    std::FILE* f = std::fopen(path.c_str(), "wb");
    if (!f) throw GenError("cannot create " + path.string() + ": " + std::strerror(errno));
    constexpr size_t kSegment = 64 * 1024;
    bool wrote = true;
    int writeErrno = 0;
    Bytes block;
    for (uint64_t m = 0; m < mebibytes && wrote; ++m) {
        // Empties the block but keeps its storage for the next round. Sixteen segments of 64 KiB
        // then fill it to exactly 1 MiB.
        block.Data().clear();
        while (block.Size() < kMebibyte) LargeSegment(rng, block, kSegment);
        wrote = std::fwrite(block.Data().data(), 1, block.Size(), f) == block.Size();
        // Kept before fclose can change errno; the loop condition then stops at the first failed
        // write.
        if (!wrote) writeErrno = errno;
    }
    if (std::fclose(f) != 0 || !wrote)
        throw GenError("cannot write " + path.string() + ": " + std::strerror(wrote ? errno : writeErrno));
    std::printf("corvid_gen_tree: 1 file, 2 folders, %llu bytes under %s\n",
                static_cast<unsigned long long>(mebibytes * kMebibyte), media.c_str());
}

int Usage()
{
    std::fprintf(stderr, "usage: corvid_gen_tree --size tiny|small|large|<MB> OUTDIR\n"
                         "       corvid_gen_tree --shape many-small [--files N] OUTDIR\n"
                         "       corvid_gen_tree --shape one-large --size <MiB> OUTDIR\n"
                         "  writes a deterministic tree to OUTDIR/MEDIA (which must not exist)\n"
                         "  assets (the default shape): a game-like asset tree; tiny = 1 MB, small = 20 MB,\n"
                         "    large = 600 MB (1 MB = 1,000,000 bytes)\n"
                         "  many-small: N files of 50 bytes to 4 KiB in 4 folders (default 100000, at most 262140)\n"
                         "  one-large: one file of the given MiB (1 MiB = 1,048,576 bytes; 1 to 4095)\n");
    // Returned by main as the exit status, for a wrong command line and for --help alike; failures
    // while generating give 1.
    return 2;
}

// A decimal number from 1 to `max`, or 0 when the text is not one.
uint64_t ParseCount(std::string_view text, uint64_t max)
{
    uint64_t value = 0;
    if (text.empty()) return 0;
    for (char c : text) {
        if (c < '0' || c > '9') return 0;
        value = value * 10 + static_cast<uint64_t>(c - '0');
        // Checked after each digit, so the value never grows past ten times `max` plus nine and a
        // long row of digits cannot overflow. With a maximum of 4095, "40960" passes at 4096 digit
        // by digit only until it exceeds the limit, and gives 0.
        if (value > max) return 0;
    }
    return value;
}

} // namespace
} // namespace corvid

int main(int argc, char** argv)
{
    using namespace corvid;
    // Options are kept as text until the shape is known, since the meaning of --size depends on it
    // and the options may come in any order. A repeated option replaces the earlier one.
    std::string size, outDir, shape = "assets", files;
    for (int i = 1; i < argc; ++i) {
        const std::string_view arg = argv[i];
        if (arg == "--size" && i + 1 < argc)
            size = argv[++i];
        else if (arg.starts_with("--size="))
            size = std::string(arg.substr(7));
        else if (arg == "--shape" && i + 1 < argc)
            shape = argv[++i];
        else if (arg.starts_with("--shape="))
            shape = std::string(arg.substr(8));
        else if (arg == "--files" && i + 1 < argc)
            files = argv[++i];
        else if (arg.starts_with("--files="))
            files = std::string(arg.substr(8));
        else if (arg == "-h" || arg == "--help")
            return Usage();
        else if (outDir.empty() && !arg.starts_with("-"))
            outDir = std::string(arg);
        else
            return Usage();
    }
    // An option given last without its value fails its test for a following argument and ends in
    // Usage, as does a second folder name.
    if (outDir.empty()) return Usage();

    uint64_t megabytes = 0, fileCount = 0, mebibytes = 0;
    if (shape == "assets") {
        // --files belongs to the other shape and is refused rather than ignored.
        if (size.empty() || !files.empty()) return Usage();
        if (size == "tiny")
            megabytes = 1;
        else if (size == "small")
            megabytes = 20;
        else if (size == "large")
            megabytes = 600;
        else if ((megabytes = ParseCount(size, 100'000)) == 0)
            return Usage();
    } else if (shape == "many-small") {
        // The count is its own option: --size means bytes everywhere else.
        if (!size.empty()) return Usage();
        fileCount = files.empty() ? 100'000 : ParseCount(files, kMaxManySmallFiles);
        if (fileCount == 0) return Usage();
    } else if (shape == "one-large") {
        // An empty --size parses as 0, so leaving it out is caught by the same test.
        if (!files.empty() || (mebibytes = ParseCount(size, kMaxOneLargeMebibytes)) == 0) return Usage();
    } else {
        return Usage();
    }

    const fs::path media = fs::path(outDir) / "MEDIA";
    std::error_code ec;
    // Looks at the name itself without following a link, so a link that leads nowhere counts as
    // existing too. Refusing it keeps old files from mixing with the new tree, whose content must
    // depend on the arguments alone.
    if (fs::exists(fs::symlink_status(media, ec))) {
        std::fprintf(stderr, "corvid_gen_tree: %s already exists; give an empty or new folder\n", media.c_str());
        return 1;
    }
    // Covers the errors of the writer as well as those of the standard library, such as memory
    // running out. Nothing is removed afterwards, so the next run into the same folder is refused
    // until MEDIA is gone.
    try {
        if (shape == "many-small")
            GenerateManySmall(media, static_cast<uint32_t>(fileCount));
        else if (shape == "one-large")
            GenerateOneLarge(media, mebibytes);
        else
            Generate(media, megabytes * kMegabyte);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "corvid_gen_tree: %s\n", e.what());
        return 1;
    }
    return 0;
}
