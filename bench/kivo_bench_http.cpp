// Sequential 1 KB GETs on loopback: HttpConnection (request copy, curl multi
// worker thread, completion posted back to the main loop) against a bare
// libcurl easy handle performing the same requests in a loop on the calling
// thread. Both keep their connection alive, so the difference is the cost of
// our layer. One iteration is 1,000 GETs. Before timing, one GET on each side
// must give the same status and body bytes.

#include "bench/support/bench_report.h"
#include "core/eventloop/event_loop.h"
#include "core/eventloop/platform/runloop.h"
#include "core/http/http_connection.h"
#include "support/http_test_server.h"

#include <benchmark/benchmark.h>
#include <curl/curl.h>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>

namespace {

constexpr int kGets = 1000;

// The server is built on the first call and shared from then on by the check and both benchmarks.
// Its handler ignores the request, so each path answers 200 with 1,024 bytes of 'k'.
KivoTest::HttpTestServer& server()
{
    static KivoTest::HttpTestServer s(
        [](const KivoTest::HttpTestRequest&) { return KivoTest::HttpTestReply::make(200, std::string(1024, 'k')); });
    return s;
}

// Makes a new HttpConnection for each GET, so building and destroying it is part of the measured
// time, while the request object is built once outside the loop.
void BM_Get_Kivo(benchmark::State& state)
{
    EventLoop::initMainLoop();
    const HttpRequest request(KString(server().url("/file").c_str()));
    auto loop = Platform::RunLoop::current();
    int64_t bytes = 0;
    for (auto _ : state) {
        for (int i = 0; i < kGets; ++i) {
            HttpConnection connection;
            bool done = false;
            // Captures locals by reference, so it may only run while this iteration's frame is
            // alive. Stopping the loop lets the wait below end when the reply arrives instead of
            // at the end of its slice.
            connection.finishedCallback = [&](HttpConnection*) {
                done = true;
                loop->stop();
            };
            if (!connection.get(request)) {
                state.SkipWithError("request refused");
                return;
            }
            // The wait runs in slices so that the deadline is tested between them. A reply that
            // does not come ends the benchmark with an error instead of hanging it.
            const int64_t deadline = Platform::runLoopNow() + 5000000000LL;
            while (!done && Platform::runLoopNow() < deadline)
                loop->runFor(100000000);
            if (!done || connection.response().isError()) {
                state.SkipWithError("exchange failed");
                return;
            }
            bytes += connection.response().rawBody().length();
        }
    }
    state.SetBytesProcessed(bytes);
}

// libcurl hands over the body in one or more pieces. The return value must equal size * count,
// since libcurl treats a different number as a write error and aborts the transfer.
size_t discard(char*, size_t size, size_t count, void* user)
{
    *static_cast<int64_t*>(user) += int64_t(size * count);
    return size * count;
}

// One easy handle serves all the requests, because libcurl keeps its open connection in the
// handle. Making a handle per GET would add a new connection to each.
void BM_Get_Curl(benchmark::State& state)
{
    const std::string url = server().url("/file");
    CURL* easy = curl_easy_init();
    int64_t bytes = 0;
    curl_easy_setopt(easy, CURLOPT_URL, url.c_str());
    curl_easy_setopt(easy, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(easy, CURLOPT_WRITEFUNCTION, &discard);
    curl_easy_setopt(easy, CURLOPT_WRITEDATA, &bytes);
    for (auto _ : state) {
        for (int i = 0; i < kGets; ++i) {
            if (curl_easy_perform(easy) != CURLE_OK) {
                state.SkipWithError("curl failed");
                // The early return skips the cleanup after the loop, so the handle is released
                // here.
                curl_easy_cleanup(easy);
                return;
            }
        }
    }
    curl_easy_cleanup(easy);
    state.SetBytesProcessed(bytes);
}

size_t keep(char* data, size_t size, size_t count, void* user)
{
    // Appends, because one body may arrive over several calls.
    static_cast<std::string*>(user)->append(data, size * count);
    return size * count;
}

// One GET through each side; fails the run unless both give the same status
// and body bytes.
void checkSameResponses()
{
    EventLoop::initMainLoop();
    HttpConnection connection;
    bool done = false;
    // Does not stop the loop, unlike the benchmark's callback, so the wait may last until its
    // slice ends. That costs nothing here, as this exchange is not timed.
    connection.finishedCallback = [&](HttpConnection*) { done = true; };
    auto loop = Platform::RunLoop::current();
    if (connection.get(HttpRequest(KString(server().url("/file").c_str())))) {
        const int64_t deadline = Platform::runLoopNow() + 5000000000LL;
        while (!done && Platform::runLoopNow() < deadline)
            loop->runFor(10000000);
    }
    const HttpResponse ours = connection.response();
    const KString raw = ours.rawBody().toUtf8();
    // A std::string must not be built from a null pointer, so an empty literal stands in when the
    // body has no data.
    const std::string oursBody(raw.constData() ? raw.constData() : "", size_t(raw.length()));

    std::string peerBody;
    // Must be a long, the type libcurl writes for CURLINFO_RESPONSE_CODE.
    long peerStatus = 0;
    CURL* easy = curl_easy_init();
    const std::string url = server().url("/file");
    curl_easy_setopt(easy, CURLOPT_URL, url.c_str());
    curl_easy_setopt(easy, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(easy, CURLOPT_WRITEFUNCTION, &keep);
    curl_easy_setopt(easy, CURLOPT_WRITEDATA, &peerBody);
    const bool peerOk = curl_easy_perform(easy) == CURLE_OK;
    // The status is read before the cleanup, which ends the handle's life.
    curl_easy_getinfo(easy, CURLINFO_RESPONSE_CODE, &peerStatus);
    curl_easy_cleanup(easy);

    // A refused, late or failed exchange counts as a mismatch too, so two empty bodies left by
    // failures cannot pass as equal.
    if (!done || ours.isError() || !peerOk || ours.statusCode() != int(peerStatus) || oursBody != peerBody) {
        KivoBench::mismatch("kivo_bench_http",
            "status " + std::to_string(ours.statusCode()) + " / " + std::to_string(peerStatus) + ", " +
                std::to_string(oursBody.size()) + " / " + std::to_string(peerBody.size()) + " body bytes");
    }
}

// Real time is used because much of a GET is spent waiting for the server and the worker thread,
// which the calling thread's CPU time would leave out. Three fixed iterations make 3,000 GETs per
// repetition.
BENCHMARK(BM_Get_Kivo)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);
BENCHMARK(BM_Get_Curl)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

} // namespace

int main(int argc, char** argv)
{
    // Global setup has to come before other curl calls and before a worker thread could use the
    // library.
    curl_global_init(CURL_GLOBAL_DEFAULT);
    checkSameResponses();
    KivoBench::initializeWithRepetitions(argc, argv);
    KivoBench::MedianReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);

    // A command-line filter can leave out either benchmark, so both medians are looked up with
    // find, and the ratio is printed only when both exist and the divisor is positive.
    auto k = reporter.medians.find("BM_Get_Kivo");
    auto c = reporter.medians.find("BM_Get_Curl");
    if (k != reporter.medians.end() && c != reporter.medians.end() && c->second > 0) {
        std::printf(
            "\n%d sequential 1 KB GETs, ratio of medians (HttpConnection / bare libcurl; goal <= 1.2):\n", kGets);
        std::printf(
            "  HttpConnection %8.2f ms  libcurl %8.2f ms  ratio %.3f\n", k->second, c->second, k->second / c->second);
        KivoBench::reportRatio("kivo_bench_http", "GETs_1KB", "libcurl", k->second / c->second, "<=", 1.2);
    }
    benchmark::Shutdown();
    return 0;
}
