// Packaging and watching benchmark, medians of 5 runs, on a generated project
// of 2,000 files (1,200 component files, 300 JSON files, 400 PNG images and
// 100 text files that are not deployable) written to a temporary folder:
// - a `Full` pack of the project through the IDE drive (deployment records,
//   PNG bytes kept) with its MD5 digest, against `zip -r -0 -q` of the folder
//   followed by `md5sum` of the archive (goal: at most 1.5x); both sides must
//   hold the same deployable files first;
// - the digest of the pack against `md5sum` of the same bytes (goal: at most
//   1.1x); both must give the same digest;
// - watching 10,000 folders (every folder of a generated tree watched) until
//   the watches are in place, against `inotifywait -m -r` until it says
//   "Watches established." (goal: at most 2x); both must watch every folder;
// - printed without a goal ratio: the time from another process's write to
//   the callback on the main loop (at most 1.2 s), and one rescan of the
//   10,000 watched nodes (under 10 ms), beside its floor: the same nodes
//   examined by one fstatat each below their folder opened once, and nothing
//   else (a rescan must look at every node: a file's change does not touch
//   its folder's stamp, and a watched folder's own stamp is what it compares).

#include "bench/support/bench_report.h"
#include "bench/support/bench_timing.h"
#include "bench/support/run_program.h"
#include "core/eventloop/event_loop.h"
#include "core/eventloop/platform/runloop.h"
#include "core/image/kimage.h"
#include "ide/project/drives/drive_watcher.h"
#include "ide/project/drives/file_watcher.h"
#include "ide/project/drives/ide_drive.h"
#include "ide/project/packaging/deployment.h"

#include <atomic>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <set>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace {

namespace fs = std::filesystem;
using KivoBench::Clock;
using KivoBench::median;
using KivoBench::seconds;

const char* const Bench = "kivo_bench_packaging";

// The least a rescan of the generated tree can do: the tree's folder by its
// path, then every node by one fstatat below its folder opened once. Answers
// how many nodes it found.
size_t statFloor(const std::string& tree, int tops, int leaves)
{
    struct stat info;
    size_t found = ::stat(tree.c_str(), &info) == 0;
    const int root = ::open(tree.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
    for (int a = 0; a < tops; ++a) {
        const std::string top = "a" + std::to_string(a);
        found += ::fstatat(root, top.c_str(), &info, 0) == 0;
        const int folder = ::openat(root, top.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
        for (int b = 0; b < leaves; ++b)
            found += ::fstatat(folder, ("b" + std::to_string(b)).c_str(), &info, 0) == 0;
        ::close(folder);
    }
    ::close(root);
    return found;
}

void writeFile(const std::string& path, const std::string& bytes)
{
    fs::create_directories(fs::path(path).parent_path());
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), std::streamsize(bytes.size()));
}

std::string run(const std::string& command)
{
    return KivoBench::commandOutput(command);
}

std::string hex(const KString& digest)
{
    std::string out;
    for (int i = 0; i < digest.length(); ++i) {
        char two[3];
        std::snprintf(two, sizeof two, "%02x", static_cast<unsigned char>(digest.constData()[i]));
        out += two;
    }
    return out;
}

// The generated project; the deployable names, sorted.
std::set<std::string> generateProject(const std::string& root)
{
    std::set<std::string> deployable;
    for (int i = 0; i < 1200; ++i) {
        const std::string name = "c" + std::to_string(i / 100) + "/Item" + std::to_string(i) + ".kivo";
        std::string text = "Item {\n    id: item" + std::to_string(i) + "\n";
        for (int k = 0; k < 20; ++k)
            text += "    property int value" + std::to_string(k) + ": " + std::to_string(i * k) + "\n";
        writeFile(root + "/" + name, text + "}\n");
        deployable.insert(name);
    }
    for (int i = 0; i < 300; ++i) {
        const std::string name = "data/d" + std::to_string(i) + ".json";
        std::string text = "[";
        for (int k = 0; k < 200; ++k)
            text += (k ? "," : "") + std::to_string(i * 1000 + k);
        writeFile(root + "/" + name, text + "]\n");
        deployable.insert(name);
    }
    for (int i = 0; i < 400; ++i) {
        KImage image(64, 64, KImage::Format_ARGB32);
        image.fill(0xff000000u | uint32_t(i * 2654435761u & 0xffffffu));
        for (int y = 0; y < 64; ++y)
            image.bits()[y * 64 + (i + y) % 64] = 0xffffffffu;
        const KString png = image.encode(KImage::FileFormat_PNG);
        const std::string name = "images/i" + std::to_string(i) + ".png";
        writeFile(root + "/" + name, std::string(png.constData(), size_t(png.length())));
        deployable.insert(name);
    }
    for (int i = 0; i < 100; ++i)
        writeFile(root + "/notes/n" + std::to_string(i) + ".txt", std::string(500, 'n'));
    return deployable;
}

void spinUntil(const std::function<bool()>& done, double limitSeconds)
{
    const auto start = Clock::now();
    auto loop = Platform::RunLoop::current();
    while (!done() && seconds(start) < limitSeconds)
        loop->runFor(1'000'000);
}

struct Hits {
    std::atomic<int> count{0};
    static void hit(FS::Drive*, KString, void* data) { ++static_cast<Hits*>(data)->count; }
};

} // namespace

int main()
{
    EventLoop::initMainLoop();
    char pattern[] = "/tmp/kivo-bench-packaging-XXXXXX";
    if (!::mkdtemp(pattern))
        KivoBench::mismatch(Bench, "no temporary folder");
    const std::string base = pattern;
    const std::string project = base + "/project";
    const std::set<std::string> deployable = generateProject(project);
    KivoIDEDrive* drive = KivoIDEDrive::shared();
    const FS::Path root(drive, KString(project.c_str()));
    const unsigned fullOptions = Packaging::KeepRawFiles | Packaging::DropHalfImages | Packaging::KeepImageBytes;

    // Same files on both sides before anything is timed.
    const KString pack = Packaging::deploymentFileFromPath(root, fullOptions, {});
    std::set<std::string> packed;
    for (const KString& name : PackFile(pack).files())
        packed.insert(name.toStdString());
    const std::string zipPath = base + "/project.zip";
    if (std::system(("cd " + project + " && zip -r -0 -q " + zipPath + " .").c_str()) != 0)
        KivoBench::mismatch(Bench, "zip failed");
    std::set<std::string> zipped;
    {
        const std::string listing = run("unzip -Z1 " + zipPath);
        size_t from = 0;
        while (from < listing.size()) {
            const size_t end = listing.find('\n', from);
            const std::string name = listing.substr(from, end - from);
            if (!name.empty() && name.back() != '/' && name.find(".txt") == std::string::npos)
                zipped.insert(name);
            from = end == std::string::npos ? listing.size() : end + 1;
        }
    }
    if (packed != deployable || zipped != deployable)
        KivoBench::mismatch(Bench, "the pack and the zip hold different files");
    const std::string packPath = base + "/project.kfs";
    writeFile(packPath, std::string(pack.constData(), size_t(pack.length())));
    const std::string peerDigest = run("md5sum " + packPath).substr(0, 32);
    if (hex(pack.md5()) != peerDigest)
        KivoBench::mismatch(Bench, "the digests differ");

    std::vector<double> ours, peer, digestOurs, digestPeer;
    for (int i = 0; i < 5; ++i) {
        auto start = Clock::now();
        const KString bytes = Packaging::deploymentFileFromPath(root, fullOptions, {});
        const KString digest = bytes.md5();
        ours.push_back(seconds(start));
        if (digest.length() != 16)
            KivoBench::mismatch(Bench, "no digest");
        fs::remove(zipPath);
        start = Clock::now();
        if (std::system(("cd " + project + " && zip -r -0 -q " + zipPath + " . && md5sum " + zipPath + " >/dev/null")
                            .c_str()) != 0)
            KivoBench::mismatch(Bench, "zip failed");
        peer.push_back(seconds(start));

        start = Clock::now();
        const KString again = pack.md5();
        digestOurs.push_back(seconds(start));
        start = Clock::now();
        if (std::system(("md5sum " + packPath + " >/dev/null").c_str()) != 0)
            KivoBench::mismatch(Bench, "md5sum failed");
        digestPeer.push_back(seconds(start));
        if (again.length() != 16)
            KivoBench::mismatch(Bench, "no digest");
    }
    std::printf("full pack %.1f ms, zip -0 + md5sum %.1f ms; digest %.2f ms, md5sum %.2f ms (%d KiB)\n",
        median(ours) * 1e3, median(peer) * 1e3, median(digestOurs) * 1e3, median(digestPeer) * 1e3,
        pack.length() / 1024);
    KivoBench::reportRatio(Bench, "Full pack", "zip -r -0 and md5sum", median(ours) / median(peer), "<=", 1.5);
    KivoBench::reportRatio(Bench, "digest", "md5sum", median(digestOurs) / median(digestPeer), "<=", 1.1);

    // 10,000 folders: 100 folders of 99 folders, with their parents.
    const std::string tree = base + "/tree";
    std::vector<KString> folders;
    for (int a = 0; a < 100; ++a) {
        const std::string top = tree + "/a" + std::to_string(a);
        folders.emplace_back(top.c_str());
        for (int b = 0; b < 99; ++b) {
            const std::string leaf = top + "/b" + std::to_string(b);
            fs::create_directories(leaf);
            folders.emplace_back(leaf.c_str());
        }
    }
    std::vector<double> watchOurs, watchPeer, rescans, floors;
    size_t watches = 0;
    for (int i = 0; i < 5; ++i) {
        EventLoop loop;
        std::thread thread([&] {
            loop.bindToCurrentThread(EventLoop::RunLoop);
            KivoFileWatcher watcher(&loop);
            const auto start = Clock::now();
            watcher.watch(folders);
            watchOurs.push_back(seconds(start));
            watches = watcher.watchCount();
            const auto rescanStart = Clock::now();
            watcher.rescan();
            rescans.push_back(seconds(rescanStart));
            const auto floorStart = Clock::now();
            if (statFloor(tree, 100, 99) != folders.size() + 1)
                KivoBench::mismatch(Bench, "the stat floor did not find every folder");
            floors.push_back(seconds(floorStart));
        });
        thread.join();
        int err[2];
        if (::pipe(err) != 0)
            KivoBench::mismatch(Bench, "no pipe");
        const auto start = Clock::now();
        const pid_t child = ::fork();
        if (child == 0) {
            ::dup2(err[1], 2);
            ::close(err[0]);
            ::execlp("inotifywait", "inotifywait", "-m", "-r", tree.c_str(), nullptr);
            ::_exit(127);
        }
        ::close(err[1]);
        std::string said;
        char buffer[512];
        ssize_t n;
        while (said.find("Watches established") == std::string::npos && (n = ::read(err[0], buffer, sizeof buffer)) > 0)
            said.append(buffer, size_t(n));
        watchPeer.push_back(seconds(start));
        ::kill(child, SIGTERM);
        ::waitpid(child, nullptr, 0);
        ::close(err[0]);
        if (said.find("Watches established") == std::string::npos)
            KivoBench::mismatch(Bench, "inotifywait did not establish its watches: " + said);
    }
    // Ours watches every folder and the tree's root.
    if (watches < folders.size())
        KivoBench::mismatch(Bench, "not every folder was watched: " + std::to_string(watches));
    std::printf("watching %zu folders %.1f ms, inotifywait -m -r %.1f ms; rescan of %zu nodes %.2f ms\n",
        folders.size(), median(watchOurs) * 1e3, median(watchPeer) * 1e3, folders.size(), median(rescans) * 1e3);
    KivoBench::reportRatio(
        Bench, "watch 10000 folders", "inotifywait -m -r", median(watchOurs) / median(watchPeer), "<=", 2.0);
    KivoBench::reportRatio(Bench, "rescan 10000 nodes ms", "-", median(rescans) * 1e3, "<", 10);
    std::printf("one fstatat per node, nothing else: %.2f ms (the rescan takes %.2fx that)\n", median(floors) * 1e3,
        median(rescans) / median(floors));

    // Another process writes; the callback runs on the main loop.
    std::vector<double> latencies;
    const std::string file = base + "/latency/App.kivo";
    writeFile(file, "Item { }");
    Hits hits;
    drive->addWatcher(KString(file.c_str()), FS::Watcher{EventLoop::mainLoop(), &Hits::hit, &hits});
    drive->watcher()->runOnThread([](KivoFileWatcher*) {});
    for (int i = 0; i < 5; ++i) {
        // Apart by more than the batch latency: each write is the first after a quiet period.
        spinUntil([] { return false; }, 1.2);
        const int before = hits.count;
        const auto start = Clock::now();
        if (std::system(("sh -c 'printf x >> " + file + "'").c_str()) != 0)
            KivoBench::mismatch(Bench, "the write failed");
        spinUntil([&] { return hits.count > before; }, 5);
        if (hits.count == before)
            KivoBench::mismatch(Bench, "the write was not reported");
        latencies.push_back(seconds(start));
    }
    std::printf("write to callback %.1f ms\n", median(latencies) * 1e3);
    KivoBench::reportRatio(Bench, "write to callback ms", "-", median(latencies) * 1e3, "<=", 1200);
    fs::remove_all(base);
    return 0;
}
