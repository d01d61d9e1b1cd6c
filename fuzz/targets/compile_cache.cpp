// The module cache on the compile path (`kivo -compile`): a project of two
// component files compiled once through the cache, then one of its stored
// parts replaced by fuzz bytes (the manifest of the questions the compile
// asked, or the cached module after its build and key), or a component file
// edited to the fuzz bytes under the kept cache. The project folder holds a
// FIFO, which a manifest may name. Property: the answer is the module a
// compile without any cache makes (both fail, or the same bytes past the
// compile serial), and nothing blocks.
//
// Input: byte 0 the form (0 the manifest as it is, 1 the module, 2 an edit
// of the main file, 3 an edit of the file it uses, 4 a manifest written from
// lines "<query><flags> <path>" with each '@' the project folder and the
// lengths filled in, so that it names the project's own files), then the
// bytes.

#include "compiler/cache/binary_cache.h"
#include "compiler/cache/compile_inputs.h"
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
#include <string>

using KivoFuzz::check;

namespace {

const char* const Main = "Item {\n    Card { width: 4 }\n}\n";
const char* const Card = "Item {\n    property Int count: 2\n    height: count * 3\n}\n";

std::filesystem::path project;
KString mainPath;
std::string manifestFile, moduleFile;
// The stored parts of the first compile, and a compile without a cache.
std::string storedManifest, storedModule, coldBody;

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
    check(
        !coldBody.empty() && !storedManifest.empty() && storedModule.size() > 72, "the project compiles and is cached");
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
    std::string expected = coldBody;
    switch (data[0] % 5) {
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
        break;
    default:
        writeText((project / (data[0] % 5 == 2 ? "App.kivo" : "Card.kivo")).string(), bytes);
        expected = body(compileWith(false));
        break;
    }
    check(body(compileWith(true)) == expected, "the cache answers what a compile without it gives");
    return 0;
}
