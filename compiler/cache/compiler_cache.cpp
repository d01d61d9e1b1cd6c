#include "compiler/cache/compiler_cache.h"

#include "compiler/components/compiler.h"
#include "compiler/components/ir_program.h"
#include "compiler/components/ir_program_builder.h"
#include "compiler/components/source_unit.h"
#include "compiler/components/type_reference.h"
#include "core/log/kdebug.h"
#include "vm/object/memory_pool.h"

#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <mutex>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <utility>

namespace Helium {

namespace {

constexpr uint32_t CachedFlags = 0x20;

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
    if (unit->path.endsWith(KString::fromLiteral(".states.kivo")))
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
void returnPages(const MemoryPool::Block* block)
{
    static const uintptr_t page = uintptr_t(sysconf(_SC_PAGESIZE));
    const uintptr_t start = reinterpret_cast<uintptr_t>(block);
    const uintptr_t end = std::max(start + MemoryPool::BlockSize, reinterpret_cast<uintptr_t>(block->top));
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

struct KStringKeyHash {
    size_t operator()(const KString& text) const { return text.hash(); }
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
    // The internal cache's units with a tree pool of their own.
    std::unordered_map<const SourceUnit*, std::unique_ptr<MemoryPool>> treePools;
    std::unordered_map<KString, CacheSlot, KStringKeyHash> entries;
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
    // cache's search can reach them now.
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
        d->parser = std::make_unique<IrProgramBuilder>();
        d->treePools.clear();
    }
}

void CompilerCache::setTreePoolPerUnit(bool on)
{
    d->treePoolPerUnit = on && d->parser;
}

const MemoryPool* CompilerCache::unitTreePool(const SourceUnit* unit) const
{
    const auto found = d->treePools.find(unit);
    return found == d->treePools.end() ? nullptr : found->second.get();
}

void CompilerCache::releaseUnitTree(SourceUnit* unit)
{
    const auto found = d->treePools.find(unit);
    if (found == d->treePools.end())
        return;
    // A later unit's nodes may take the freed addresses: no map may still
    // know this tree's nodes, and the error report reads the locations its
    // type references kept.
    unit->typeReferences.forEach([](const KString&, TypeReference* reference) { reference->keepLocation(); });
    unit->imports.forEach([](const KString&, TypeReference* reference) { reference->keepLocation(); });
    if (IR::Program* program = unit->program) {
        program->objectsByDefinition = {};
        program->inlineComponentTypes = {};
        program->node = nullptr;
    }
    // The allocator keeps freed blocks resident, and the rest of the compile
    // reuses few of them (its large buffers are made apart): the blocks'
    // whole pages go back to the system first. A pool with objects to
    // destroy keeps its pages, which the destructors still read.
    const MemoryPool& pool = *found->second;
    if (!pool.objects())
        for (const MemoryPool::Block* block = pool.current(); block; block = block->next)
            returnPages(block);
    d->treePools.erase(found);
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

SourceUnit* CompilerCache::lookup(const KString& content, const KString& path, uint32_t flags, int32_t option)
{
    // A states file holds no compound, so its tree lives to the end: it goes
    // into the parser's one pool rather than a block of its own.
    if (d->parser && d->treePoolPerUnit && !path.endsWith(KString::fromLiteral(".states.kivo"))) {
        auto pool = std::make_unique<MemoryPool>();
        d->parser->setTreePool(pool.get());
        SourceUnit* unit = parseUnit(*d->parser, content, path, option);
        d->parser->setTreePool(nullptr);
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
