#include "compiler/cache/compiler_cache.h"

#include "compiler/cache/stored_digest.h"
#include "compiler/components/compiler.h"
#include "compiler/components/ir_program.h"
#include "compiler/components/ir_program_builder.h"
#include "compiler/components/source_unit.h"
#include "compiler/components/type_reference.h"
#include "core/log/kdebug.h"
#include "core/string/utf.h"
#include "vm/object/memory_pool.h"

#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <string>
#include <system_error>
#include <thread>
#include <unordered_map>
#include <unordered_set>
#include <utility>

namespace Helium {

namespace {

constexpr uint32_t CachedFlags = 0x20;

// A states companion's path: its tree lies apart from the components'.
bool isCompanion(const KString& path)
{
    return path.endsWith(KString::fromLiteral(".states.kivo"));
}

// Parses content as path with parser and returns the unit, made in the
// parser's pool beside a pool-held copy of the text.
SourceUnit* parseUnit(IrProgramBuilder& parser, const KString& content, const KString& path, int32_t option)
{
    MemoryPool* pool = parser.pool();
    KString* text = pool->make<KString>(content);
    text->ensureOwned();
    KString unitPath = path.toNarrowIfAscii();
    unitPath.ensureOwned();
    SourceUnit* unit = pool->make<SourceUnit>(unitPath, KStringRef(text, 0, text->length()));
    // A bundle folder X.kivo holding bundle.kivo is the component X.
    unit->componentName = Compiler::componentNameForFile(Compiler::bundleFilePath(unit->path));
    if (isCompanion(unit->path))
        unit->flags |= SourceUnit::StatesFile;
    // An empty text stands for a file that is missing or unreadable, which
    // the loader reports; it is not a top level without elements.
    parser.setOption(content.isEmpty() ? (option | IrProgramBuilder::Lenient) : option);
    if (!parser.parse(*text, unit->path, unit))
        unit->errors = parser.errors();
    unit->program = parser.program();
    if (unit->program)
        unit->fillTablesFrom(*unit->program);
    return unit;
}

// Gives a pool block's whole pages past its header back to the system; the
// block stays allocated and reads as zeros there.
void returnPages(const MemoryPool::Block* block, size_t blockSize)
{
    static const uintptr_t page = uintptr_t(sysconf(_SC_PAGESIZE));
    const uintptr_t start = reinterpret_cast<uintptr_t>(block);
    const uintptr_t end = std::max(start + blockSize, reinterpret_cast<uintptr_t>(block->top));
    const uintptr_t first = (start + MemoryPool::BlockHeaderSize + page - 1) & ~(page - 1);
    const uintptr_t last = end & ~(page - 1);
    if (first < last)
        madvise(reinterpret_cast<void*>(first), last - first, MADV_DONTNEED);
}

void trace(const char* what, const KString& path)
{
    std::string line = what;
    line.reserve(line.size() + size_t(path.length()) + 1);
    for (int i = 0; i < path.length(); ++i) {
        const uint16_t unit = path.at(i).unicode();
        line += unit > 255 ? '?' : char(unit);
    }
    line += '\n';
    KDebug() << line;
}

// Paths of a project share their folders and often their file names, so a
// hash of part of the text can put a whole project in one bucket: every unit
// counts, through a short multiply-xor step per unit (FNV-1a) instead of the
// general text hash. A narrow and a wide text of the same units hash alike,
// as they compare equal.
struct KStringKeyHash {
    size_t operator()(const KString& text) const
    {
        const int length = text.length();
        uint64_t hash = 0xcbf29ce484222325ull ^ uint64_t(uint32_t(length));
        const auto step = [&hash](uint32_t unit) { hash = (hash ^ unit) * 0x100000001b3ull; };
        if (text.isUtf16()) {
            const uint16_t* units = reinterpret_cast<const uint16_t*>(text.constData());
            for (int i = 0; i < length; ++i)
                step(units[i]);
        } else {
            const unsigned char* units = reinterpret_cast<const unsigned char*>(text.constData());
            for (int i = 0; i < length; ++i)
                step(units[i]);
        }
        return size_t(hash ^ (hash >> 32));
    }
};

// A tree released on its own lives in one page block of this size (larger
// trees take several): only its written pages are resident, and the release
// gives them all back. Freed heap blocks left pages with the workers'
// arenas, between live chunks, that the rest of the compile seldom reuses.
constexpr size_t TreeBlockSize = 16 * MemoryPool::BlockSize;

// The trees one thread parses one after another share their boundary pages
// (`run`): each starts where the one before ended, so that a tree costs its
// bytes rather than whole pages of its own.
std::unique_ptr<MemoryPool> newTreePool(MemoryPool::PageRun* run)
{
    auto pool = std::make_unique<MemoryPool>();
    (void)pool->setMappedBlocks(TreeBlockSize, run);
    return pool;
}

// The worker threads of a parse-ahead: one fewer than the machine's, at most
// eight (the main thread's load takes the units in order and does the rest
// of each file's load itself, so more workers mostly wait).
constexpr size_t WorkerBlockSize = 4 * MemoryPool::BlockSize;

// A worker's recorded scans (some 1 KB a file) lie in page blocks of their
// own, apart from the builder's pool: all of them are read by one step, and
// their pages then go back at once, where freed among the builders' blocks
// they stayed resident as holes in the worker's heap.
std::unique_ptr<MemoryPool> newScanPool()
{
    auto pool = std::make_unique<MemoryPool>();
    (void)pool->setMappedBlocks(WorkerBlockSize);
    return pool;
}

unsigned parseAheadWorkers()
{
    const unsigned threads = std::thread::hardware_concurrency();
    return threads > 1 ? std::min(threads - 1, 8u) : 0;
}

// A builder whose pool holds this many blocks (1 MB of worker blocks) is
// torn down on a thread of its own: freeing it takes longer than starting
// the thread.
constexpr uint32_t TeardownBlocksPerThread = 16;

// Destroys the builders of ended parse-aheads, all of them gone on return.
// Each holds every unit its worker parsed, in that worker's heap, and their
// frees are most of a large compile's teardown (a gigabyte of pools in the
// 20,000-file types-only compile): the large ones go on threads of their own,
// at most one per worker, and the largest and the small ones here. No
// builder's units reach another builder's pool, so their order is free.
void destroyBuilders(std::vector<std::unique_ptr<IrProgramBuilder>>& builders)
{
    std::stable_sort(builders.begin(), builders.end(),
        [](const auto& a, const auto& b) { return a->pool()->blockCount() > b->pool()->blockCount(); });
    std::vector<std::thread> threads;
    for (size_t i = 1; i < builders.size() && threads.size() < parseAheadWorkers(); ++i) {
        if (builders[i]->pool()->blockCount() < TeardownBlocksPerThread)
            break;
        threads.emplace_back([builder = std::move(builders[i])]() mutable { builder.reset(); });
    }
    builders.clear();
    for (std::thread& thread : threads)
        thread.join();
}

// Files handed to worker threads to be parsed before the load asks for them.
// Each worker parses with a builder of its own (its IR and texts in that
// builder's pool, each tree in a pool of its own when asked), so nothing but
// the queue and the tasks' states is shared; the text and path each task
// holds are its own copies. The load's thread takes the lock only to hand
// over a batch of files and to wait for a unit still being parsed: a task is
// claimed by whoever moves it from Queued first, so the load parses a file no
// worker has started without asking the workers.
class ParseAhead {
public:
    struct Task {
        enum State : int {
            Queued,
            Running,
            Done,
            Stolen
        };
        KString content;
        KString path;
        // Set for a file whose text the claimer reads (into content).
        CompilerCache::Reader read;
        // Run by the worker after its parse; an optional one not while the
        // load waits.
        CompilerCache::Finish finish;
        bool optionalFinish = false;
        // The worker left the optional finish out (written before Done): the
        // lookup that takes the unit hands it on as a late finish.
        bool finishLeft = false;
        int32_t option = 0;
        bool ownTreePool = false;
        // The worker digests the text beside its parse.
        bool digestText = true;
        std::atomic<int> state{Queued};
        // Written by the worker that claimed the task before it is Done.
        SourceUnit* unit = nullptr;
        std::unique_ptr<MemoryPool> treePool;
    };
    // An optional finish left out, run on an idle worker after a lookup took
    // its unit, unless the compile claims it first (its state from Queued to
    // Stolen) to make the results itself.
    struct LateFinish {
        SourceUnit* unit = nullptr;
        CompilerCache::Finish finish;
        std::atomic<int> state{Task::Queued};
    };

    // With mappedBuilders the builders' pools take mapped page blocks.
    ParseAhead(bool finishesLate, bool mappedBuilders) : m_finishesLate(finishesLate), m_mappedBuilders(mappedBuilders)
    {
    }
    ParseAhead(const ParseAhead&) = delete;
    ParseAhead& operator=(const ParseAhead&) = delete;
    ~ParseAhead() { stop(); }

    // Main thread only, as are flush, take and stop. The file waits for the
    // next flush.
    void add(const KString& content, const KString& path, int32_t option, bool ownTreePool, bool digestText,
        CompilerCache::Reader read, CompilerCache::Finish finish, bool optionalFinish)
    {
        KString key = path;
        key.ensureOwned();
        // One hash of the path: a file prepared before keeps its task. (An
        // entry added may move the others.)
        m_textTask = m_tasks.end();
        auto [at, added] = m_tasks.try_emplace(std::move(key));
        if (!added)
            return;
        auto task = std::make_unique<Task>();
        task->content = content;
        task->read = std::move(read);
        task->finish = std::move(finish);
        task->optionalFinish = optionalFinish;
        task->path = at->first;
        task->option = option;
        task->ownTreePool = ownTreePool;
        task->digestText = digestText;
        m_pending.push_back(task.get());
        at->second = std::move(task);
    }

    // Hands the files added since the last flush to the workers at once.
    void flush()
    {
        if (m_pending.empty() && m_latePending.empty())
            return;
        const size_t queued = m_pending.size() + m_latePending.size();
        size_t idle = 0;
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            m_queue.insert(m_queue.end(), m_pending.begin(), m_pending.end());
            m_lateQueue.insert(m_lateQueue.end(), m_latePending.begin(), m_latePending.end());
            idle = size_t(m_idle);
        }
        m_pending.clear();
        m_latePending.clear();
        // A wake-up is a system call: only idle workers are woken, one for
        // each file handed over. Waking them all for a batch of a file or
        // two (most of the load's) cost this thread a wake of each and woke
        // workers that found the queue empty again.
        const size_t wakes = std::min(idle, queued);
        if (wakes > 0 && wakes == idle)
            m_workReady.notify_all();
        else
            for (size_t i = 0; i < wakes; ++i)
                m_workReady.notify_one();
        while (m_threads.size() < parseAheadWorkers() && m_threads.size() < queued) {
            m_builders.push_back(std::make_unique<IrProgramBuilder>());
            IrProgramBuilder* builder = m_builders.back().get();
            m_scanPools.push_back(newScanPool());
            MemoryPool* scans = m_scanPools.back().get();
            // The builder's pool holds the texts and IR of every file the
            // worker parses (and the trees without a pool of their own) in
            // 64 KB blocks. On the release path they are whole pages apart
            // from the heap: freed, they leave the process at once, where
            // heap blocks stayed resident until the release's trim had
            // walked the worker's arena, while the module data grew beside
            // them. Elsewhere they are heap blocks, below glibc's threshold
            // for mapping an allocation apart: a compile that ends with its
            // units (the types-only one) would give every block's pages back
            // one call at a time in its teardown.
            if (m_mappedBuilders)
                (void)builder->pool()->setMappedBlocks(WorkerBlockSize);
            else
                (void)builder->pool()->setBlockSize(WorkerBlockSize);
            m_threads.emplace_back([this, builder, scans] { work(*builder, *scans); });
        }
    }

    // The task prepared for path once a worker has parsed it, or null when
    // there is none or no worker has started it (the caller parses).
    std::unique_ptr<Task> take(const KString& path)
    {
        // The load takes a file's unit right after its text, whose task
        // text() found.
        auto found = m_textTask != m_tasks.end() && m_textTask->first == path ? m_textTask : m_tasks.find(path);
        m_textTask = m_tasks.end();
        if (found == m_tasks.end())
            return nullptr;
        std::unique_ptr<Task> task = std::move(found->second);
        m_tasks.erase(found);
        int state = Task::Queued;
        if (task->state.compare_exchange_strong(state, Task::Stolen, std::memory_order_acq_rel)) {
            // Still queued (or not yet flushed): the queue holds it until a
            // worker skips it, so it stays alive until the workers stop.
            m_stolen.push_back(std::move(task));
            return nullptr;
        }
        if (state != Task::Done)
            waitFor(*task);
        return task;
    }

    // The optional finish of a unit a lookup took, which its worker left
    // out: handed to the workers with the next flush (or the load's end),
    // to be run by one without a file to parse.
    void addLate(SourceUnit* unit, CompilerCache::Finish finish)
    {
        auto late = std::make_unique<LateFinish>();
        late->unit = unit;
        late->finish = std::move(finish);
        m_latePending.push_back(late.get());
        m_lateFinishes.emplace(unit, std::move(late));
    }

    // The load has taken every unit it needs: the files not yet parsed are
    // no longer, and the workers run the late finishes left, then end.
    void endLoad()
    {
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            m_loadEnded = true;
            m_queue.clear();
            m_lateQueue.insert(m_lateQueue.end(), m_latePending.begin(), m_latePending.end());
        }
        m_pending.clear();
        m_latePending.clear();
        m_workReady.notify_all();
    }
    bool loadEnded() const { return m_loadEnded; }

    // Keeps unit's late finish from starting; one already run or running
    // is not undone.
    void claimLate(const SourceUnit* unit)
    {
        auto found = m_lateFinishes.find(unit);
        if (found == m_lateFinishes.end())
            return;
        int state = Task::Queued;
        (void)found->second->state.compare_exchange_strong(state, Task::Stolen, std::memory_order_acq_rel);
    }
    size_t lateFinishesRun() const { return m_lateRun.load(std::memory_order_relaxed); }

    // The text of a task that reads its file: the worker's once it is done,
    // else read here (the task is then the caller's to parse, and take no
    // longer finds it). False when path has no such task.
    bool text(const KString& path, KString& text)
    {
        auto found = m_tasks.find(path);
        m_textTask = m_tasks.end();
        if (found == m_tasks.end() || !found->second->read)
            return false;
        Task& task = *found->second;
        int state = Task::Queued;
        if (task.state.compare_exchange_strong(state, Task::Stolen, std::memory_order_acq_rel)) {
            text = task.read();
            m_stolen.push_back(std::move(found->second));
            m_tasks.erase(found);
            return true;
        }
        if (state != Task::Done)
            waitFor(task);
        text = task.content;
        m_textTask = found;
        return true;
    }

    // Stops and joins the workers; the tasks no lookup took go. Their units
    // stay in the builders' pools, which the caller keeps (builders()).
    void stop()
    {
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            m_stopping = true;
            m_queue.clear();
            m_lateQueue.clear();
        }
        m_workReady.notify_all();
        for (std::thread& thread : m_threads)
            thread.join();
        m_threads.clear();
        m_pending.clear();
        m_textTask = m_tasks.end();
        m_tasks.clear();
        m_stolen.clear();
        m_latePending.clear();
        m_lateFinishes.clear();
    }

    std::vector<std::unique_ptr<IrProgramBuilder>>& builders() { return m_builders; }
    std::vector<std::unique_ptr<MemoryPool>>& scanPools() { return m_scanPools; }

private:
    void waitFor(const Task& task)
    {
        std::unique_lock<std::mutex> lock(m_mutex);
        m_waiting.store(true, std::memory_order_relaxed);
        m_done.wait(lock, [&] { return task.state.load(std::memory_order_acquire) == Task::Done; });
        m_waiting.store(false, std::memory_order_relaxed);
    }

    void work(IrProgramBuilder& builder, MemoryPool& scans)
    {
        // The states companions' trees lie in a run of their own: most go
        // long before the components' trees, and a page they shared with a
        // component's tree would stay until that tree went.
        MemoryPool::PageRun trees;
        MemoryPool::PageRun companions;
        std::unique_lock<std::mutex> lock(m_mutex);
        for (;;) {
            ++m_idle;
            m_workReady.wait(
                lock, [&] { return m_stopping || m_loadEnded || !m_queue.empty() || !m_lateQueue.empty(); });
            --m_idle;
            if (m_stopping)
                return;
            if (m_queue.empty()) {
                if (m_lateQueue.empty())
                    return; // the load has ended
                LateFinish* late = m_lateQueue.front();
                m_lateQueue.pop_front();
                lock.unlock();
                runLate(*late, scans);
                lock.lock();
                continue;
            }
            Task* task = m_queue.front();
            m_queue.pop_front();
            lock.unlock();
            int state = Task::Queued;
            if (task->state.compare_exchange_strong(state, Task::Running, std::memory_order_acq_rel)) {
                if (task->read)
                    task->content = task->read();
                // A file read empty is missing or unreadable: the load
                // reports it and parses it itself.
                if (!task->content.isEmpty()) {
                    MemoryPool::PageRun& run = isCompanion(task->path) ? companions : trees;
                    if (task->ownTreePool) {
                        task->treePool = newTreePool(&run);
                        builder.setTreePool(task->treePool.get());
                    }
                    task->unit = parseUnit(builder, task->content, task->path, task->option);
                    builder.setTreePool(nullptr);
                    run.seal();
                    // The split and the build record digest every text.
                    if (task->digestText)
                        task->unit->keepTextDigest(textDigestOf(*task->unit));
                    if (task->finish && task->optionalFinish &&
                        (m_finishesLate || m_waiting.load(std::memory_order_relaxed)))
                        task->finishLeft = true;
                    else if (task->finish)
                        task->finish(task->unit, builder.pool(), &scans);
                }
                task->state.store(Task::Done, std::memory_order_release);
                lock.lock();
                if (m_waiting.load(std::memory_order_relaxed))
                    m_done.notify_all();
            } else {
                lock.lock();
            }
        }
    }

    // A late finish reads a unit the compile reads too: it has no pool of the
    // unit's (null), only this worker's scan pool.
    void runLate(LateFinish& late, MemoryPool& scans)
    {
        int state = Task::Queued;
        if (!late.state.compare_exchange_strong(state, Task::Running, std::memory_order_acq_rel))
            return;
        late.finish(late.unit, nullptr, &scans);
        late.state.store(Task::Done, std::memory_order_release);
        m_lateRun.fetch_add(1, std::memory_order_relaxed);
    }

    std::mutex m_mutex;
    std::condition_variable m_workReady;
    std::condition_variable m_done;
    std::deque<Task*> m_queue;
    // Late finishes, taken when no file is queued.
    std::deque<LateFinish*> m_lateQueue;
    bool m_stopping = false;
    // Workers end once no late finish is left.
    bool m_loadEnded = false;
    // Every optional finish is left for late (tests).
    const bool m_finishesLate;
    int m_idle = 0; // workers waiting for a task
    // The load waits for a task's unit: written under the lock, read by the
    // workers also without it to leave optional finishes out.
    std::atomic<bool> m_waiting{false};
    // Main thread only.
    std::vector<Task*> m_pending;
    std::unordered_map<KString, std::unique_ptr<Task>, KStringKeyHash> m_tasks;
    // The task whose text text() gave last, while it is in m_tasks.
    std::unordered_map<KString, std::unique_ptr<Task>, KStringKeyHash>::iterator m_textTask = m_tasks.end();
    std::vector<std::unique_ptr<Task>> m_stolen;
    std::vector<LateFinish*> m_latePending;
    std::unordered_map<const SourceUnit*, std::unique_ptr<LateFinish>> m_lateFinishes;
    std::atomic<size_t> m_lateRun{0};
    std::vector<std::unique_ptr<IrProgramBuilder>> m_builders;
    // Each worker's pool for the recorded scans, beside its builder.
    std::vector<std::unique_ptr<MemoryPool>> m_scanPools;
    std::vector<std::thread> m_threads;
    const bool m_mappedBuilders;
};

} // namespace

class CompilerCachePrivate {
public:
    // One parse result, shared by every cache that holds it.
    struct Cache {
        KString content;
        int32_t flags = 0;
        int32_t option = 0;
        IrProgramBuilder parser;
        SourceUnit* unit = nullptr;
    };
    struct CacheSlot {
        std::shared_ptr<Cache> cache;
        bool used = false;
    };

    CompilerCachePrivate();
    ~CompilerCachePrivate();

    static bool matches(const Cache& cache, const KString& content, uint32_t flags, int32_t option)
    {
        return cache.flags == int32_t(flags & CachedFlags) && cache.option == option && cache.content == content;
    }

    bool trace = false;
    std::unique_ptr<IrProgramBuilder> parser; // set for the internal cache of one compiler
    bool treePoolPerUnit = false;
    bool loadCopiesReadTexts = false;
    bool digestsTextsAhead = true;
    // The trees this thread parses share their boundary pages, the states
    // companions' apart from the components' (as on the workers).
    MemoryPool::PageRun treeRun;
    MemoryPool::PageRun companionRun;
    // The internal cache's units with a tree pool of their own.
    std::unordered_map<const SourceUnit*, std::unique_ptr<MemoryPool>> treePools;
    std::unordered_map<KString, CacheSlot, KStringKeyHash> entries;
    // Internal cache only: the running parse-ahead, and the builders of the
    // ended ones, whose pools hold units that lookups took.
    bool parseAheadOn = parseAheadWorkers() > 0;
    bool finishesLate = false;
    size_t lateFinishesRun = 0;
    std::unique_ptr<ParseAhead> parseAhead;
    std::vector<std::unique_ptr<IrProgramBuilder>> aheadBuilders;
    // The ended parse-aheads' scan pools, one per worker.
    std::vector<std::unique_ptr<MemoryPool>> aheadScanPools;
    size_t parsedAhead = 0;
    // The tree pools of prepared units no lookup took or whose tree shares a
    // pool no release frees on its own: they go with the units.
    std::vector<std::unique_ptr<MemoryPool>> keptTreePools;
    // The teardown of released builders (releaseInternalUnitsApart).
    std::thread releasing;

    void finishReleasing()
    {
        if (releasing.joinable())
            releasing.join();
    }

    void endParseAhead()
    {
        if (!parseAhead)
            return;
        parseAhead->stop();
        lateFinishesRun += parseAhead->lateFinishesRun();
        for (std::unique_ptr<IrProgramBuilder>& builder : parseAhead->builders())
            aheadBuilders.push_back(std::move(builder));
        for (std::unique_ptr<MemoryPool>& pool : parseAhead->scanPools())
            aheadScanPools.push_back(std::move(pool));
        parseAhead.reset();
    }

    // A release's first part, on the calling thread: the parse-ahead ended,
    // a fresh parser, the trees' and scans' pools dropped. The builders stay
    // for the caller to tear down.
    void releaseAllButBuilders()
    {
        finishReleasing();
        endParseAhead();
        parser = std::make_unique<IrProgramBuilder>();
        treePools.clear();
        keptTreePools.clear();
        aheadScanPools.clear();
    }
};

namespace {

// Every live cache of the process, guarded by the registry mutex. Made on
// first use and kept to the end, so caches in static storage can still
// unregister while the program exits.
struct Registry {
    std::mutex mutex;
    std::unordered_set<CompilerCachePrivate*> caches;
    Registry() { caches.max_load_factor(1.0f); }
};

Registry& registry()
{
    static Registry* instance = new Registry;
    return *instance;
}

} // namespace

CompilerCachePrivate::CompilerCachePrivate()
{
    entries.max_load_factor(1.0f);
    Registry& all = registry();
    std::lock_guard<std::mutex> lock(all.mutex);
    all.caches.insert(this);
}

CompilerCachePrivate::~CompilerCachePrivate()
{
    Registry& all = registry();
    {
        std::lock_guard<std::mutex> lock(all.mutex);
        all.caches.erase(this);
    }
    // The entries and the own parser go after the unregistering: no other
    // cache's search can reach them now. The workers stop first; the kept
    // trees go before the builders, as the members' order has it.
    finishReleasing();
    endParseAhead();
    keptTreePools.clear();
    destroyBuilders(aheadBuilders);
}

CompilerCache::CompilerCache() : d(std::make_unique<CompilerCachePrivate>())
{
}

CompilerCache::CompilerCache(Internal, Compiler*) : d(std::make_unique<CompilerCachePrivate>())
{
    d->parser = std::make_unique<IrProgramBuilder>();
}

CompilerCache::~CompilerCache() = default;

bool CompilerCache::isInternal() const
{
    return d->parser != nullptr;
}

void CompilerCache::releaseInternalUnits()
{
    if (d->parser) {
        d->releaseAllButBuilders();
        destroyBuilders(d->aheadBuilders);
    }
}

void CompilerCache::releaseInternalUnitsApart(std::function<void()> after)
{
    if (!d->parser) {
        if (after)
            after();
        return;
    }
    d->releaseAllButBuilders();
    // The builders are no cache's any more: no lookup reaches their units,
    // and a later parse-ahead makes builders of its own.
    struct Teardown {
        std::vector<std::unique_ptr<IrProgramBuilder>> builders;
        std::function<void()> after;
        void run()
        {
            destroyBuilders(builders);
            if (after)
                after();
        }
    };
    // Held here too, so that a thread refused leaves it to this one.
    auto teardown = std::make_shared<Teardown>(Teardown{std::move(d->aheadBuilders), std::move(after)});
    d->aheadBuilders.clear();
    try {
        d->releasing = std::thread([teardown] { teardown->run(); });
    } catch (const std::system_error&) {
        teardown->run();
    }
}

void CompilerCache::finishReleasing()
{
    d->finishReleasing();
}

void CompilerCache::setTreePoolPerUnit(bool on)
{
    d->treePoolPerUnit = on && d->parser;
}

void CompilerCache::setLoadCopiesReadTexts(bool on)
{
    d->loadCopiesReadTexts = on && d->parser;
}

void CompilerCache::setDigestsTextsAhead(bool on)
{
    d->digestsTextsAhead = on;
}

const MemoryPool* CompilerCache::unitTreePool(const SourceUnit* unit) const
{
    const auto found = d->treePools.find(unit);
    return found == d->treePools.end() ? nullptr : found->second.get();
}

void CompilerCache::releaseUnitTree(SourceUnit* unit)
{
    if (!d->treePools.count(unit))
        return;
    // No late finish may read the tree any more.
    endLateFinishes();
    releaseCompanionTree(unit);
}

void CompilerCache::releaseCompanionTree(SourceUnit* unit)
{
    const auto found = d->treePools.find(unit);
    if (found == d->treePools.end())
        return;
    // A later unit's nodes may take the freed addresses: no map may still
    // know this tree's nodes, and the error report reads the locations its
    // type references kept.
    unit->typeReferences.forEach([](const KString&, TypeReference* reference) { reference->keepLocation(); });
    unit->imports.forEach([](const KString&, TypeReference* reference) { reference->keepLocation(); });
    unit->recordedScans = nullptr;
    if (IR::Program* program = unit->program) {
        program->objectsByDefinition.clear();
        program->inlineComponentTypes.clear();
        program->node = nullptr;
    }
    // The allocator keeps freed blocks resident, and the rest of the compile
    // reuses few of them (its large buffers are made apart): the blocks'
    // whole pages go back to the system first. A pool with objects to
    // destroy keeps its pages, which the destructors still read. A pool of
    // mapped blocks gives its pages back as it goes.
    const MemoryPool& pool = *found->second;
    if (!pool.objects() && !pool.mapsBlocks())
        for (const MemoryPool::Block* block = pool.current(); block; block = block->next)
            returnPages(block, pool.blockSize());
    d->treePools.erase(found);
}

void CompilerCache::releaseScanPools()
{
    if (d->parseAhead)
        return;
    d->aheadScanPools.clear();
}

void CompilerCache::setTrace(bool on)
{
    d->trace = on;
}

size_t CompilerCache::entryCount() const
{
    if (d->parser)
        return 0;
    std::lock_guard<std::mutex> lock(registry().mutex);
    return d->entries.size();
}

bool CompilerCache::parsesAhead() const
{
    return d->parser && d->parseAheadOn;
}

void CompilerCache::setParseAhead(bool on)
{
    if (!on)
        d->endParseAhead();
    d->parseAheadOn = on && parseAheadWorkers() > 0;
}

size_t CompilerCache::unitsParsedAhead() const
{
    return d->parsedAhead;
}

void CompilerCache::prepare(
    const KString& content, const KString& path, uint32_t, int32_t option, Finish finish, bool optionalFinish)
{
    if (!parsesAhead())
        return;
    if (d->parseAhead && d->parseAhead->loadEnded())
        d->endParseAhead();
    if (!d->parseAhead)
        d->parseAhead = std::make_unique<ParseAhead>(d->finishesLate, d->treePoolPerUnit);
    // A tree in a pool of its own exactly where a lookup would give it one:
    // elsewhere each worker's trees share its builder's pool, as the one
    // builder's do, so that a compile keeping every tree holds no partly
    // filled block per file.
    d->parseAhead->add(
        content, path, option, d->treePoolPerUnit, d->digestsTextsAhead, {}, std::move(finish), optionalFinish);
}

void CompilerCache::prepareRead(
    Reader read, const KString& path, uint32_t, int32_t option, Finish finish, bool optionalFinish)
{
    if (!parsesAhead())
        return;
    if (d->parseAhead && d->parseAhead->loadEnded())
        d->endParseAhead();
    if (!d->parseAhead)
        d->parseAhead = std::make_unique<ParseAhead>(d->finishesLate, d->treePoolPerUnit);
    d->parseAhead->add(KString(), path, option, d->treePoolPerUnit, d->digestsTextsAhead, std::move(read),
        std::move(finish), optionalFinish);
}

bool CompilerCache::takeReadText(const KString& path, KString& text)
{
    return d->parseAhead && d->parseAhead->text(path, text);
}

void CompilerCache::flushPrepared()
{
    if (d->parseAhead)
        d->parseAhead->flush();
}

void CompilerCache::endParseAhead()
{
    d->endParseAhead();
}

void CompilerCache::endLoad()
{
    if (d->parseAhead)
        d->parseAhead->endLoad();
}

void CompilerCache::claimLateFinish(const SourceUnit* unit)
{
    if (d->parseAhead && unit)
        d->parseAhead->claimLate(unit);
}

void CompilerCache::endLateFinishes()
{
    if (d->parseAhead && d->parseAhead->loadEnded())
        d->endParseAhead();
}

void CompilerCache::setFinishesLate(bool on)
{
    d->finishesLate = on;
}

size_t CompilerCache::lateFinishesRun() const
{
    return d->lateFinishesRun + (d->parseAhead ? d->parseAhead->lateFinishesRun() : 0);
}

SourceUnit* CompilerCache::lookup(const KString& content, const KString& path, uint32_t flags, int32_t option)
{
    // Past its load's end a parse-ahead serves no unit: the files it did not
    // hand over are that load's, not a later lookup's.
    if (d->parseAhead && !d->parseAhead->loadEnded()) {
        // The internal cache keeps nothing by flags, so a prepared unit
        // serves when its text and option are the lookup's.
        std::unique_ptr<ParseAhead::Task> task = d->parseAhead->take(path);
        if (task && task->unit && task->option == option && task->content == content) {
            ++d->parsedAhead;
            if (task->finishLeft)
                d->parseAhead->addLate(task->unit, std::move(task->finish));
            // A text a worker read lies in that worker's heap, where the
            // load's thread never allocates. Where the compile lets the
            // texts go after the load, the unit takes a copy made here, so
            // that they make room for the layout, and the worker's copy goes
            // now, while it still parses. Elsewhere the text stays in the
            // worker's heap: the teardown of that worker's builder frees it
            // there, beside the other builders' threads rather than all of
            // them waiting on this thread's heap.
            if (task->read && d->loadCopiesReadTexts) {
                if (KString* text = const_cast<KString*>(task->unit->source.string())) {
                    KString own = *text;
                    own.detach();
                    *text = std::move(own);
                }
            }
            if (task->treePool) {
                if (d->treePoolPerUnit)
                    d->treePools[task->unit] = std::move(task->treePool);
                else
                    d->keptTreePools.push_back(std::move(task->treePool));
            }
            return task->unit;
        }
        if (task && task->treePool)
            d->keptTreePools.push_back(std::move(task->treePool));
    }
    // A states companion's tree too: one without code goes before the
    // compile's passes (Compiler::releaseCodeFreeCompanionTrees). The trees
    // of one thread share their boundary pages, so one that stays costs its
    // bytes, not a block.
    if (d->parser && d->treePoolPerUnit) {
        MemoryPool::PageRun& run = isCompanion(path) ? d->companionRun : d->treeRun;
        auto pool = newTreePool(&run);
        d->parser->setTreePool(pool.get());
        SourceUnit* unit = parseUnit(*d->parser, content, path, option);
        d->parser->setTreePool(nullptr);
        run.seal();
        d->treePools[unit] = std::move(pool);
        return unit;
    }
    if (d->parser)
        return parseUnit(*d->parser, content, path, option);

    Registry& all = registry();
    std::lock_guard<std::mutex> lock(all.mutex);
    auto at = d->entries.find(path);
    if (at == d->entries.end()) {
        // Entries outlive any context whose constant data the path may lie in.
        KString key = path;
        key.ensureOwned();
        at = d->entries.emplace(std::move(key), CompilerCachePrivate::CacheSlot()).first;
    }
    CompilerCachePrivate::CacheSlot& slot = at->second;
    slot.used = true;
    if (slot.cache && !CompilerCachePrivate::matches(*slot.cache, content, flags, option))
        slot.cache.reset();
    if (slot.cache) {
        if (d->trace)
            trace("Helium::CompilerCache: Hit ", path);
        return slot.cache->unit;
    }

    for (CompilerCachePrivate* other : all.caches) {
        auto there = other->entries.find(path);
        if (there == other->entries.end() || !there->second.cache)
            continue;
        if (CompilerCachePrivate::matches(*there->second.cache, content, flags, option)) {
            slot.cache = there->second.cache;
            break;
        }
    }
    if (slot.cache) {
        if (d->trace)
            trace("Helium::CompilerCache: 2nd Level Hit ", path);
        return slot.cache->unit;
    }

    slot.cache = std::make_shared<CompilerCachePrivate::Cache>();
    CompilerCachePrivate::Cache& fresh = *slot.cache;
    fresh.content = content;
    fresh.content.ensureOwned();
    fresh.flags = int32_t(flags & CachedFlags);
    fresh.option = option;
    if (d->trace)
        trace("Helium::CompilerCache: Miss ", path);
    fresh.unit = parseUnit(fresh.parser, content, path, option);
    return fresh.unit;
}

void CompilerCache::sweep()
{
    if (d->parser)
        return;
    std::lock_guard<std::mutex> lock(registry().mutex);
    for (auto at = d->entries.begin(); at != d->entries.end();) {
        if (at->second.used) {
            at->second.used = false;
            ++at;
        } else {
            at = d->entries.erase(at);
        }
    }
}

} // namespace Helium
