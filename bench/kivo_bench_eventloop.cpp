// Posting closures across threads: EventLoop against libuv (a uv_async_t
// and a mutex-guarded queue of closures, the usual way to post to a uv loop)
// and GLib's g_main_context_invoke into a GMainLoop, each loop on a thread of
// its own. Before timing, each loop is checked to run a stream of closures
// once each, in the order posted.
//
// Stream: the benchmark thread posts a batch of closures and waits until the
// last has run; the time per closure includes posting, waking and running.
// RoundTrip: one closure at a time, each waited for, so every post wakes.

#include "bench/support/bench_report.h"
#include "core/eventloop/event_loop.h"
#include "core/eventloop/platform/runloop.h"

#include <benchmark/benchmark.h>
#include <glib.h>
#include <uv.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace {

// Closures per iteration of the Stream benchmarks, and the divisor main uses to turn an
// iteration's median into a time per closure.
constexpr int kBatch = 1000;

// Closures run so far, by whichever loop. It is never reset: a measurement adds what it will post
// to the current value and waits for that sum, so earlier closures must all have run before a new
// target is taken.
std::atomic<int64_t> gRan{0};

// Spins instead of sleeping, so the waiting thread's own wake-up stays out of the measured time.
// The acquire load pairs with the closures' release increments: what they wrote before counting is
// visible on return. There is no timeout, so each posted closure has to count itself.
void waitFor(int64_t target)
{
    while (gRan.load(std::memory_order_acquire) < target) {
#if defined(__x86_64__)
        __builtin_ia32_pause();
#endif
    }
}

// The Kivo side: a RunLoop-kind loop on its own thread.
struct KivoLoop {
    KivoLoop()
    {
        loop.startRunLoopThread();
        loop.setRunning(true);
        std::atomic<Platform::RunLoop*> found{nullptr};
        // The closure reads the run loop from the loop's own thread. It writes to a local by
        // reference, so the constructor may not return before the wait below has seen a non-null
        // pointer.
        loop.post([&] { found = EventLoop::nativeRunLoop(); });
        while (!found.load())
            std::this_thread::yield();
        runLoop = found.load();
    }
    EventLoop loop;
    Platform::RunLoop* runLoop = nullptr;
};

KivoLoop& kivo()
{
    // Created on first use and never deleted, since its loop is still running when the process
    // exits.
    static KivoLoop* instance = new KivoLoop();
    return *instance;
}

// The GLib side: a GMainLoop on its own context and thread.
struct GLibLoop {
    GLibLoop()
    {
        // With a context that is not the posting thread's default, g_main_context_invoke attaches
        // a source for the loop's thread instead of running the function in place.
        context = g_main_context_new();
        loop = g_main_loop_new(context, FALSE);
        thread = std::thread([this] {
            g_main_context_push_thread_default(context);
            g_main_loop_run(loop);
            g_main_context_pop_thread_default(context);
        });
        // Returns only once the loop is running, which keeps thread start-up out of the first
        // posts.
        while (!g_main_loop_is_running(loop))
            std::this_thread::yield();
    }
    GMainContext* context;
    GMainLoop* loop;
    std::thread thread;
};

GLibLoop& glib()
{
    static GLibLoop* instance = new GLibLoop();
    return *instance;
}

// The libuv side: a uv loop on its own thread, woken by a uv_async_t whose
// callback takes the whole queue and runs it.
struct UvLoop {
    UvLoop()
    {
        uv_loop_init(&loop);
        // The handle must be set up before the thread starts: uv_run returns at once when a loop
        // has no active handle. As it is never closed, it also keeps the loop running.
        uv_async_init(&loop, &async, &UvLoop::drain);
        async.data = this;
        thread = std::thread([this] { uv_run(&loop, UV_RUN_DEFAULT); });
    }
    // Queues first and signals second, so the callback that follows the signal finds the closure.
    // libuv may merge signals: three quick posts can end in one drain of three closures.
    void post(std::function<void()> closure)
    {
        {
            std::lock_guard<std::mutex> lock(mutex);
            queue.push_back(std::move(closure));
        }
        uv_async_send(&async);
    }
    // Swaps the queue out under the lock and runs the closures without it, so posters don't wait
    // for them. The batch may be empty when an earlier drain already took the closure a signal was
    // sent for.
    static void drain(uv_async_t* handle)
    {
        auto* self = static_cast<UvLoop*>(handle->data);
        std::deque<std::function<void()>> batch;
        {
            std::lock_guard<std::mutex> lock(self->mutex);
            batch.swap(self->queue);
        }
        for (auto& closure : batch)
            closure();
    }
    uv_loop_t loop;
    uv_async_t async;
    std::mutex mutex;
    std::deque<std::function<void()>> queue;
    std::thread thread;
};

UvLoop& uv()
{
    // Not destroyed at exit: destroying a std::thread that is still joinable would terminate the
    // process.
    static UvLoop* instance = new UvLoop();
    return *instance;
}

gboolean glibClosure(gpointer)
{
    gRan.fetch_add(1, std::memory_order_release);
    // Removes the source after one call; keeping it would run the function again and push gRan
    // past its target.
    return G_SOURCE_REMOVE;
}

// Totals over all calls of a benchmark function, its repetitions and the library's trial runs
// included.
struct Wakes {
    uint64_t posts = 0;
    uint64_t wakes = 0;
};
std::map<std::string, Wakes> gWakes;

void BM_Stream_Kivo(benchmark::State& state)
{
    KivoLoop& k = kivo();
    uint64_t wakesBefore = k.runLoop->wakeUpCount();
    uint64_t posts = 0;
    for (auto _ : state) {
        // Taken before posting, because closures start running while the batch is still being
        // posted. With gRan at 5000 the target is 6000; read after the posts, it could be too high
        // to ever be reached.
        int64_t target = gRan.load() + kBatch;
        for (int i = 0; i < kBatch; ++i)
            k.loop.post([] { gRan.fetch_add(1, std::memory_order_release); });
        posts += kBatch;
        waitFor(target);
    }
    Wakes& w = gWakes["Stream"];
    w.posts += posts;
    // The loop's counter covers its whole life, so only the difference from the start of this call
    // is added.
    w.wakes += k.runLoop->wakeUpCount() - wakesBefore;
    state.SetItemsProcessed(int64_t(state.iterations()) * kBatch);
}

void BM_Stream_Uv(benchmark::State& state)
{
    UvLoop& u = uv();
    for (auto _ : state) {
        int64_t target = gRan.load() + kBatch;
        for (int i = 0; i < kBatch; ++i)
            u.post([] { gRan.fetch_add(1, std::memory_order_release); });
        waitFor(target);
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * kBatch);
}

void BM_Stream_GLib(benchmark::State& state)
{
    GLibLoop& g = glib();
    for (auto _ : state) {
        int64_t target = gRan.load() + kBatch;
        for (int i = 0; i < kBatch; ++i)
            g_main_context_invoke(g.context, glibClosure, nullptr);
        waitFor(target);
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * kBatch);
}

void BM_RoundTrip_Kivo(benchmark::State& state)
{
    KivoLoop& k = kivo();
    uint64_t wakesBefore = k.runLoop->wakeUpCount();
    uint64_t posts = 0;
    for (auto _ : state) {
        int64_t target = gRan.load() + 1;
        k.loop.post([] { gRan.fetch_add(1, std::memory_order_release); });
        ++posts;
        waitFor(target);
    }
    Wakes& w = gWakes["RoundTrip"];
    w.posts += posts;
    w.wakes += k.runLoop->wakeUpCount() - wakesBefore;
    state.SetItemsProcessed(int64_t(state.iterations()));
}

void BM_RoundTrip_Uv(benchmark::State& state)
{
    UvLoop& u = uv();
    for (auto _ : state) {
        int64_t target = gRan.load() + 1;
        u.post([] { gRan.fetch_add(1, std::memory_order_release); });
        waitFor(target);
    }
    state.SetItemsProcessed(int64_t(state.iterations()));
}

void BM_RoundTrip_GLib(benchmark::State& state)
{
    GLibLoop& g = glib();
    for (auto _ : state) {
        int64_t target = gRan.load() + 1;
        g_main_context_invoke(g.context, glibClosure, nullptr);
        waitFor(target);
    }
    state.SetItemsProcessed(int64_t(state.iterations()));
}

// The closures run on another thread, so wall time, not the benchmark thread's CPU time, has to
// decide the iteration count and the rates.
BENCHMARK(BM_Stream_Kivo)->UseRealTime();
BENCHMARK(BM_Stream_Uv)->UseRealTime();
BENCHMARK(BM_Stream_GLib)->UseRealTime();
BENCHMARK(BM_RoundTrip_Kivo)->UseRealTime();
BENCHMARK(BM_RoundTrip_Uv)->UseRealTime();
BENCHMARK(BM_RoundTrip_GLib)->UseRealTime();

// Each loop runs a stream of closures, each once and in posting order;
// answers false when one does not.
struct OrderCheck {
    std::mutex mutex;
    std::vector<int> seen;
};

gboolean glibRecord(gpointer data)
{
    auto* entry = static_cast<std::pair<OrderCheck*, int>*>(data);
    {
        std::lock_guard<std::mutex> lock(entry->first->mutex);
        entry->first->seen.push_back(entry->second);
    }
    delete entry;
    // Counted last, after the lock is released: this increment can let runsInOrder return and
    // destroy the OrderCheck, so nothing may touch it afterwards.
    gRan.fetch_add(1, std::memory_order_release);
    return G_SOURCE_REMOVE;
}

// Posts the numbers 0 to 19999, waits for all of them and expects number i at position i; 0, 2, 1
// fails at position 1. The size is compared first, which keeps the indexing in range.
bool runsInOrder(const std::function<void(OrderCheck&, int)>& post)
{
    constexpr int kCount = 20000;
    OrderCheck check;
    const int64_t target = gRan.load() + kCount;
    for (int i = 0; i < kCount; ++i)
        post(check, i);
    waitFor(target);
    std::lock_guard<std::mutex> lock(check.mutex);
    if (check.seen.size() != size_t(kCount))
        return false;
    for (int i = 0; i < kCount; ++i) {
        if (check.seen[size_t(i)] != i)
            return false;
    }
    return true;
}

// The closure refers to the caller's OrderCheck, which must outlive it; the wait in runsInOrder
// ensures that.
std::function<void()> recorder(OrderCheck& check, int i)
{
    return [&check, i] {
        {
            std::lock_guard<std::mutex> lock(check.mutex);
            check.seen.push_back(i);
        }
        gRan.fetch_add(1, std::memory_order_release);
    };
}

// Also the first use of all three loops, so their threads are created here and not inside a timed
// run.
void checkSameResults()
{
    const bool kivoOk = runsInOrder([](OrderCheck& c, int i) { kivo().loop.post(recorder(c, i)); });
    const bool uvOk = runsInOrder([](OrderCheck& c, int i) { uv().post(recorder(c, i)); });
    const bool glibOk = runsInOrder([](OrderCheck& c, int i) {
        // GLib passes a single pointer, so check and number travel in a heap pair that glibRecord
        // deletes.
        g_main_context_invoke(glib().context, glibRecord, new std::pair<OrderCheck*, int>(&c, i));
    });
    if (!kivoOk || !uvOk || !glibOk) {
        KivoBench::mismatch("kivo_bench_eventloop",
            "closures did not run once each in order (Kivo " + std::to_string(kivoOk) + ", libuv " +
                std::to_string(uvOk) + ", GLib " + std::to_string(glibOk) + ")");
    }
}

} // namespace

int main(int argc, char** argv)
{
    checkSameResults();
    KivoBench::initializeWithRepetitions(argc, argv);
    KivoBench::MedianReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);

    std::printf("\nPer closure, ratio of medians (Kivo / peer; goal <= 1.0 against libuv):\n");
    for (const char* kind : {"Stream", "RoundTrip"}) {
        for (const char* peer : {"Uv", "GLib"}) {
            auto k = reporter.medians.find(std::string("BM_") + kind + "_Kivo");
            auto g = reporter.medians.find(std::string("BM_") + kind + "_" + peer);
            // A benchmark left out by a command-line filter has no median, and a peer median of
            // zero would divide by zero; such pairs are skipped.
            if (k == reporter.medians.end() || g == reporter.medians.end() || g->second <= 0)
                continue;
            // A Stream iteration is a whole batch: a median of 120000 ns is 120 ns per closure. A
            // RoundTrip iteration is one closure already.
            double perK = k->second / (std::string(kind) == "Stream" ? kBatch : 1);
            double perG = g->second / (std::string(kind) == "Stream" ? kBatch : 1);
            const bool uv = std::string(peer) == "Uv";
            std::printf("  %-9s Kivo %8.1f ns  %-5s %8.1f ns  ratio %.3f\n", kind, perK, uv ? "libuv" : "GLib", perG,
                perK / perG);
            if (uv)
                KivoBench::reportRatio("kivo_bench_eventloop", kind, "libuv", perK / perG, "<=", 1.0);
            else
                KivoBench::reportRatio("kivo_bench_eventloop", kind, "GLib", perK / perG);
        }
    }
    std::printf("\nWake-ups of the Kivo loop (woken only when its queue goes from empty to non-empty):\n");
    for (const auto& [kind, w] : gWakes) {
        // One wake-up per post gives 1.0000; 1000 posts served by 20 wake-ups give 0.0200.
        std::printf("  %-9s %llu posts, %llu wake-ups (%.4f per post)\n", kind.c_str(), (unsigned long long)w.posts,
            (unsigned long long)w.wakes, w.posts ? double(w.wakes) / double(w.posts) : 0.0);
    }
    benchmark::Shutdown();
    return 0;
}
