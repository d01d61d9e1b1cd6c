#pragma once

#include "core/string/kstring.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>

class MemoryPool;

namespace Helium {

class Compiler;
class CompilerCachePrivate;
struct SourceUnit;

// Parsed source units kept between compilations. A lookup with a file's path
// and current text returns the unit parsed before when text, flags bit 0x20
// and parser option all match, and parses anew otherwise. All shared caches
// of the process know each other, so a unit parsed through one is found by
// the others (a second-level hit) instead of being parsed again. Lookups of
// shared caches are serialised by one process-wide mutex.
//
// The internal cache of one compiler keeps and shares nothing: every lookup
// parses, and the units live as long as the compiler.
class CompilerCache {
public:
    struct Internal { };

    CompilerCache();
    CompilerCache(Internal, Compiler* compiler);
    ~CompilerCache();
    CompilerCache(const CompilerCache&) = delete;
    CompilerCache& operator=(const CompilerCache&) = delete;

    // Never null. The unit stays valid while any cache still holds its parse.
    SourceUnit* lookup(const KString& content, const KString& path, uint32_t flags, int32_t option);
    // Forgets the entries no lookup used since the previous sweep.
    void sweep();

    bool isInternal() const;
    // An internal cache's units, trees and IR go at once (their pool is
    // freed); nothing may read them afterwards. A shared cache keeps its own.
    void releaseInternalUnits();
    // The same release, the parse-ahead builders' teardown (most of it: each
    // holds every unit its worker parsed) and then `after` done on a thread
    // of its own, so that the caller goes on meanwhile; here when no thread
    // can be had. finishReleasing, the next release and the cache's end
    // join it.
    void releaseInternalUnitsApart(std::function<void()> after);
    void finishReleasing();
    // Internal cache only: each later lookup puts its syntax tree in a pool
    // of its own (its texts and IR stay in the cache's pool), which
    // releaseUnitTree can free before the rest.
    void setTreePoolPerUnit(bool on);
    // Internal cache only: a unit whose text a worker read takes a copy of it
    // made on the calling thread, for a compile that lets the texts go after
    // the load (their room in that thread's heap then serves the rest of the
    // compile). Off by default: the unit keeps the worker's text, which goes
    // with that worker's builder, in the worker's own heap.
    void setLoadCopiesReadTexts(bool on);
    // Whether a parse-ahead worker digests each unit's text beside its parse
    // (SourceUnit::keepTextDigest). On by default: the split and the build
    // record read every text's digest. A compile that reads none (types
    // only) turns it off; a digest asked for later is made then.
    void setDigestsTextsAhead(bool on);
    // The pool of unit's own syntax tree, null when it has none (a shared
    // cache, or parsed without a pool of its own, or already freed).
    const MemoryPool* unitTreePool(const SourceUnit* unit) const;
    // Frees unit's own tree pool. First the records that would still reach
    // the tree forget it: the program's node-keyed maps are emptied and the
    // type references fix their locations. The IR's node pointers into the
    // tree must not be read afterwards.
    void releaseUnitTree(SourceUnit* unit);
    // releaseUnitTree for a states companion: its parse ran its one finish
    // (the machine's compile), so no late finish reads its tree and the
    // workers' late finishes go on.
    void releaseCompanionTree(SourceUnit* unit);
    // Frees the parse-ahead workers' scan pools (once the parse-ahead has
    // ended; else nothing), their pages back to the system. Every unit's
    // recordedScans must be null first.
    void releaseScanPools();
    size_t entryCount() const;

    // Parse-ahead (internal cache only): prepare (then flushPrepared) hands a
    // file's text to worker threads, which parse it into pools of their own; a later lookup
    // of the same path, text and option takes that unit (waiting for it, or
    // parsing it itself when no worker has started it yet). The unit and its
    // errors are those of a lookup's own parse. endParseAhead stops the
    // workers and drops every prepared unit no lookup took; the units taken
    // live as long as the cache's own.
    bool parsesAhead() const;
    // What a worker does with a unit it parsed, right after the parse, on
    // that worker, with the pool the unit's IR lies in (which only that
    // worker uses until the parse-ahead ends): its results are the load's
    // once a lookup takes the unit. A unit the load parses itself never
    // reaches it.
    // An optional finish is left out while the load waits for a worker's
    // unit (the workers are behind it): the load then makes its results
    // itself. scans is that worker's pool for the environment map's recorded
    // scans, whose pages go back at once with releaseScanPools.
    using Finish = std::function<void(SourceUnit* unit, MemoryPool* pool, MemoryPool* scans)>;
    void prepare(const KString& content, const KString& path, uint32_t flags, int32_t option, Finish finish = {},
        bool optionalFinish = false);
    // The same for a file whose text read gives on the worker that takes it
    // (read must be safe on any thread); takeReadText hands that text to the
    // load's thread once, waiting for the worker, or calling read there when
    // no worker has started the file (the lookup then parses it). An empty
    // text is not parsed ahead.
    using Reader = std::function<KString()>;
    void prepareRead(Reader read, const KString& path, uint32_t flags, int32_t option, Finish finish = {},
        bool optionalFinish = false);
    // An optional finish left out at the parse is run late instead: once a
    // lookup took its unit, by a worker with no file to parse, with a null
    // pool, while the compile goes on reading the unit. Such a finish only
    // reads the unit's syntax and publishes its results atomically; the
    // compile takes them when they are there and makes them itself
    // otherwise (claimLateFinish first, so that no worker starts them).
    // endLoad tells the workers the load has taken its units: they parse no
    // more and end once the late finishes are run or claimed;
    // endLateFinishes (also the first releaseUnitTree, endParseAhead and
    // any release) stops and joins them.
    void endLoad();
    void claimLateFinish(const SourceUnit* unit);
    void endLateFinishes();
    // Tests: every optional finish is left out at the parse and run late.
    void setFinishesLate(bool on);
    // The late finishes workers ran since the cache was made.
    size_t lateFinishesRun() const;
    // False when no file of path was prepared through prepareRead.
    bool takeReadText(const KString& path, KString& text);
    // Hands the files prepared since the last call to the workers.
    void flushPrepared();
    void endParseAhead();
    // On by default where the machine has more than one thread; tests turn
    // it off to compare with a load that parses every file itself.
    void setParseAhead(bool on);
    // The units lookups took from the workers since the cache was made.
    size_t unitsParsedAhead() const;
    // Each lookup then writes "Helium::CompilerCache: Hit|2nd Level Hit|Miss
    // <path>" to standard output. Off unless a test turns it on.
    void setTrace(bool on);

private:
    std::unique_ptr<CompilerCachePrivate> d;
};

} // namespace Helium
