/*
 * Runs mark and sweep over contexts. collect marks from the modules, then the linked root holders,
 * then the native markers, and sweeps what stayed unmarked; marking an object means marking its
 * whole context. Roots and modules do not collect by themselves: they set a shared request flag,
 * and a later collect call does the work if no script runs. The interpreter, the pool and the
 * containers plug in through function pointers and the mark table.
 */
#include "vm/object/gc.h"
#include "vm/object/quiet_root.h"

#include "vm/object/context.h"
#include "vm/object/kivo_module.h"
#include "vm/object/object.h"

#include <cstdlib>
#include <vector>

namespace GC::Detail {
void sweepContexts();
void freeExplicitlyDestroyed();
} // namespace GC::Detail

namespace {

bool g_gcWanted = false;
bool (*g_scriptRunning)() = nullptr;
ListLink* g_roots = nullptr;
ListLink* g_markers = nullptr;
void (*g_releaseSpareBlocks)() = nullptr;
void (*g_breakCycles)() = nullptr;

bool markObjectSlot(GC::Marker* marker, void* slot)
{
    return GC::markObject(marker, *static_cast<Object**>(slot));
}
bool markNothing(GC::Marker*, void*)
{
    return true;
}

// Allocated once and not freed, so the table outlives static destruction. Registering can move the
// entries, so a reference from markFunction holds until the next registration.
std::vector<GC::MarkFunctionEntry>& markFunctions()
{
    // Entries 0 to 2 are predefined; the array and dictionary entries are
    // replaced by the containers when they register.
    static std::vector<GC::MarkFunctionEntry>* table =
        new std::vector<GC::MarkFunctionEntry>{{0, &markObjectSlot}, {1, &markNothing}, {2, &markNothing}};
    return *table;
}

void emptyList(ListLink** head)
{
    while (ListLink* link = *head) {
        *head = link->next;
        // Told last, after next was read and the head moved past it.
        link->forget();
    }
}

struct ExitEmptier {
    ~ExitEmptier() { GC::forgetAllRoots(); }
} g_exitEmptier;

} // namespace

namespace GC {

void Marker::markContext(Context* context)
{
    Context::mark(context);
}

Context* contextOfObject(const Object* object)
{
    return object ? object->context() : nullptr;
}

void requestCollection()
{
    g_gcWanted = true;
}
bool collectionRequested()
{
    return g_gcWanted;
}
void setScriptRunningQuery(bool (*query)())
{
    g_scriptRunning = query;
}

delegate<void()>& collectionStarting()
{
    static delegate<void()>* d = new delegate<void()>;
    return *d;
}
delegate<void()>& collectionFinished()
{
    static delegate<void()>* d = new delegate<void()>;
    return *d;
}
delegate<void()>& contextsDestroyed()
{
    static delegate<void()>* d = new delegate<void()>;
    return *d;
}

bool markObject(Marker*, Object* object)
{
    if (!object)
        return false;
    Context::mark(object->context());
    return true;
}

bool markObject(Object* object)
{
    return markObject(nullptr, object);
}

bool markObjectRef(Marker* marker, const uint64_t* cell)
{
    const uint64_t word = *cell;
    if (word < 4)
        return false;
    // The offset counts from the cell itself: a cell at 0x1000 holding 0x42 drops its low two bits
    // and names the object at 0x1040.
    Object* object = reinterpret_cast<Object*>(reinterpret_cast<uintptr_t>(cell) + (word & ~uint64_t(3)));
    return markObject(marker, object);
}

uint32_t registerMarkFunction(MarkFunctionEntry entry)
{
    markFunctions().push_back(entry);
    return static_cast<uint32_t>(markFunctions().size() - 1);
}

void setPredefinedMarkFunction(uint32_t index, MarkFunctionEntry entry)
{
    if (index < 3)
        markFunctions()[index] = entry;
}

const MarkFunctionEntry& markFunction(uint32_t index)
{
    return markFunctions()[index];
}
uint32_t markFunctionCount()
{
    return static_cast<uint32_t>(markFunctions().size());
}

namespace Detail {
void linkRoot(ListLink* link)
{
    link->pushFront(&g_roots);
    g_gcWanted = true;
}
void rootRequested()
{
    g_gcWanted = true;
}
ListLink** rootList()
{
    return &g_roots;
}
void setSpareBlockRelease(void (*release)())
{
    g_releaseSpareBlocks = release;
}
void setCycleBreaker(void (*breaker)())
{
    g_breakCycles = breaker;
}
} // namespace Detail

MarkerBaseRef::MarkerBaseRef()
{
    m_link.pushFront(&g_markers);
}
MarkerBaseRef::~MarkerBaseRef()
{
    m_link.unlink();
}

void forgetAllRoots()
{
    emptyList(&g_roots);
    emptyList(&g_markers);
}

void collect()
{
    // The request stays set here, so the next call made outside a script function still collects.
    if (g_scriptRunning && g_scriptRunning())
        return;
    collectionStarting().emit();
    // Read after the starting signal, so a listener's request counts now; cleared before the work,
    // so one raised during it waits for the next call.
    const bool wanted = g_gcWanted;
    g_gcWanted = false;
    if (!wanted) {
        collectionFinished().emit();
        return;
    }
    if (g_breakCycles)
        g_breakCycles();
    KivoModule::markAll();
    Marker marker;
    for (ListLink* link = g_roots; link; link = link->next) {
        // Root keeps its object pointer directly before the link, so stepping back one pointer
        // from the link reaches it.
        Object* object = *reinterpret_cast<Object**>(reinterpret_cast<char*>(link) - sizeof(void*));
        if (object)
            markObject(&marker, object);
    }
    for (ListLink* link = g_markers; link; link = link->next)
        listEntry<MarkerBaseRef, 8>(link)->mark(&marker);
    // Contexts go before modules because a context points at its module.
    Detail::sweepContexts();
    KivoModule::sweep();
    Detail::freeExplicitlyDestroyed();
    if (g_releaseSpareBlocks)
        g_releaseSpareBlocks();
    collectionFinished().emit();
}

} // namespace GC
