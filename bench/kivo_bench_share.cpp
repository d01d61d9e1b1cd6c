// Shares from the core tests' loopback service. A 64 MiB blob downloaded,
// checked against its MD5 and mounted as a drive by KShareDownloader,
// against a bare libcurl easy handle fetching the same blob into memory and
// taking its KString::md5Hex (the same work without our layer); goal: at
// most 1.15 times. A streamed share of the same blob fetches its
// description, its table of contents and the one range that holds the root
// files: the bytes beyond that range are printed (goal: at most 1 KiB).
// Then 10,000 watched properties (100 rows of 100) each written 100 times
// in a turn: the microscope's write hook and its flush of the change
// reports, against the floor of the same work, a hash set of the written
// cells and the same report bytes built with KCPacket (goal: at most 2
// times). Before timing, both sides must give the same bytes.

#include "bench/support/bench_report.h"
#include "compiler/components/compiler.h"
#include "core/eventloop/event_loop.h"
#include "core/eventloop/platform/runloop.h"
#include "core/fs/memory_drive.h"
#include "core/fs/pack_file.h"
#include "core/log/kc_packet.h"
#include "core/log/kc_packet_stream.h"
#include "core/share/share_downloader.h"
#include "core/share/share_id.h"
#include "link/inspector/microscope.h"
#include "runtime/canvas/canvas.h"
#include "support/http_test_server.h"
#include "vm/debug/debug_data.h"
#include "vm/handles/handle_ops.h"
#include "vm/object/context.h"
#include "vm/object/context_record.h"
#include "vm/object/kivo_module.h"
#include "vm/object/meta_object.h"

#include <benchmark/benchmark.h>
#include <curl/curl.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <unordered_set>
#include <vector>

namespace {

// The same 64 characters go to the downloader and into the paths that answer() compares, so both
// sides have to use this one constant.
const std::string Id(64, 's');
// 64 << 20 is 67,108,864 bytes. The size is cast to int wherever the bytes go into a KString, so
// it has to stay below 2 GiB.
constexpr size_t BlobFileBytes = size_t(64) << 20;
constexpr char Bench[] = "kivo_bench_share";

std::string text(const KString& bytes)
{
    // A std::string must not be built from a null pointer, so null data becomes "". Passing the
    // length explicitly keeps zero bytes inside a pack image; a plain C string would end at the
    // first one.
    return std::string(bytes.constData() ? bytes.constData() : "", size_t(bytes.length()));
}

// The share: a 64 MiB file of mixed bytes beside the root component and the
// project record, as one pack image.
struct Share {
    std::string blob, md5, info, toc;
    // Body bytes of the successful answers since the last reset. It is atomic so that the server's
    // handler can add to it while another thread resets or reads it.
    std::atomic<int64_t> served{0};
    int64_t rangeBytes = 0;

    Share()
    {
        std::string big(BlobFileBytes, '\0');
        // A xorshift generator with a fixed seed, so the blob and its MD5 are the same in each
        // run. The seed must not be zero: shifts and xors of zero give zero, and the file would be
        // all zero bytes.
        uint32_t state = 2463534242u;
        for (char& c : big) {
            state ^= state << 13;
            state ^= state >> 17;
            state ^= state << 5;
            c = char(state);
        }
        PackFile pack;
        // downloadOnce() compares the streamed root file with these exact bytes, so a change to
        // the text here has to be made there as well.
        pack.appendData(KString("App.kivo"), KString("Rectangle { color: #00FF00 }\n"), PackFile::Plain);
        pack.appendData(KString("project.kivometa"), KString("{}"), PackFile::Plain);
        pack.appendData(KString("media/big.bin"), KString(big.data(), int(big.size())), PackFile::Plain);
        blob = text(pack.image());
        // Taken over the whole pack image, not over media/big.bin alone, because the image is what
        // the blob path serves and what the curl side hashes.
        md5 = text(pack.image().md5Hex());
        toc = text(pack.tableOfContents());
        info = "{\"size\": " + std::to_string(blob.size()) + ", \"md5\": \"" + md5 + "\", \"share_name\": \"Bench\"}";
    }

    // Matches the request target against the description, the blob, its table of contents and a
    // range of it, in that order. The table of contents has to be tested before the range: "/toc"
    // also begins with blobPath + "/", and std::stoul would throw on "toc".
    KivoTest::HttpTestReply answer(const KivoTest::HttpTestRequest& request)
    {
        const std::string blobPath = "/api/share/blob/" + md5 + "/" + Id;
        std::string body;
        int status = 200;
        if (request.target == "/share/" + Id + "?query=info") {
            body = info;
        } else if (request.target == blobPath) {
            body = blob;
        } else if (request.target == blobPath + "/toc") {
            body = toc;
        } else if (request.target.rfind(blobPath + "/", 0) == 0) {
            // The rest of the target is offset, slash, length: "4096/200" gives offset 4096 and
            // length 200, so the body is bytes 4096 to 4295 of the blob.
            const std::string rest = request.target.substr(blobPath.size() + 1);
            const size_t slash = rest.find('/');
            const size_t offset = std::stoul(rest.substr(0, slash)), length = std::stoul(rest.substr(slash + 1));
            // substr() would quietly shorten a range that runs past the end, so such a request is
            // answered with 416 instead of too few bytes.
            if (offset + length > blob.size())
                return KivoTest::HttpTestReply::make(416, "");
            body = blob.substr(offset, length);
            status = 206;
        } else {
            return KivoTest::HttpTestReply::make(404, "no such thing");
        }
        // The 404 and 416 answers have returned by now, so they add nothing. Headers are not
        // counted either, just the bodies.
        served += int64_t(body.size());
        return KivoTest::HttpTestReply::make(status, body, "application/octet-stream");
    }
};

Share& share()
{
    // Built on the first call and then shared, so the 64 MiB are generated and hashed once, not in
    // each benchmark run.
    static Share s;
    return s;
}

KivoTest::HttpTestServer& server()
{
    static KivoTest::HttpTestServer s([](const KivoTest::HttpTestRequest& request) { return share().answer(request); });
    return s;
}

// One download through KShareDownloader, run on the main loop to its end;
// the drive's size of the big file, or -1.
int64_t downloadOnce(KShareDownloader::Mode mode, bool* streamedOk = nullptr, std::string* image = nullptr)
{
    KShareDownloader downloader(KString(Id.c_str()), mode);
    bool done = false;
    auto loop = Platform::RunLoop::current();
    // The callback sets the flag and also stops the loop. The flag tells a finished download from
    // a runFor() slice that merely ran out, and stop() ends the slice early so that its remainder
    // is not added to the measured time.
    downloader.finishedCallback = [&](KShareDownloader*) {
        done = true;
        loop->stop();
    };
    // A download that never calls back ends at this deadline with -1 and does not hang the
    // benchmark.
    const int64_t deadline = Platform::runLoopNow() + 60000000000LL;
    while (!done && Platform::runLoopNow() < deadline)
        loop->runFor(100000000);
    // Being called back is not enough: a downloader that finished without a drive gives the same
    // -1 as one that ran out of time.
    if (!done || !downloader.drive())
        return -1;
    // Copying the image costs another 64 MiB, so it happens just for a caller that asks. The timed
    // runs pass no pointer.
    if (image)
        *image = text(downloader.data());
    if (streamedOk)
        *streamedOk = downloader.drive()->rawFile(KString("App.kivo")) == KString("Rectangle { color: #00FF00 }\n");
    // A streamed run is judged by streamedOk and by the server's request log, so it returns before
    // the big file is looked up.
    if (mode == KShareDownloader::Streaming)
        return 0;
    // The mounted file's size through a view of the pack: a raw read would
    // copy the 64 MiB, which is no part of downloading and mounting.
    return downloader.drive()->file(KString("media/big.bin")).entry(0).length();
}

// libcurl hands over the body in pieces, so they are appended. The return value must be the number
// of bytes taken; a different number makes libcurl abort the transfer with a write error.
size_t keep(char* data, size_t size, size_t count, void* user)
{
    static_cast<std::string*>(user)->append(data, size * count);
    return size * count;
}

// The blob through a bare easy handle into memory, and its MD5.
std::string curlBlobMd5(CURL* easy, std::string& body)
{
    // Without this, keep() would append a second blob behind the first and the MD5 would be that
    // of both.
    body.clear();
    // A failed transfer gives an empty string, which never equals an MD5. An HTTP error status
    // still counts as CURLE_OK here, but then the hash is that of the error body and differs as
    // well.
    if (curl_easy_perform(easy) != CURLE_OK)
        return std::string();
    return text(KString(body.data(), int(body.size())).md5Hex());
}

// The caller owns the handle and ends it with curl_easy_cleanup(). The handle holds just the
// pointer to body, so the string has to outlive the transfers.
CURL* blobHandle(std::string* body)
{
    static const std::string url = server().url("/api/share/blob/" + share().md5 + "/" + Id);
    CURL* easy = curl_easy_init();
    curl_easy_setopt(easy, CURLOPT_URL, url.c_str());
    // Keeps libcurl from using signals, which do not go well with other threads in the process.
    curl_easy_setopt(easy, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(easy, CURLOPT_WRITEFUNCTION, &keep);
    curl_easy_setopt(easy, CURLOPT_WRITEDATA, body);
    return easy;
}

void BM_Blob_Kivo(benchmark::State& state)
{
    for (auto _ : state) {
        // The downloader is created inside downloadOnce(), so its construction and the mounting
        // are timed with the transfer. The result is the mounted file's size, and -1 on failure
        // fails the same test.
        if (downloadOnce(KShareDownloader::WholeBlob) != int64_t(BlobFileBytes)) {
            state.SkipWithError("the download failed");
            return;
        }
    }
    // Counts the whole pack image, which is a little larger than BlobFileBytes because it also
    // holds the two small files.
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(share().blob.size()));
}

void BM_Blob_Curl(benchmark::State& state)
{
    std::string body;
    CURL* easy = blobHandle(&body);
    for (auto _ : state) {
        if (curlBlobMd5(easy, body) != share().md5) {
            state.SkipWithError("curl failed");
            // Leaves the loop with break, not return, so that the handle is still cleaned up
            // below.
            break;
        }
    }
    curl_easy_cleanup(easy);
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(share().blob.size()));
}

// Both sides give the blob's bytes: the downloader's drive holds the big
// file whole, the peer's body has the description's MD5.
void checkSameBytes()
{
    std::string image;
    const int64_t ours = downloadOnce(KShareDownloader::WholeBlob, nullptr, &image);
    std::string body;
    CURL* easy = blobHandle(&body);
    const std::string peerMd5 = curlBlobMd5(easy, body);
    curl_easy_cleanup(easy);
    // The mounted size alone would not show a wrong byte, so the downloader's image and curl's
    // body are also compared with the served blob in full.
    if (ours != int64_t(BlobFileBytes) || image != share().blob || peerMd5 != share().md5 || body != share().blob)
        KivoBench::mismatch(Bench, "big file " + std::to_string(ours) + " bytes, peer md5 " + peerMd5);
}

// The bytes a streamed share fetches beyond its one range.
int64_t streamedExtraBytes()
{
    // The server's log still holds the requests of earlier downloads. Remembering its length
    // limits the search below to those of this one.
    const size_t before = server().requests().size();
    // Has to be reset right before the download, or the bytes of the earlier whole blobs would
    // count as extra.
    share().served = 0;
    bool ok = false;
    downloadOnce(KShareDownloader::Streaming, &ok);
    int64_t range = -1;
    const std::vector<KivoTest::HttpTestRequest> requests = server().requests();
    for (size_t i = before; i < requests.size(); ++i) {
        const std::string& target = requests[i].target;
        // Splits off the last two path parts. For a target ending in "/4096/200" they are "4096"
        // and "200", and an all-digit first part marks a range. The blob's own path ends in the
        // MD5 and the id, and the MD5 has letters among its digits; "/toc" is excluded by name.
        const size_t last = target.rfind('/');
        const size_t previous = last == std::string::npos ? std::string::npos : target.rfind('/', last - 1);
        if (target.find("/api/share/blob/") == 0 && target.substr(last) != "/toc" && previous != std::string::npos &&
            target.substr(previous + 1, last - previous - 1).find_first_not_of("0123456789") == std::string::npos &&
            target.find(Id + "/") != std::string::npos)
            range = int64_t(std::stoull(target.substr(last + 1)));
    }
    // ok stays false if the download failed or the root file's bytes were wrong; range stays -1 if
    // no range request was found.
    if (!ok || range < 0)
        KivoBench::mismatch(Bench, "the streamed share did not open its root file from one range");
    // If there were several ranges, the last one is subtracted and the others count as extra. With
    // a description of 150 bytes, a table of 300 and a range of 200, 650 - 200 gives 450.
    return share().served - range;
}

// --- watched writes ---

constexpr int Rows = 100;
constexpr int PropertiesPerRow = 100;
// With 100 rows of 100 properties, a turn makes 100 x 10,000 = 1,000,000 calls of the write hook,
// while floorTurn() builds 10,000 reports.
constexpr int WritesPerTurn = 100;

// A global because the creation observer is a plain function with no place for an object. The
// microscope's host returns this same list by reference.
std::vector<Context*> g_tracked;
void track(Context* context)
{
    g_tracked.push_back(context);
}

// A program of rows of declared values, every row watched; the cells the
// watches read, with what their reports carry.
struct WatchedRows {
    // The handle is what the write hook is told; the other fields are what a report about that
    // cell carries, kept so that floorTurn() can build the same bytes.
    struct Cell {
        void* handle = nullptr;
        int32_t compound = 0;
        int32_t index = 0;
        int32_t status = 0;
        DebuggerVariant value;
    };
    Canvas canvas;
    int64_t sentBytes = 0;
    std::unique_ptr<Microscope> microscope;
    std::shared_ptr<Helium::Debug::Data> data;
    KivoModule* module = nullptr;
    Context* root = nullptr;
    std::vector<Cell> cells;

    WatchedRows()
    {
        // Writes the program as text: a loop of 100 rows, and in each row the properties p0: 0,
        // p1: 1 and so on to p99: 99. The lookup by name further down relies on these names.
        std::string source = "Item as root {\n    Item {\n        for (var r in 0..<" + std::to_string(Rows) +
            ") {\n            Item {\n";
        for (int i = 0; i < PropertiesPerRow; ++i)
            source += "                property Int p" + std::to_string(i) + ": " + std::to_string(i) + "\n";
        source += "            }\n        }\n    }\n}\n";
        PackFile pack;
        pack.appendData(KString("App.kivo"), KString(source.data(), int(source.size())), PackFile::Plain);
        auto* drive = new MemoryDrive(pack.image());
        data = std::make_shared<Helium::Debug::Data>(KString("bench:1"));
        Helium::Compiler compiler;
        const KString image = compiler.compile(FS::Path(drive, KString("App.kivo")), data.get());
        // An empty image is turned into an error result, so a failed compilation and a failed
        // module creation both end in the one check of made.ok().
        KResult<KivoModule*> made = image.isEmpty()
            ? KResult<KivoModule*>(KError(KErrorCode::InvalidArgument, KString("no image")))
            : KivoModule::tryCreate(image, drive, {}, data);
        // Gives up this constructor's own reference, after the last use of the drive here.
        drive->release();
        if (!made.ok())
            KivoBench::mismatch(Bench, "the rows program did not compile");
        module = made.value();
        // The observer goes in before the root context is created and comes out after
        // flushPolish(), so contexts that are created during the polish land in g_tracked too.
        Context::setCreationObserver(&track);
        const CompiledContextRecord record = module->rootRecord();
        KResult<Context*> context = Context::tryCreate(module, &record);
        if (!context.ok())
            KivoBench::mismatch(Bench, "the rows program did not start");
        root = context.value();
        Object::flushPolish();
        Context::setCreationObserver(nullptr);
        // The host counts the payload bytes and sends them nowhere, so a turn measures the making
        // of the reports without a connection. The callback holds this, so the object must not be
        // moved; watchedRows() keeps it in a static.
        microscope = std::make_unique<Microscope>(nullptr,
            Microscope::Host{[this](const KCPacket& packet) { sentBytes += packet.payload().length(); },
                []() -> const std::vector<Context*>& { return g_tracked; }});
        microscope->programChanged(root, data);
        KCPacket request(49);
        std::vector<Object*> rows;
        for (Context* row : g_tracked) {
            // Leaves out the root's own context, contexts without a root object and those the
            // program's debug data does not own. What remains are the rows to watch.
            if (row != root && row->rootObject() && data->ownsInstance(row))
                rows.push_back(row->rootObject());
        }
        // The number of rows is written ahead of the entries, so it has to match the loop that
        // follows.
        request << int32_t(1) << KString("bench:1") << int32_t(rows.size());
        for (Object* row : rows) {
            const Microscope::ObjectReference reference = microscope->objectReference(row);
            request << reference << reference.compoundId << int32_t(1);
        }
        // The watches have to exist before the cells are collected, because monitorUses() decides
        // below which cells are kept.
        microscope->handlePacket(request);
        for (Object* row : rows) {
            const int32_t compound = microscope->objectReference(row).compoundId;
            for (int i = 0; i < PropertiesPerRow; ++i) {
                const std::string name = "p" + std::to_string(i);
                const MetaObject::PropertyData* property =
                    row->metaObject()->findProperty(KString(name.data(), int(name.size())));
                if (!property)
                    continue;
                const MemberReference member{property->offset, property->handleOps, 0};
                // The same property is asked twice: first for the address that names its cell to
                // the hook, then for the value a report shows. The value can be kept, since turn()
                // calls the hook without changing a property.
                void* handle = HandleOps::dispatch(HandleOps::CellAddress, row, &member, nullptr);
                HandleOps::DebuggerValueRecord record;
                HandleOps::dispatch(HandleOps::DebuggerValue, row, &member, &record);
                if (microscope->monitorUses(handle) > 0)
                    cells.push_back({handle, compound, int32_t(property->index), 1, record.value});
            }
        }
        // Skipped or unwatched properties show up here: 100 rows of 100 must give exactly 10,000
        // cells, or both sides would time less work than stated.
        if (cells.size() != size_t(Rows) * PropertiesPerRow)
            KivoBench::mismatch(Bench, std::to_string(cells.size()) + " watched cells");
    }

    // One turn: every cell written (told to the hook) 100 times, then the
    // flush; the report bytes sent.
    int64_t turn()
    {
        sentBytes = 0;
        for (int k = 0; k < WritesPerTurn; ++k) {
            // Goes through all the cells before starting again, so two writes to one cell have
            // 9,999 others between them.
            for (const Cell& cell : cells)
                microscope->handleDebugNotify(cell.handle);
        }
        // sentBytes is read after the flush, as the flush is what makes the reports for the writes
        // noted so far.
        microscope->flushWatchedWrites();
        return sentBytes;
    }

    // The floor: the same cells in a hash set, then the same bytes built.
    int64_t floorTurn() const
    {
        std::unordered_set<const void*> pending;
        pending.max_load_factor(1.0f);
        for (int k = 0; k < WritesPerTurn; ++k) {
            // Of a cell's 100 inserts the first adds it and the other 99 find it there, so the set
            // ends with 10,000 entries.
            for (const Cell& cell : cells)
                pending.insert(cell.handle);
        }
        int64_t bytes = 0;
        // Walks the cells, not the set, so that the reports come in a fixed order and each costs
        // one lookup.
        for (const Cell& cell : cells) {
            if (!pending.count(cell.handle))
                continue;
            KCPacket report(51);
            // main() compares the byte total with the microscope's, so a field added to or dropped
            // from its reports has to change here too.
            report << int32_t(1) << int32_t(1) << cell.compound << int32_t(0) << int32_t(0) << int32_t(1) << cell.index
                   << cell.status << cell.value;
            bytes += report.payload().length();
        }
        return bytes;
    }
};

WatchedRows& watchedRows()
{
    // One set of rows serves the check in main() and both cases. The first call has to come after
    // EventLoop::initMainLoop(), as it does in main().
    static WatchedRows rows;
    return rows;
}

void BM_Flush_Microscope(benchmark::State& state)
{
    WatchedRows& rows = watchedRows();
    for (auto _ : state)
        benchmark::DoNotOptimize(rows.turn());
}

void BM_Flush_Floor(benchmark::State& state)
{
    const WatchedRows& rows = watchedRows();
    for (auto _ : state)
        benchmark::DoNotOptimize(rows.floorTurn());
}

// Three turns per run are fixed, so both sides do the same number of them.
BENCHMARK(BM_Flush_Microscope)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);
BENCHMARK(BM_Flush_Floor)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

// Wall time is used because much of a download is waiting for the server, which the CPU time of
// this thread would not show.
BENCHMARK(BM_Blob_Kivo)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);
BENCHMARK(BM_Blob_Curl)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);

} // namespace

int main(int argc, char** argv)
{
    // Has to come before the first easy handle and before other threads use libcurl.
    curl_global_init(CURL_GLOBAL_DEFAULT);
    EventLoop::initMainLoop();
    // Read before set() replaces them, so that the end of main() can put the old service back.
    const KString base = ShareService::baseUrl(), host = ShareService::host();
    if (!ShareService::set(KString(server().url("").c_str()), KString("share.example")))
        KivoBench::mismatch(Bench, "the loopback service was refused");
    // The checks need the loopback service set above, and they come before
    // RunSpecifiedBenchmarks() so that nothing is timed on differing bytes.
    checkSameBytes();
    const int64_t extra = streamedExtraBytes();
    const int64_t ours = watchedRows().turn(), floor = watchedRows().floorTurn();
    // Equal totals are not enough: if no report was sent and none was built, both would be 0, so
    // zero is refused as well.
    if (ours != floor || ours == 0)
        KivoBench::mismatch(Bench, "flush bytes " + std::to_string(ours) + ", floor " + std::to_string(floor));
    KivoBench::initializeWithRepetitions(argc, argv);
    KivoBench::MedianReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);

    // Looked up with find(), because a benchmark filter on the command line can leave a case out.
    // The ratio is then skipped, as it is for a median of 0.
    auto k = reporter.medians.find("BM_Blob_Kivo");
    auto c = reporter.medians.find("BM_Blob_Curl");
    if (k != reporter.medians.end() && c != reporter.medians.end() && c->second > 0) {
        std::printf("\nA %zu MiB share blob downloaded, checked and mounted, ratio of medians "
                    "(KShareDownloader / libcurl into memory + md5Hex; goal <= 1.15):\n",
            BlobFileBytes >> 20);
        std::printf(
            "  KShareDownloader %8.2f ms  libcurl %8.2f ms  ratio %.3f\n", k->second, c->second, k->second / c->second);
        KivoBench::reportRatio(Bench, "blob_64MiB", "libcurl", k->second / c->second, "<=", 1.15);
    }
    auto f = reporter.medians.find("BM_Flush_Microscope");
    auto floorMedian = reporter.medians.find("BM_Flush_Floor");
    if (f != reporter.medians.end() && floorMedian != reporter.medians.end() && floorMedian->second > 0) {
        std::printf("\n%d watched properties written %d times in a turn, then flushed, ratio of medians "
                    "(Microscope / hash set + KCPacket floor; goal <= 2):\n",
            Rows * PropertiesPerRow, WritesPerTurn);
        std::printf("  Microscope %8.2f ms  floor %8.2f ms  ratio %.3f\n", f->second, floorMedian->second,
            f->second / floorMedian->second);
        KivoBench::reportRatio(Bench, "watched_flush", "floor", f->second / floorMedian->second, "<=", 2);
    }
    std::printf("\nA streamed share fetched %lld bytes beyond its range (goal <= 1024)\n", (long long)extra);
    // A byte count from the one streamed download before the timing, so it is reported whichever
    // cases were run.
    KivoBench::reportRatio(Bench, "streamed_extra_bytes", "-", double(extra), "<=", 1024);
    ShareService::set(base, host);
    benchmark::Shutdown();
    return 0;
}
