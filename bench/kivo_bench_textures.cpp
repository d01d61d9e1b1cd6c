// 200 RGBA PNGs of 1024 x 1024 in a folder. Kivo: from the first
// Texture::load to the last texture ready (fetch on the thread pool, decode
// and upload on the loader's GL thread, install on the main thread). Peer: a
// bare libpng png_read_image loop over the same files. The pixels of both are
// compared before anything is timed. Also reported: the main thread's time per
// install and the number of decodes on the main thread.

#include "bench/support/bench_report.h"
#include "bench/support/bench_timing.h"
#include "compiler/parser/script_tokenizer.h"
#include "core/fs/drive.h"
#include "core/gl/platform/gl_context.h"
#include "core/image/platform/image_codec.h"
#include "runtime/paint/gl_api.h"
#include "runtime/textures/texture.h"
#include "runtime/textures/texture_loader.h"

#include <png.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

namespace {

// Writes a set of generated PNGs, loads them all through TextureLoader, and times that against
// decoding the same files one by one with libpng. main first loads once with the textures kept and
// compares a sample of their pixels, then times the two sides in turn for each run.
// BenchFolderDrive feeds the loader from the same folder that readLibpng opens directly. The GL
// context and the loader's GL thread must be up before loadAll, which pumps finished installs on
// the calling thread until no job is pending.
constexpr int Count = 200;
constexpr int Side = 1024;
constexpr int Runs = 5;
const char* const Bench = "kivo_bench_textures";

std::string folder()
{
    return (std::filesystem::temp_directory_path() / "kivo_bench_textures").string();
}

std::string fileName(int i)
{
    return "image" + std::to_string(i) + ".png";
}

// Opaque RGBA images (alpha 255, so premultiplied and straight pixels agree)
// with smooth content and some noise, as photographs compress.
void writeImages()
{
    std::filesystem::create_directories(folder());
    std::vector<uint32_t> pixels(size_t(Side) * Side);
    for (int i = 0; i < Count; ++i) {
        const std::string path = folder() + "/" + fileName(i);
        // Files from an earlier run are kept by name alone, without a look at their content. After
        // a change to Side or to the pattern, the folder has to be emptied for it to take effect.
        if (std::filesystem::exists(path))
            continue;
        // Seeding from the index makes each image's noise independent of which files were skipped.
        uint32_t seed = 977u * uint32_t(i + 1);
        for (int y = 0; y < Side; ++y) {
            for (int x = 0; x < Side; ++x) {
                seed = seed * 1664525u + 1013904223u;
                // Keeps bits 28 to 30, a value from 0 to 7, so the XOR below disturbs only the low
                // three bits of red and green: 10 with noise 5 becomes 15.
                const uint32_t noise = (seed >> 28) & 0x7;
                const uint32_t r = (uint32_t(x + i) & 0xFF) ^ noise, g = (uint32_t(y * 2) & 0xFF) ^ noise;
                const uint32_t b = (uint32_t(x + y + 3 * i) & 0xFF);
                // Red sits in the lowest byte, so on a little-endian machine memory holds R, G, B,
                // A, the order that both readers return.
                pixels[size_t(y) * Side + size_t(x)] = r | (g << 8) | (b << 16) | 0xFF000000u;
            }
        }
        std::string png;
        if (!ImageCodec::encodePng(pixels.data(), Side, Side, ImageCodec::Alpha::Straight, png) ||
            !ImageCodec::writeFileAtomically(path.c_str(), png.data(), png.size()))
            KivoBench::mismatch(Bench, "could not write " + path);
    }
}

// The folder as a drive: files read whole from disk.
class BenchFolderDrive : public FS::Drive {
public:
    BenchFolderDrive() : FS::Drive(0) { }
    // Uses no member state, so concurrent calls share nothing in this class. A file that cannot be
    // read gives an empty Content.
    PackFile::Content file(const KString& path) override
    {
        KResult<std::string> bytes = ImageCodec::readFile((folder() + "/" + path.toStdString()).c_str());
        if (!bytes.ok())
            return PackFile::Content();
        // Latin-1 maps each byte to one character, so binary PNG data passes through unchanged.
        return PackFile::Content(KString::fromLatin1(bytes.value()));
    }
};

// Returns the pixels as four bytes each, or an empty vector when the file cannot be opened or
// libpng reports an error; the callers notice by comparing content or size.
std::vector<uint8_t> readLibpng(const std::string& path)
{
    std::vector<uint8_t> out;
    FILE* file = std::fopen(path.c_str(), "rb");
    if (!file)
        return out;
    png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    std::vector<png_bytep> rows;
    // libpng reports errors by jumping back here. The vectors are declared above this point so
    // that the jump skips no destructor.
    if (setjmp(png_jmpbuf(png))) {
        png_destroy_read_struct(&png, &info, nullptr);
        std::fclose(file);
        return {};
    }
    png_init_io(png, file);
    png_read_info(png, info);
    const png_uint_32 w = png_get_image_width(png, info), h = png_get_image_height(png, info);
    png_set_strip_16(png);
    // Adds an opaque alpha byte to pixels that have none; RGBA files are unaffected. The
    // transforms must be set before png_read_update_info.
    png_set_filler(png, 0xFF, PNG_FILLER_AFTER);
    png_read_update_info(png, info);
    out.resize(size_t(w) * h * 4);
    rows.resize(h);
    // The row pointers point into out, which must not be resized from here on.
    for (png_uint_32 y = 0; y < h; ++y)
        rows[y] = out.data() + size_t(y) * w * 4;
    png_read_image(png, rows.data());
    png_read_end(png, nullptr);
    png_destroy_read_struct(&png, &info, nullptr);
    std::fclose(file);
    return out;
}

struct KivoRun {
    double seconds = 0;
    double installSeconds = 0;
    int installed = 0;
};

// Loads every image with hints of its own run (so nothing comes from the
// cache), waits for all, then lets them go.
KivoRun loadAll(FS::Drive* drive, int run, std::vector<Texture>& textures, bool keep)
{
    TextureLoader& loader = TextureLoader::global();
    const KString hints = KString::fromLatin1("run = " + std::to_string(run));
    // Clearing before resizing drops handles left from an earlier call, so each slot starts as a
    // fresh Texture.
    textures.clear();
    textures.resize(Count);
    KivoRun result;
    const auto start = KivoBench::Clock::now();
    for (int i = 0; i < Count; ++i)
        textures[size_t(i)].load(drive, KString::fromLatin1(fileName(i)), nullptr, nullptr, hints);
    // Installs happen only when this thread asks for them, so the loop must keep polling. Only
    // polls that installed something count towards installSeconds; empty ones just yield.
    while (loader.pendingJobs() > 0) {
        const auto before = KivoBench::Clock::now();
        const int n = loader.installFinished();
        if (n > 0) {
            result.installSeconds += KivoBench::seconds(before);
            result.installed += n;
        } else {
            std::this_thread::yield();
        }
    }
    result.seconds = KivoBench::seconds(start);
    // Checked after the clock has stopped: no pending jobs does not by itself mean that each load
    // succeeded.
    for (const Texture& t : textures) {
        if (!t.isReady())
            KivoBench::mismatch(Bench, "a texture did not load");
    }
    if (!keep)
        textures.clear();
    return result;
}

} // namespace

int main()
{
    // The load hints are read by the component language's lexer.
    Silver::registerScriptTokenizer();
    writeImages();
    GLContext context;
    if (!GLContext::create(context, true, 0) || !GLApi::load()) {
        std::fprintf(stderr, "%s: no GL context\n", Bench);
        return 1;
    }
    TextureLoader& loader = TextureLoader::global();
    if (!loader.startGL(&context))
        return 1;
    loader.setPixelBudget(int64_t(Side) * Side);
    auto* drive = new BenchFolderDrive;

    // Pixels first: every texture against libpng's pixels of its file.
    {
        std::vector<Texture> textures;
        // Run -1 gives hints that none of the timed runs, 0 to 4, repeats. The textures are kept
        // because their pixels are read back below.
        loadAll(drive, -1, textures, true);
        using GetTexImage = void (*)(GLenum, GLint, GLenum, GLenum, void*);
        auto getTexImage = reinterpret_cast<GetTexImage>(GLContext::getProcAddress("glGetTexImage"));
        std::vector<uint8_t> uploaded(size_t(Side) * Side * 4);
        // Samples ten images: 0, 20, and so on up to 180.
        for (int i = 0; i < Count; i += 20) {
            const std::vector<uint8_t> expected = readLibpng(folder() + "/" + fileName(i));
            kgl().glBindTexture(GL_TEXTURE_2D, textures[size_t(i)].glTexture(1));
            getTexImage(GL_TEXTURE_2D, 0, GL_RGBA, GL_UNSIGNED_BYTE, uploaded.data());
            // Vector comparison includes the size, so a file that libpng failed to read also
            // counts as a mismatch.
            if (expected != uploaded)
                KivoBench::mismatch(Bench, "texture " + std::to_string(i) + " differs from libpng's pixels");
        }
    }

    std::vector<double> ours, peer, perInstall;
    for (int run = 0; run < Runs; ++run) {
        std::vector<Texture> textures;
        const KivoRun r = loadAll(drive, run, textures, false);
        // loadAll has already dropped its handles, and neither side's clock is running here.
        loader.purge(1);
        ours.push_back(r.seconds);
        // installSeconds covers the whole run, so it is divided by the installs; the test avoids
        // dividing by zero.
        perInstall.push_back(r.installed ? r.installSeconds / r.installed : 0);

        const auto start = KivoBench::Clock::now();
        size_t bytes = 0;
        // The peer opens, reads and decodes on this one thread, file after file, so its time
        // includes disk access as the loader's does.
        for (int i = 0; i < Count; ++i)
            bytes += readLibpng(folder() + "/" + fileName(i)).size();
        peer.push_back(KivoBench::seconds(start));
        // A complete pass gives 200 x 1024 x 1024 x 4 = 838860800 bytes; a failed read adds none
        // and is caught here.
        if (bytes != size_t(Count) * Side * Side * 4)
            KivoBench::mismatch(Bench, "libpng read fewer pixels");
    }
    // Each figure is a median of its own, so the ratio printed below is one of medians, not a
    // median of per-run ratios.
    const double o = KivoBench::median(ours), p = KivoBench::median(peer), install = KivoBench::median(perInstall);
    std::printf("%d PNGs of %d x %d, median of %d runs:\n", Count, Side, Side, Runs);
    std::printf("  Texture::load to last ready   %8.1f ms\n", o * 1e3);
    std::printf("  libpng png_read_image loop     %8.1f ms\n", p * 1e3);
    std::printf("  ratio                          %8.3f (goal <= 1.3)\n", o / p);
    std::printf("  main-thread time per install   %8.1f us (goal <= 50)\n", install * 1e6);
    std::printf(
        "  decodes on the main thread     %8lld (goal 0)\n", static_cast<long long>(loader.mainThreadDecodes()));
    KivoBench::reportRatio(Bench, "load 200 PNGs", "libpng loop", o / p, "<=", 1.3);
    KivoBench::reportRatio(Bench, "main-thread us per install", "-", install * 1e6, "<=", 50);
    KivoBench::reportRatio(Bench, "main-thread decodes", "-", double(loader.mainThreadDecodes()), "<=", 0);
    // The drive is handed to each load as a raw pointer, so it is let go only after the last run.
    drive->release();
    return 0;
}
