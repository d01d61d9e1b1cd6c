#include "vm/object/memory_pool.h"

#include "core/log/kdebug.h"

#include <sys/mman.h>
#include <sys/syscall.h>
#include <sys/uio.h>
#include <unistd.h>

#include <cerrno>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <mutex>
#include <unordered_map>
#include <utility>
#include <vector>

namespace {

MemoryPool::Block* mallocBlock(size_t size)
{
    void* memory = std::malloc(size);
    if (!memory) {
        KDebug::error("MemoryPool: out of memory");
        std::abort();
    }
    return static_cast<MemoryPool::Block*>(memory);
}

// The mapped length a block of a pool of mapped blocks keeps after its
// header: 0 for a block that came from the heap.
size_t& mappedLength(MemoryPool::Block* block)
{
    return *reinterpret_cast<size_t*>(reinterpret_cast<char*>(block) + MemoryPool::BlockHeaderSize);
}

// Where a block of a page run keeps the end of its pool's bytes (0 for any
// other block): after the mapped length's word.
char*& sharedEnd(MemoryPool::Block* block)
{
    return *reinterpret_cast<char**>(reinterpret_cast<char*>(block) + MemoryPool::BlockHeaderSize + sizeof(size_t));
}

size_t pageSize()
{
    static const size_t page = size_t(sysconf(_SC_PAGESIZE));
    return page;
}

char* pageOf(const char* at)
{
    return reinterpret_cast<char*>(uintptr_t(at) & ~uintptr_t(pageSize() - 1));
}

// Gives the pages of runs (page-aligned, apart from each other) back to the
// system. Each madvise call flushes the address space's translations on
// every processor that runs one of the process's threads, and the runs of
// one batch lie apart (the trees of its files in their workers' stretches):
// process_madvise on the process's own pidfd takes them in one call, which
// the system flushes once. Where that call is refused (an older system, no
// pidfd), or stops part way, madvise takes each run that is left.
class RunsGiveBack {
public:
    void give(const std::vector<std::pair<char*, size_t>>& runs)
    {
        size_t done = vectored(runs);
        for (size_t i = done; i < runs.size(); ++i)
            (void)madvise(runs[i].first, runs[i].second, MADV_DONTNEED);
    }

private:
    // The leading runs given back in vectored calls.
    size_t vectored(const std::vector<std::pair<char*, size_t>>& runs)
    {
#if defined(SYS_process_madvise) && defined(SYS_pidfd_open)
        if (runs.size() < 2)
            return 0;
        const int pidfd = ownPidfd();
        if (pidfd < 0)
            return 0;
        constexpr size_t MostPerCall = 1024; // the system's IOV_MAX
        std::vector<iovec> vectors;
        size_t done = 0;
        while (done < runs.size()) {
            const size_t count = std::min(MostPerCall, runs.size() - done);
            vectors.clear();
            size_t bytes = 0;
            for (size_t i = done; i < done + count; ++i) {
                vectors.push_back({runs[i].first, runs[i].second});
                bytes += runs[i].second;
            }
            const long given = syscall(SYS_process_madvise, pidfd, vectors.data(), vectors.size(), MADV_DONTNEED, 0U);
            if (given < 0) {
                if (errno != EINTR && errno != EAGAIN)
                    m_refused = true;
                return done;
            }
            if (size_t(given) != bytes) {
                // The runs wholly given; madvise takes the rest again from
                // the first one not wholly given (giving a page twice is
                // harmless).
                size_t whole = 0;
                for (size_t i = done; i < done + count && whole + runs[i].second <= size_t(given); ++i, ++done)
                    whole += runs[i].second;
                return done;
            }
            done += count;
        }
        return done;
#else
        (void)runs;
        return 0;
#endif
    }

#if defined(SYS_process_madvise) && defined(SYS_pidfd_open)
    // A pidfd of this process, opened once; opened again in a child made by
    // fork, whose inherited one names its parent. -1 when refused.
    int ownPidfd()
    {
        if (m_refused)
            return -1;
        const pid_t pid = getpid();
        if (m_pidfd >= 0 && m_pid == pid)
            return m_pidfd;
        // pidfds are closed on exec; the one a fork left names the parent.
        if (m_pidfd >= 0)
            (void)::close(m_pidfd);
        m_pidfd = -1;
        const long fd = syscall(SYS_pidfd_open, pid, 0U);
        if (fd < 0) {
            m_refused = true;
            return -1;
        }
        m_pidfd = int(fd);
        m_pid = pid;
        return m_pidfd;
    }

    int m_pidfd = -1;
    pid_t m_pid = 0;
    bool m_refused = false;
#endif
};

// The page blocks of every pool of mapped blocks: stretches carved from large
// reserved mappings, so that making or freeing a block maps nothing (a
// mapping's change stops every thread's page faults while it runs). A freed
// block's pages go back to the system and its stretch is kept for the next
// block of its length; the reservations stay for the process's life, costing
// addresses only.
class PageBlocks {
public:
    static PageBlocks& instance()
    {
        static PageBlocks* blocks = new PageBlocks; // never destroyed: pools may outlive statics
        return *blocks;
    }

    // A stretch of length bytes (whole pages), null when nothing can be
    // reserved.
    char* take(size_t length)
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        const auto spare = m_spare.find(length);
        if (spare != m_spare.end() && !spare->second.empty()) {
            char* stretch = spare->second.back();
            spare->second.pop_back();
            return stretch;
        }
        if (m_left < length) {
            const size_t size = std::max(length, ReservationSize);
            void* memory =
                mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
            if (memory == MAP_FAILED)
                return nullptr;
            // Huge pages would make whole 2 MB stretches resident for a few
            // written pages.
            (void)madvise(memory, size, MADV_NOHUGEPAGE);
            m_next = static_cast<char*>(memory);
            m_left = size;
        }
        char* stretch = m_next;
        m_next += length;
        m_left -= length;
        return stretch;
    }

    // A page run's stretch of at least length bytes, its own until the run
    // has left it and every block carved from it has gone: then it serves
    // as any freed stretch does.
    std::pair<char*, size_t> takeRun(size_t length)
    {
        const size_t size = std::max(length, RunStretchSize);
        char* stretch = take(size);
        if (stretch) {
            std::lock_guard<std::mutex> lock(m_mutex);
            m_runStretches[stretch] = RunStretch{size};
        }
        return {stretch, size};
    }

    // The run carves no more blocks from its stretch.
    void leaveRun(char* stretch)
    {
        size_t length = 0;
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            const auto found = m_runStretches.find(stretch);
            if (found == m_runStretches.end())
                return;
            found->second.left = true;
            if (found->second.live > 0)
                return;
            length = found->second.length;
            m_runStretches.erase(found);
        }
        give(stretch, length);
    }

    // A block of a page run starts at `start` in the run's `stretch`: its
    // first page has one more owner. Answers where the block may start, the
    // next page when `start`'s page went back in a batch still open (its
    // pages are given back when the batch ends, and the block would lose
    // what it wrote there).
    char* ownFirstPage(char* start, char* stretch)
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        ++m_runStretches[stretch].live;
        auto found = m_pageOwners.find(pageOf(start));
        if (found != m_pageOwners.end() && found->second == HeldPage) {
            start = pageOf(start) + pageSize();
            found = m_pageOwners.end();
        }
        if (found == m_pageOwners.end())
            m_pageOwners.emplace(pageOf(start), 1);
        else
            ++found->second;
        return start;
    }

    // A block of a page run was sealed with its bytes ending at `end`: its
    // last page has one more owner, when that is not its first.
    void ownLastPage(char* start, char* end)
    {
        char* last = pageOf(end - 1);
        if (last == pageOf(start))
            return;
        std::lock_guard<std::mutex> lock(m_mutex);
        ++m_pageOwners[last];
    }

    // Gives back the pages of a block of a page run: the pages within its
    // bytes at once, its first and last page once their other owner has
    // gone too. Its addresses serve no other block.
    void giveShared(char* start, char* end)
    {
        char* first = pageOf(start);
        char* last = pageOf(end - 1);
        char* from = nullptr;
        char* to = nullptr;
        bool pages = false;
        std::pair<char*, size_t> done{nullptr, 0};
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            auto leave = [&](char* page) {
                const auto found = m_pageOwners.find(page);
                if (found == m_pageOwners.end() || found->second == HeldPage || --found->second > 0)
                    return false;
                if (m_batches > 0) {
                    found->second = HeldPage;
                    m_heldPages.push_back(page);
                } else {
                    m_pageOwners.erase(found);
                }
                return true;
            };
            from = leave(first) ? first : first + pageSize();
            to = last;
            if (last != first && leave(last))
                to = last + pageSize();
            if (last == first && from == first)
                to = first + pageSize();
            // The block's stretch, whose run may have left it.
            auto stretch = m_runStretches.upper_bound(start);
            if (stretch != m_runStretches.begin() && (--stretch, start < stretch->first + stretch->second.length) &&
                stretch->second.live > 0) {
                if (--stretch->second.live == 0 && stretch->second.left) {
                    done = {stretch->first, stretch->second.length};
                    m_runStretches.erase(stretch);
                }
            }
            if (from < to && m_batches > 0)
                m_heldShared.emplace_back(from, size_t(to - from));
            else if (from < to)
                pages = true;
        }
        if (pages)
            (void)madvise(from, size_t(to - from), MADV_DONTNEED);
        // A stretch no block holds any more: its pages are back, and it
        // serves the next stretch of its length.
        if (done.first)
            give(done.first, done.second);
    }

    // Gives a stretch's pages back to the system and keeps it for reuse;
    // while a batch is open, only notes it for the batch's end.
    void give(char* stretch, size_t length)
    {
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            if (m_batches > 0) {
                m_held.emplace_back(stretch, length);
                return;
            }
        }
        (void)madvise(stretch, length, MADV_DONTNEED);
        std::lock_guard<std::mutex> lock(m_mutex);
        m_spare[length].push_back(stretch);
    }

    void beginBatch()
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        ++m_batches;
    }

    // Once the last open batch ends, the stretches given meanwhile go back
    // in address order, a run of adjacent ones in one call.
    void endBatch()
    {
        std::vector<std::pair<char*, size_t>> held;
        std::vector<std::pair<char*, size_t>> shared;
        std::vector<char*> pages;
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            if (m_batches == 0 || --m_batches > 0)
                return;
            held.swap(m_held);
            shared.swap(m_heldShared);
            pages.swap(m_heldPages);
        }
        std::sort(held.begin(), held.end());
        std::vector<std::pair<char*, size_t>> all = held;
        all.insert(all.end(), shared.begin(), shared.end());
        std::sort(all.begin(), all.end());
        std::vector<std::pair<char*, size_t>> runs;
        for (size_t i = 0; i < all.size();) {
            char* start = all[i].first;
            char* end = start + all[i].second;
            for (++i; i < all.size() && all[i].first == end; ++i)
                end += all[i].second;
            runs.emplace_back(start, size_t(end - start));
        }
        {
            // One batch's end at a time gives back through the pidfd.
            std::lock_guard<std::mutex> giving(m_givingMutex);
            m_givingBack.give(runs);
        }
        std::lock_guard<std::mutex> lock(m_mutex);
        for (const auto& [stretch, length] : held)
            m_spare[length].push_back(stretch);
        // The pages held with no owner may start a run's block again.
        for (char* page : pages)
            m_pageOwners.erase(page);
    }

private:
    static constexpr size_t ReservationSize = size_t(64) << 20;
    // A page run's stretch: some hundreds of syntax trees.
    static constexpr size_t RunStretchSize = size_t(8) << 20;
    // The owners' count of a page that went back while a batch is open.
    static constexpr uint32_t HeldPage = UINT32_MAX;

    std::mutex m_mutex;
    std::mutex m_givingMutex;
    RunsGiveBack m_givingBack;
    char* m_next = nullptr;
    size_t m_left = 0;
    std::unordered_map<size_t, std::vector<char*>> m_spare;
    unsigned m_batches = 0;
    std::vector<std::pair<char*, size_t>> m_held; // given while a batch is open
    std::vector<std::pair<char*, size_t>> m_heldShared; // pages of page runs' blocks, the same
    // The blocks of page runs owning each first or last page of theirs.
    std::unordered_map<char*, uint32_t> m_pageOwners;
    std::vector<char*> m_heldPages; // owned by none, given while a batch is open
    // The page runs' stretches: their blocks alive, and whether their run has
    // left them.
    struct RunStretch {
        size_t length = 0;
        uint32_t live = 0;
        bool left = false;
    };
    std::map<char*, RunStretch> m_runStretches;
};

// A page block of at least size bytes; from the heap when nothing can be
// reserved (the process's addresses or mappings are limited).
MemoryPool::Block* mapBlock(size_t size)
{
    const size_t page = pageSize();
    const size_t length = (size + page - 1) & ~(page - 1);
    char* stretch = length >= size ? PageBlocks::instance().take(length) : nullptr;
    if (!stretch) {
        MemoryPool::Block* block = mallocBlock(size);
        mappedLength(block) = 0;
        sharedEnd(block) = nullptr;
        return block;
    }
    auto* block = reinterpret_cast<MemoryPool::Block*>(stretch);
    mappedLength(block) = length;
    sharedEnd(block) = nullptr;
    return block;
}

constexpr size_t RunAlignment = 16;

char* alignRun(char* at)
{
    return reinterpret_cast<char*>((uintptr_t(at) + RunAlignment - 1) & ~uintptr_t(RunAlignment - 1));
}

// Runs the destructors of the held objects from `holder` up to, not
// including, `until`.
void destroyHolders(MemoryPool::Class* holder, const MemoryPool::Class* until)
{
    while (holder && holder != until) {
        MemoryPool::Class* next = holder->next;
        holder->destroy();
        holder = next;
    }
}

} // namespace

MemoryPool::MappedPagesBatch::MappedPagesBatch()
{
    PageBlocks::instance().beginBatch();
}

MemoryPool::MappedPagesBatch::~MappedPagesBatch()
{
    PageBlocks::instance().endBatch();
}

MemoryPool::~MemoryPool()
{
    clear();
    releaseFreeBlocks();
}

MemoryPool::PageRun::~PageRun()
{
    seal();
    if (m_stretch)
        PageBlocks::instance().leaveRun(m_stretch);
}

void MemoryPool::PageRun::seal()
{
    if (!m_open)
        return;
    Block* block = m_openBlock;
    // Where the open pool's bytes end: its block's top while it is the
    // current one, the whole block once another followed it (or a rewind
    // made it spare).
    char* end = m_open->m_current == block ? block->top : reinterpret_cast<char*>(block) + mappedLength(block);
    sharedEnd(block) = end;
    PageBlocks::instance().ownLastPage(reinterpret_cast<char*>(block), end);
    m_next = alignRun(end);
    m_open->m_run = nullptr;
    m_open = nullptr;
    m_openBlock = nullptr;
}

void MemoryPool::newBlock()
{
    Block* block = m_freeBlocks;
    if (block)
        m_freeBlocks = block->next;
    else
        block = newRawBlock(m_blockSize);
    block->next = m_current;
    block->top = reinterpret_cast<char*>(block) + dataOffset();
    m_current = block;
    ++m_blockCount;
}

void MemoryPool::ensureBlock()
{
    if (!m_current)
        newBlock();
}

void* MemoryPool::allocateSlow(size_t size, size_t alignment)
{
    if (size + alignment <= m_blockSize - dataOffset()) {
        newBlock();
        char* aligned = alignUp(m_current->top, alignment);
        m_current->top = aligned + size;
        return aligned;
    }
    // A request larger than a block gets a block of its own, which becomes
    // current with no room left, so the next allocation starts a fresh block.
    // On the spare list it serves later as an ordinary block.
    if (size > SIZE_MAX - m_blockSize) {
        KDebug::error("MemoryPool: allocation too large");
        std::abort();
    }
    Block* block = newRawBlock(dataOffset() + size + alignment);
    block->next = m_current;
    char* aligned = alignUp(reinterpret_cast<char*>(block) + dataOffset(), alignment);
    block->top = aligned + size;
    m_current = block;
    ++m_blockCount;
    return aligned;
}

bool MemoryPool::setBlockSize(size_t blockSize)
{
    if (m_current || m_freeBlocks || blockSize < BlockSize)
        return false;
    m_blockSize = blockSize;
    return true;
}

bool MemoryPool::setMappedBlocks(size_t blockSize)
{
    if (!setBlockSize(blockSize))
        return false;
    m_mapped = true;
    return true;
}

bool MemoryPool::setMappedBlocks(size_t blockSize, PageRun* run)
{
    if (!setMappedBlocks(blockSize))
        return false;
    m_run = run;
    return true;
}

MemoryPool::Block* MemoryPool::newRawBlock(size_t size)
{
    if (!m_mapped)
        return mallocBlock(size);
    PageRun* run = m_run;
    if (!run || run->m_open == this)
        return mapBlock(size);
    // The first block: just past the bytes of the run's pool before.
    run->seal();
    PageBlocks& blocks = PageBlocks::instance();
    const size_t room = run->m_next ? size_t(run->m_end - run->m_next) : 0;
    // A page past what it needs: the first page may be one still going back.
    if (room < size + pageSize()) {
        if (run->m_stretch)
            blocks.leaveRun(run->m_stretch);
        const auto [stretch, length] = blocks.takeRun(size + pageSize());
        run->m_stretch = stretch;
        if (!stretch) {
            run->m_next = nullptr;
            m_run = nullptr;
            return mapBlock(size);
        }
        run->m_next = stretch;
        run->m_end = stretch + length;
    }
    char* start = blocks.ownFirstPage(run->m_next, run->m_stretch);
    auto* block = reinterpret_cast<Block*>(start);
    mappedLength(block) = size;
    sharedEnd(block) = start + size; // until sealed
    run->m_next = nullptr;
    run->m_open = this;
    run->m_openBlock = block;
    return block;
}

// Frees every block of a chain.
void MemoryPool::freeChain(Block* block)
{
    while (block) {
        Block* next = block->next;
        if (m_run && m_run->m_openBlock == block)
            m_run->seal();
        if (char* end = m_mapped ? sharedEnd(block) : nullptr)
            PageBlocks::instance().giveShared(reinterpret_cast<char*>(block), end);
        else if (const size_t length = m_mapped ? mappedLength(block) : 0)
            PageBlocks::instance().give(reinterpret_cast<char*>(block), length);
        else
            std::free(block);
        block = next;
    }
}

void MemoryPool::freeBlock(Block* block)
{
    block->next = m_freeBlocks;
    m_freeBlocks = block;
    --m_blockCount;
}

void MemoryPool::clear()
{
    if (m_run && m_run->m_open == this)
        m_run->seal();
    destroyHolders(m_objects, nullptr);
    freeChain(m_current);
    m_current = nullptr;
    m_objects = nullptr;
    m_blockCount = 0;
}

void MemoryPool::releaseFreeBlocks(uint32_t keep)
{
    Block** link = &m_freeBlocks;
    for (; *link && keep > 0; --keep)
        link = &(*link)->next;
    freeChain(*link);
    *link = nullptr;
}

void MemoryPool::rewindAcross(const Mark& mark)
{
    destroyHolders(m_objects, mark.objects);
    for (Block* block = m_current; block && block != mark.block;) {
        Block* next = block->next;
        freeBlock(block);
        block = next;
    }
    m_current = mark.block;
    m_objects = mark.objects;
    if (mark.block)
        mark.block->top = mark.top;
}
