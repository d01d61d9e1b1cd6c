// The module cache on the compile path (`kivo -compile`): a project of two
// component files compiled once through the cache, then one of its stored
// parts replaced by fuzz bytes (the manifest of the questions the compile
// asked, or the cached module after its build and key), or a component file
// edited to the fuzz bytes under the kept cache. The project folder holds a
// FIFO, which a manifest may name. Property: the answer is the module a
// compile without any cache makes (both fail, or the same bytes past the
// compile serial), or the payload of a stored module made sound again (its
// header digest its payload's), and nothing blocks. The module is also
// stored once as an edit stores it, a patch over a base file, whose reads
// (the load's and the warm compile's) are given fuzz bytes as the patch or
// the base: they answer the stored module or nothing.
//
// Input: byte 0 the form (0 the manifest as it is, 1 the module, 2 an edit
// of the main file, 3 an edit of the file it uses, 4 a manifest written from
// lines "<query><flags> <path>" with each '@' the project folder and the
// lengths filled in, so that it names the project's own files, 5 the
// stored patch's blocks: their count, indices and bytes, with the check
// filled in, 6 the base's payload under the stored patch), then the bytes.

#include "compiler/cache/binary_cache.h"
#include "compiler/cache/compile_inputs.h"
#include "compiler/cache/stored_digest.h"
#include "compiler/components/compiler.h"
#include "ide/project/drives/ide_drive.h"
#include "support/fuzz_support.h"
#include "support/project_fuzz.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <utility>
#include <vector>

using KivoFuzz::check;

namespace {

const char* const Main = "Item {\n    Card { width: 4 }\n}\n";
const char* const Card = "Item {\n    property Int count: 2\n    height: count * 3\n}\n";

std::filesystem::path project;
KString mainPath;
std::string manifestFile, moduleFile, noteFile, baseFile;
// The stored parts of the first compile, and a compile without a cache.
std::string storedManifest, storedModule, coldBody;
// The same module stored as an edit stores it: the patch, its base, the
// digest note.
std::string storedPatch, storedBase, storedNote;

std::string readText(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void writeText(const std::string& path, const std::string& text)
{
    std::ofstream(path, std::ios::binary | std::ios::trunc) << text;
}

// Module bytes past the first word, the serial each compile numbers anew.
std::string body(const KString& module)
{
    if (module.length() < 4)
        return std::string();
    return std::string(module.constData() + 4, size_t(module.length() - 4));
}

KString compileWith(bool cache)
{
    FS::Drive* drive = KivoIDEDrive::shared();
    drive->retain();
    auto compile = [](const FS::Path& path) {
        Helium::Compiler compiler;
        return compiler.compile(path);
    };
    const KString module = cache ? Helium::compileThroughModuleCache(FS::Path(drive, mainPath), "fuzz", compile)
                                 : compile(FS::Path(drive, mainPath));
    drive->release();
    return module;
}

// Lines "<query><flags> <path>" as a manifest, each '@' the project folder.
std::string manifestFromLines(const std::string& lines)
{
    std::string out = "kivo-compile-inputs 1\n";
    size_t at = 0;
    while (at < lines.size()) {
        size_t end = lines.find('\n', at);
        if (end == std::string::npos)
            end = lines.size();
        const std::string line = lines.substr(at, end - at);
        at = end + 1;
        const size_t space = line.find(' ');
        if (space == std::string::npos)
            continue;
        std::string path;
        for (char c : line.substr(space + 1))
            path += c == '@' ? project.string() : std::string(1, c);
        out += line.substr(0, space) + " " + std::to_string(path.size()) + " " + path + "\n";
    }
    return out;
}

void writeProject()
{
    std::error_code ignored;
    std::filesystem::remove_all(project, ignored);
    std::filesystem::create_directories(project, ignored);
    writeText((project / "App.kivo").string(), Main);
    writeText((project / "Card.kivo").string(), Card);
    (void)::mkfifo((project / "pipe").c_str(), 0600);
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    KivoFuzz::quiet();
    (void)KivoFuzz::quietRunner();
    KivoTest::prepareRunTime();
    const std::filesystem::path base =
        std::filesystem::temp_directory_path() / ("kivo-fuzz-cache-" + std::to_string(::getpid()));
    project = base / "project";
    setenv("XDG_CACHE_HOME", (base / "cache").c_str(), 1);
    mainPath = KString::fromUtf8((project / "App.kivo").string());
    const KString nameKey = Helium::moduleCacheNameKey(mainPath);
    manifestFile = Helium::binaryCacheSideFile(nameKey, KString(".inputs")).toUtf8().toStdString();
    moduleFile = Helium::binaryCachePath(nameKey).toUtf8().toStdString();
    writeProject();
    coldBody = body(compileWith(false));
    (void)compileWith(true);
    storedManifest = readText(manifestFile);
    storedModule = readText(moduleFile);
    check(!coldBody.empty() && !storedManifest.empty() && storedModule.size() > 104,
        "the project compiles and is cached");
    // A link over the payload read that writes one page with its own bytes:
    // the store writes a patch of the same module over the file read.
    std::optional<KStringBytes> read = Helium::binaryCachePayloadOf(nameKey, storedModule.substr(72, 32));
    check(read.has_value(), "the stored module is read back");
    KStringBytes image = std::move(*read);
    const size_t at = image.size() / 2;
    volatile char* const written = image.data() + at;
    *written = *written;
    const std::vector<std::pair<uint64_t, uint64_t>> account = {{at, 1}};
    const KString module = Helium::binaryCacheModuleOf(nameKey, std::move(image), &account);
    check(Helium::storeBinaryCache(nameKey, KString::fromLatin1(storedModule.substr(40, 32)), module),
        "the module is stored again");
    storedPatch = readText(moduleFile);
    noteFile = Helium::binaryCacheSideFile(nameKey, KString(".digests")).toUtf8().toStdString();
    baseFile = Helium::binaryCacheSideFile(nameKey, KString::fromLatin1("." + storedModule.substr(72, 32) + ".base"))
                   .toUtf8()
                   .toStdString();
    storedBase = readText(baseFile);
    storedNote = readText(noteFile);
    check(storedPatch.size() > 124 && storedPatch.compare(104, 17, "kivo-module-patch") == 0 &&
            storedBase == storedModule,
        "the module is stored as a patch over the file read");
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 1 || size > 16 * 1024)
        return 0;
    const std::string bytes(reinterpret_cast<const char*>(data) + 1, size - 1);
    writeProject();
    writeText(manifestFile, storedManifest);
    writeText(moduleFile, storedModule);
    writeText(baseFile, storedBase);
    std::string expected = coldBody;
    const int form = data[0] % 7;
    switch (form) {
    case 0:
        writeText(manifestFile, bytes);
        break;
    case 4:
        writeText(manifestFile, manifestFromLines(bytes));
        break;
    case 1:
        // This build's identifier and the content key stay, so that the
        // digest and payload are read.
        writeText(moduleFile, storedModule.substr(0, 72) + bytes);
        // Bytes that begin with their payload's header digest make a sound
        // file of some module: the cache takes it (its digest finds damage,
        // not where a file came from), so the answer is that payload.
        if (bytes.size() >= 32 &&
            bytes.compare(0, 32,
                Helium::binaryCacheHeaderDigest(
                    Helium::moduleCacheNameKey(mainPath), std::string_view(bytes).substr(32))) == 0)
            expected = body(KString(bytes.data() + 32, static_cast<int>(bytes.size() - 32)));
        break;
    case 5: {
        // The stored patch's mark, base and lengths, then the bytes as its
        // block count, indices and blocks, then their check.
        const std::string patch = storedPatch.substr(104, 20 + 32 + 16) + bytes;
        const Helium::SegmentDigest digest = Helium::storedSegmentDigestOf(patch);
        writeText(moduleFile,
            storedPatch.substr(0, 104) + patch +
                std::string(reinterpret_cast<const char*>(digest.data()), digest.size()));
        break;
    }
    case 6:
        writeText(moduleFile, storedPatch);
        writeText(baseFile, storedBase.substr(0, 104) + bytes);
        break;
    default:
        writeText((project / (form == 2 ? "App.kivo" : "Card.kivo")).string(), bytes);
        expected = body(compileWith(false));
        break;
    }
    if (form >= 5) {
        // The warm compile's read: the stored module's payload or nothing.
        writeText(noteFile, storedNote);
        const std::optional<KStringBytes> read =
            Helium::binaryCachePayloadOf(Helium::moduleCacheNameKey(mainPath), storedPatch.substr(72, 32));
        check(!read || read->view() == std::string_view(storedModule).substr(104), "a read answers the stored module");
    }
    check(body(compileWith(true)) == expected, "the cache answers what a compile without it gives");
    return 0;
}
