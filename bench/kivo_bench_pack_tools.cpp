// Pack and image tools benchmark: the kivo executable run as a process, as a
// user runs it, median of 5 runs (21 for the version).
// - Listing and extracting a pack of the 2,000 files of a generated project
//   (component files and their states companions in 20 folders) against
//   `unzip -l` and `unzip -o -q` of `zip -0 -r` of the same files (goal: at
//   most 1.5x). Both listings must name the same files and both extractions
//   give the same bytes before anything is timed.
// - `kivo -imgscale` of a 4096x4096 PNG by 0.5 against ImageMagick's
//   `convert -resize 50%` (goal: at most 1x); both must write 2048x2048.
// - `kivo -version`, printed in milliseconds (goal: at most 10 ms).

#include "bench/support/bench_report.h"
#include "bench/support/bench_timing.h"
#include "bench/support/generated_project.h"
#include "bench/support/run_program.h"
#include "core/fs/pack_file.h"
#include "core/image/kimage.h"

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace {

constexpr const char* Bench = "kivo_bench_pack_tools";
namespace fs = std::filesystem;

int run(const std::vector<std::string>& words, const std::string& cwd = ".", const std::string& output = "/dev/null")
{
    return KivoBench::runProgram(words, cwd, output);
}

double timeRun(const std::vector<std::string>& words, const std::string& cwd = ".")
{
    const auto start = KivoBench::Clock::now();
    if (run(words, cwd) != 0)
        KivoBench::mismatch(Bench, "a run failed: " + words[0] + " " + words[1]);
    return KivoBench::seconds(start);
}

double medianOf(int runs, const std::vector<std::string>& words, const std::string& cwd = ".")
{
    std::vector<double> times;
    for (int i = 0; i < runs; ++i)
        times.push_back(timeRun(words, cwd));
    return KivoBench::median(times);
}

std::string readFile(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// name -> bytes of every file below a folder.
std::map<std::string, std::string> tree(const fs::path& root)
{
    std::map<std::string, std::string> files;
    for (const auto& entry : fs::recursive_directory_iterator(root)) {
        if (entry.is_regular_file())
            files[entry.path().lexically_relative(root).generic_string()] = readFile(entry.path());
    }
    return files;
}

} // namespace

int main()
{
    const std::string kivo = KIVO_EXECUTABLE;
    const fs::path work = fs::temp_directory_path() / ("kivo-bench-pack-" + std::to_string(::getpid()));
    const fs::path project = work / "project";
    fs::create_directories(project);

    // The generated project: 1,000 component files with their states
    // companions, 50 to a folder.
    PackFile pack;
    for (int i = 0; i < 1000; ++i) {
        const std::string folder = "folder" + std::to_string(i / 50);
        const std::string name = "Component" + std::to_string(i);
        const BenchProject::ComponentFile file = BenchProject::componentFile(name, 8, 4);
        fs::create_directories(project / folder);
        for (const auto& [path, text] : {std::pair{folder + "/" + name + ".kivo", file.kivo},
                 std::pair{folder + "/" + name + ".states.kivo", file.states}}) {
            std::ofstream(project / path, std::ios::binary) << text;
            pack.appendData(KString::fromUtf8(path), KString(text.data(), int(text.size())), PackFile::Plain);
        }
    }
    pack.appendExportHash();
    const std::string packPath = (work / "project.kfs").string();
    std::ofstream(packPath, std::ios::binary).write(pack.image().constData(), pack.image().length());
    const std::string zipPath = (work / "project.zip").string();
    if (run({"/usr/bin/zip", "-0", "-r", "-q", zipPath, "."}, project.string()) != 0)
        KivoBench::mismatch(Bench, "zip failed");

    // The same names in both listings, the same bytes in both extractions.
    run({kivo, "-listpack", packPath}, ".", (work / "kivo.txt").string());
    run({"/usr/bin/unzip", "-Z1", zipPath}, ".", (work / "unzip.txt").string());
    std::set<std::string> ours;
    std::set<std::string> theirs;
    {
        std::istringstream lines(readFile(work / "kivo.txt"));
        for (std::string line; std::getline(lines, line);) {
            const std::string name = line.substr(19);
            if (name != "__kivo_exportHash")
                ours.insert(name);
        }
        std::istringstream zipLines(readFile(work / "unzip.txt"));
        for (std::string line; std::getline(zipLines, line);) {
            if (!line.empty() && line.back() != '/')
                theirs.insert(line);
        }
    }
    if (ours != theirs || ours.size() != 2000)
        KivoBench::mismatch(Bench, "the listings name different files");
    const fs::path oursOut = work / "ours";
    const fs::path theirsOut = work / "theirs";
    fs::create_directories(theirsOut);
    run({kivo, "-extractpack", packPath, oursOut.string()});
    run({"/usr/bin/unzip", "-o", "-q", zipPath, "-d", theirsOut.string()});
    std::map<std::string, std::string> extracted = tree(oursOut);
    extracted.erase("__kivo_exportHash");
    if (extracted != tree(theirsOut) || extracted != tree(project))
        KivoBench::mismatch(Bench, "the extractions differ");

    const double listOurs = medianOf(5, {kivo, "-listpack", packPath});
    const double listTheirs = medianOf(5, {"/usr/bin/unzip", "-l", zipPath});
    const double extractOurs = medianOf(5, {kivo, "-extractpack", packPath, oursOut.string()});
    const double extractTheirs = medianOf(5, {"/usr/bin/unzip", "-o", "-q", zipPath, "-d", theirsOut.string()});
    std::printf("list: kivo %.2f ms, unzip -l %.2f ms; extract: kivo %.2f ms, unzip -o -q %.2f ms\n", listOurs * 1e3,
        listTheirs * 1e3, extractOurs * 1e3, extractTheirs * 1e3);
    KivoBench::reportRatio(Bench, "list_2000_records", "unzip -l", listOurs / listTheirs, "<=", 1.5);
    KivoBench::reportRatio(Bench, "extract_2000_records", "unzip -o -q", extractOurs / extractTheirs, "<=", 1.5);

    // A 4096 x 4096 photograph-like image: smooth gradients with noise.
    KImage big(4096, 4096, KImage::Format_RGB32);
    uint32_t* pixels = big.bits();
    uint32_t seed = 12345;
    for (int y = 0; y < 4096; ++y) {
        for (int x = 0; x < 4096; ++x) {
            seed = seed * 1664525u + 1013904223u;
            const uint32_t noise = (seed >> 24) & 15;
            const uint32_t r = (x / 16 + noise) & 0xFF, g = (y / 16 + noise) & 0xFF, b = ((x + y) / 32) & 0xFF;
            pixels[size_t(y) * 4096 + size_t(x)] = r | g << 8 | b << 16 | 0xFF000000u;
        }
    }
    const std::string bigPath = (work / "big.png").string();
    big.save(KString::fromUtf8(bigPath));
    const std::string oursPng = (work / "half-kivo.png").string();
    const std::string theirsPng = (work / "half-convert.png").string();
    const std::vector<std::string> scaleOurs = {kivo, "-imgscale", oursPng, bigPath, "0.5x"};
    const std::vector<std::string> scaleTheirs = {"/usr/bin/convert", bigPath, "-resize", "50%", theirsPng};
    run(scaleOurs);
    run(scaleTheirs);
    const std::string a = readFile(oursPng);
    const std::string b = readFile(theirsPng);
    const KSizei sizeOurs = KImage::imageSize(a.data(), a.size());
    const KSizei sizeTheirs = KImage::imageSize(b.data(), b.size());
    if (sizeOurs.width != 2048 || sizeOurs.height != 2048 || sizeTheirs.width != 2048 || sizeTheirs.height != 2048)
        KivoBench::mismatch(Bench, "the scaled images are not both 2048x2048");
    const double scaleOursTime = medianOf(5, scaleOurs);
    const double scaleTheirsTime = medianOf(5, scaleTheirs);
    std::printf("imgscale: kivo %.1f ms, convert %.1f ms\n", scaleOursTime * 1e3, scaleTheirsTime * 1e3);
    KivoBench::reportRatio(
        Bench, "imgscale_4096_by_half", "convert -resize 50%", scaleOursTime / scaleTheirsTime, "<=", 1);

    const double version = medianOf(21, {kivo, "-version"});
    std::printf("kivo -version: %.2f ms\n", version * 1e3);
    KivoBench::reportRatio(Bench, "version_ms", "-", version * 1e3, "<=", 10);

    fs::remove_all(work);
    return 0;
}
