#include "vm/object/context.h"

#include "core/log/kdebug.h"
#include "core/log/klog.h"
#include "core/string/constant_data_registry.h"
#include "vm/handles/address_set.h"
#include "vm/interpreter/binding_instance.h"
#include "vm/interpreter/binding_state_machine.h"
#include "vm/interpreter/runtime.h"
#include "vm/object/child_change_batch.h"
#include "vm/object/component_type_registry.h"
#include "vm/object/context_image.h"
#include "vm/object/context_image_writer.h"
#include "vm/object/context_record.h"
#include "vm/object/gc.h"
#include "vm/object/kivo_module.h"
#include "vm/object/object.h"
#include "vm/object/value_run.h"
#include "vm/object/vm_log.h"

#include <sys/mman.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <mutex>
#include <string>
#include <vector>

namespace {

// Explicit memory debugging, read once before main.
bool readDebugMemory()
{
    const bool on = std::getenv("KIVO_DEBUG_MEMORY") != nullptr;
    KConstantDataRegistry::setMemoryDebugging(on);
    return on;
}
const bool g_debugMemory = readDebugMemory();

std::atomic<uint32_t> g_contextIds{1};
// Counted from every thread that allocates (a model's rows are built on a
// worker while the main thread runs).
std::atomic<uint64_t> g_allocations{0};
std::atomic<uint64_t> g_frees{0};

ListLink* g_rootContexts = nullptr;

// A list of destroyed contexts waiting to be freed.
struct DeferredList {
    Context* head = nullptr;
};
DeferredList* g_activeDeferred = nullptr;
DeferredList* g_explicitDestroy = nullptr;
bool g_explicitSinceEmission = false;

Context::MemberHook g_memberHooks[8] = {};
void (*g_dependencyNodeCleaner)(Context*) = nullptr;
Context::ImageObjectCheck g_imageObjectCheck = nullptr;
void (*g_creationObserver)(Context*) = nullptr;

struct TracedCell {
    uintptr_t data;
    uintptr_t cell; // tag in the low two bits: 1 an object-reference cell, 0 use the function
    bool (*markFunction)(GC::Marker*, Context*, void*);
    TracedCell* next;
};
static_assert(sizeof(TracedCell) == 32);

struct ReleaseCallback {
    std::function<void(Context*)> callback;
    ReleaseCallback* next = nullptr;
};

constexpr uintptr_t TagMask = 3;

// The owner of every context value by the value's address, so that checking a
// word of a cell against the context's values is one lookup, not a walk of
// the list. Entered when a value is linked, removed when it is deleted.
// Contexts live on several threads (worker loops, compile threads), so the
// index is guarded by its own mutex.
std::mutex& valueOwnersMutex()
{
    static auto* mutex = new std::mutex;
    return *mutex;
}

// Each value's context and type key.
struct ValueOwner {
    const Context* context = nullptr;
    const void* type = nullptr;
};

AddressMap<ValueOwner>& valueOwners()
{
    static auto* owners = new AddressMap<ValueOwner>;
    return *owners;
}

// Runs of values (Context::newValueRun) by their first address: a value of a
// run is one at a whole number of strides from its start. Guarded by the
// same mutex as the index of single values.
struct ValueRun {
    uintptr_t end;
    size_t stride;
    ValueOwner owner;
};

std::map<uintptr_t, ValueRun>& valueRuns()
{
    static auto* runs = new std::map<uintptr_t, ValueRun>;
    return *runs;
}

// The owner of the value at address, single or in a run; null for none. The
// caller holds the mutex.
const ValueOwner* findValueOwner(const void* address)
{
    if (const ValueOwner* found = valueOwners().find(address))
        return found;
    const auto& runs = valueRuns();
    if (runs.empty())
        return nullptr;
    const uintptr_t a = reinterpret_cast<uintptr_t>(address);
    auto it = runs.upper_bound(a);
    if (it == runs.begin())
        return nullptr;
    --it;
    const ValueRun& run = it->second;
    return a < run.end && (a - it->first) % run.stride == 0 ? &run.owner : nullptr;
}

Context* contextOfSibling(ListLink* link)
{
    return listEntry<Context, offsetof(Context, siblingLink)>(link);
}

void closeDeferred(DeferredList* list)
{
    if (list != g_activeDeferred)
        return;
    if (list->head) {
        if (g_explicitSinceEmission) {
            g_explicitSinceEmission = false;
            GC::contextsDestroyed().emit();
        }
        while (Context* c = list->head) {
            list->head = c->nextDeferred;
            Context::free(c);
        }
    }
    g_activeDeferred = nullptr;
}

// Flags the context and all its descendants. Iterative: a parent chain can be
// far deeper than the stack.
void flagDying(Context* context)
{
    context->flags |= Context::Dying;
    // Most contexts have no children: nothing to walk, nothing to allocate.
    if (!context->childList)
        return;
    std::vector<ListLink*> pending{context->childList};
    while (!pending.empty()) {
        ListLink* link = pending.back();
        pending.pop_back();
        for (; link; link = link->next) {
            Context* child = contextOfSibling(link);
            child->flags |= Context::Dying;
            if (child->childList)
                pending.push_back(child->childList);
        }
    }
}

// The vtable word of an object in a block.
const void* vtableAt(const char* block, uint64_t offset)
{
    const void* vtable;
    std::memcpy(&vtable, block + offset, sizeof vtable);
    return vtable;
}

// Every object in a block (an 8-aligned word holding a registered type's
// vtable) must have the contextOffset that leads back to the block's start:
// Object::context() adds it unchecked, and everything an object does with its
// context (meta-object, cleanups, cells) goes through it. Null when all do,
// else the refusal. With a writable block, the run-time bits of each object's
// flags are cleared as well: an image that carries "destroy callback
// registered" or "polish queued" would otherwise keep the object's cleanup
// from ever being registered (its private parts leak) or its polish from ever
// being queued.
const char* strayObjectOffset(const char* block, size_t blockSize, char* clearRunTimeFlags = nullptr)
{
    constexpr uint64_t RunTimeFlags = Object::DestroyCallbackRegistered | Object::PolishQueued;
    constexpr size_t FlagsWord = 24; // Object::flags
    if (blockSize < Context::HeaderSize + sizeof(Object))
        return nullptr;
    const ComponentTypeRegistry* registry = ComponentTypeRegistry::instance();
    for (size_t offset = Context::HeaderSize; offset <= blockSize - sizeof(Object); offset += 8) {
        if (!registry->isKnownVtable(vtableAt(block, offset)))
            continue;
        int64_t contextOffset;
        std::memcpy(&contextOffset, block + offset + 8, 8); // Object::contextOffset
        if (contextOffset != -static_cast<int64_t>(offset))
            return "object's context offset does not lead back to its context";
        if (const auto check = registry->imageWordsRefusalOf(vtableAt(block, offset))) {
            if (const char* refusal = check(block + offset, blockSize - offset))
                return refusal;
        }
        if (clearRunTimeFlags) {
            uint64_t flags;
            std::memcpy(&flags, block + offset + FlagsWord, 8);
            flags &= ~RunTimeFlags;
            std::memcpy(clearRunTimeFlags + offset + FlagsWord, &flags, 8);
        }
        if (g_imageObjectCheck) {
            if (const char* refusal = g_imageObjectCheck(block, blockSize, offset))
                return refusal;
        }
    }
    return nullptr;
}

// An item's anchor record (two 32-byte constraints, each with a target word
// at its offset 8) lies in the module image, and each target reference
// resolves from the item inside the block: bit 0 set, an object at the item
// plus the word; otherwise an 8-byte link slot at the item plus the word.
// Null when the record is sound, else the refusal.
const char* anchorRecordRefusal(
    const KivoModule* module, const char* block, size_t blockSize, uint64_t itemWord, uint32_t recordOffset)
{
    const uint64_t item = itemWord & ~uint64_t(3);
    if (item % 8 != 0 || item < Context::HeaderSize || item > blockSize || blockSize - item < sizeof(Object))
        return "anchor record's item is not an object inside the context";
    constexpr size_t RecordBytes = 64;
    if (recordOffset % 8 != 0 || recordOffset < 8 || recordOffset > module->imageSize() ||
        module->imageSize() - recordOffset < RecordBytes)
        return "anchor record outside the module image";
    for (size_t half = 0; half < 2; ++half) {
        uint64_t word;
        std::memcpy(&word, module->imageBase() + recordOffset + half * 32 + 8, 8);
        if (word == 0)
            continue;
        const bool direct = word & 1;
        // The word is a signed distance: added as unsigned integers, which
        // wrap instead of overflowing.
        const int64_t at = static_cast<int64_t>(item + (direct ? word & ~uint64_t(1) : word));
        const uint64_t need = direct ? sizeof(Object) : 8;
        if (at % 8 != 0 || at < int64_t(Context::HeaderSize) || uint64_t(at) > blockSize ||
            blockSize - uint64_t(at) < need)
            return "anchor target reference outside the context";
        if (direct && !ComponentTypeRegistry::instance()->isKnownVtable(vtableAt(block, uint64_t(at))))
            return "anchor target reference is not an object inside the context";
    }
    return nullptr;
}

// A binding instance that a member record lists (kinds 4 and 6): its bytes lie
// inside the block, and what the bytes say is image data only. Its dependency
// head must be empty (an image holds no run-time nodes, and a head from the
// bytes would be followed as a pointer), and it may not claim to be a custom
// instance (those are native objects, run through their vtable). Null when it
// is sound, else the refusal.
const char* bindingRecordRefusal(const char* block, size_t blockSize, uint64_t target)
{
    if (target % 8 != 0 || target < Context::HeaderSize || target > blockSize ||
        blockSize - target < sizeof(BindingInstance))
        return "binding instance outside the context";
    BindingInstance instance;
    std::memcpy(static_cast<void*>(&instance), block + target, sizeof instance);
    if (instance.dependencies)
        return "binding instance's dependency list is not empty in the image";
    if (instance.flags & BindingInstance::Custom)
        return "binding instance claims to be a native one";
    return nullptr;
}

// The bytes of the map of a block's binding-instance words: one bit per
// 8-byte word, the last one partial when the size is no multiple of 8.
size_t bindingWordsMapBytes(size_t blockSize)
{
    return ((blockSize + 7) / 8 + 63) / 64 * 8;
}

// Writes the map at `at` (bindingWordsMapBytes of the block) from the
// binding records of the member list, whose targets were checked to lie
// inside the block.
const uint64_t* markBindingWords(size_t blockSize, char* at, const char* memberList, size_t memberCount)
{
    auto* map = reinterpret_cast<uint64_t*>(at);
    std::memset(map, 0, bindingWordsMapBytes(blockSize));
    for (size_t i = 0; i < memberCount; ++i) {
        ContextMemberRecord r;
        std::memcpy(&r, memberList + i * 16, sizeof r);
        if (r.kind != ContextImageWriter::Binding && r.kind != ContextImageWriter::PropertyBinding)
            continue;
        const uint64_t target = r.word & ~uint64_t(3);
        if (target > blockSize || blockSize - target < sizeof(BindingInstance))
            continue;
        for (uint64_t word = target / 8; word < (target + sizeof(BindingInstance) + 7) / 8; ++word)
            map[word / 64] |= uint64_t(1) << (word % 64);
    }
    return map;
}

// Bindings and state machines write their records as they run (a binding's
// dependency list, a machine's run words and slots), so records whose bytes
// overlap would overwrite each other's words: such an image is refused. A
// record listed twice is one record. Targets were checked to lie inside the
// block before.
const char* overlappingRunRecords(
    const KivoModule* module, const char* block, size_t blockSize, const char* memberList, size_t memberCount)
{
    struct Span {
        uint64_t start, end;
        bool machine;
        bool operator<(const Span& other) const
        {
            return start != other.start ? start < other.start
                : end != other.end      ? end < other.end
                                        : machine < other.machine;
        }
        bool operator==(const Span& other) const = default;
    };
    std::vector<Span> spans;
    for (size_t i = 0; i < memberCount; ++i) {
        ContextMemberRecord r;
        std::memcpy(&r, memberList + i * 16, sizeof r);
        const uint64_t target = r.word & ~uint64_t(3);
        if (r.kind == ContextImageWriter::Binding || r.kind == ContextImageWriter::PropertyBinding)
            spans.push_back({target, target + sizeof(BindingInstance), false});
        else if (r.kind == ContextImageWriter::StateMachine && target < blockSize)
            spans.push_back(
                {target, target + Vador::Machine::recordExtent(module, block + target, blockSize - target), true});
    }
    if (spans.size() < 2)
        return nullptr;
    std::sort(spans.begin(), spans.end());
    uint64_t reach = spans.front().end;
    for (size_t i = 1; i < spans.size(); ++i) {
        if (spans[i] == spans[i - 1])
            continue;
        if (spans[i].start < reach)
            return "binding or state machine records overlap in the context";
        reach = std::max(reach, spans[i].end);
    }
    return nullptr;
}

// Whether a registered type's object lies at an offset of a block, its whole
// instance (the size its type gives) inside the block.
bool objectFits(const char* block, size_t blockSize, uint64_t offset)
{
    if (offset % 8 != 0 || offset < Context::HeaderSize || offset > blockSize || blockSize - offset < sizeof(Object))
        return false;
    const size_t size = ComponentTypeRegistry::instance()->instanceSizeOf(vtableAt(block, offset));
    return size != 0 && blockSize - offset >= size;
}

// Context images that passed the creation checks, by module and record
// image: a `for each` makes the same record's context once per row, and the
// block it decodes to is the same each time. A record whose image bytes,
// member list, type count and object check all equal the remembered ones
// copies the remembered block and skips the scan; anything else is decoded
// and checked as the first time. Anchor records read module bytes outside
// the image and are checked at every creation.
struct CheckedImage {
    std::string image; // the record's image bytes, as in the module
    std::string members; // its member records
    std::string block; // the block they decode to, as checked (run-time flags cleared)
    uint32_t types = 0; // registered component types when it was checked
    Context::ImageObjectCheck objectCheck = nullptr;
    bool raw = false;
};
constexpr size_t CheckedImageLimit = 256; // entries kept before the table starts again
constexpr size_t CheckedBlockLimit = 64 * 1024; // larger blocks are checked each time
std::mutex g_checkedMutex;
std::map<std::pair<const KivoModule*, const char*>, CheckedImage> g_checkedImages;

bool sameCheckedImage(const CheckedImage& known, const char* image, size_t bytes, const char* members,
    size_t memberBytes, bool raw, uint32_t types)
{
    return known.raw == raw && known.types == types && known.objectCheck == g_imageObjectCheck &&
        known.image.size() == bytes && known.members.size() == memberBytes &&
        std::memcmp(known.image.data(), image, bytes) == 0 &&
        (memberBytes == 0 || std::memcmp(known.members.data(), members, memberBytes) == 0);
}

} // namespace

bool Context::objectsPointHome(const char* block, size_t blockSize)
{
    if (const char* refusal = strayObjectOffset(block, blockSize)) {
        Ruda::VM::logRefusal(refusal);
        return false;
    }
    return true;
}

void ContextDetail::prepareNativeObject(Context* context, Object* object)
{
    object->flags |= Object::NativeCreated;
    object->contextOffset = reinterpret_cast<char*>(context) - reinterpret_cast<char*>(object);
}

// --- memory ---

bool Context::debugMemory()
{
    return g_debugMemory;
}
uint64_t Context::allocationCount()
{
    return g_allocations.load(std::memory_order_relaxed);
}
uint64_t Context::freeCount()
{
    return g_frees.load(std::memory_order_relaxed);
}

void* Context::allocate(size_t size)
{
    void* block = nullptr;
    if (!g_debugMemory) {
        block = std::malloc(size ? size : 1);
    } else if (size <= SIZE_MAX - 16) {
        void* map = mmap(nullptr, size + 16, PROT_READ | PROT_WRITE, MAP_ANONYMOUS | MAP_PRIVATE, -1, 0);
        if (map != MAP_FAILED) {
            *static_cast<uint64_t*>(map) = size;
            block = static_cast<char*>(map) + 16;
        }
    }
    if (!block) {
        KLog() << "Kivo VM: out of memory: a block of " << static_cast<uint64_t>(size) << " bytes";
        return nullptr;
    }
    g_allocations.fetch_add(1, std::memory_order_relaxed);
    return block;
}

void* Context::allocateZeroed(size_t size)
{
    void* block = allocate(size);
    if (block)
        std::memset(block, 0, size);
    return block;
}

void Context::freeMemory(void* block)
{
    if (!block)
        return;
    g_frees.fetch_add(1, std::memory_order_relaxed);
    if (!g_debugMemory) {
        std::free(block);
        return;
    }
    // The range is never handed out again, so a late access traps.
    char* map = static_cast<char*>(block) - 16;
    const size_t size = *reinterpret_cast<uint64_t*>(map) + 16;
    madvise(map, size, MADV_FREE);
    mprotect(map, size, PROT_NONE);
}

void Context::protectMemory(void* block, bool readOnly)
{
    if (!g_debugMemory || !block)
        return;
    char* map = static_cast<char*>(block) - 16;
    // The size word sits in the mapping's first page; read it while writable.
    mprotect(map, 16, PROT_READ | PROT_WRITE);
    const size_t size = *reinterpret_cast<uint64_t*>(map) + 16;
    mprotect(map, size, readOnly ? PROT_READ : PROT_READ | PROT_WRITE);
}

// --- creation ---

void Context::setMemberHook(uint32_t kind, MemberHook hook)
{
    if (kind < 8)
        g_memberHooks[kind] = hook;
}

void Context::setImageObjectCheck(ImageObjectCheck check)
{
    g_imageObjectCheck = check;
}

void Context::setDependencyNodeCleaner(void (*cleaner)(Context*))
{
    g_dependencyNodeCleaner = cleaner;
}

KResult<Context*> Context::tryCreate(KivoModule* module, const CompiledContextRecord* record, Context* parent,
    const std::function<void(Context*)>& onCreated, Object* creator, Ruda::VM::JSContext* caller, int options)
{
    if (!module || !record)
        return Ruda::VM::refusal("context record without a module");
    // A module's bindings record their dependencies through the run time's
    // binding engine: it is set up before the first context runs any,
    // whether or not a script ran before.
    Ruda::VM::Runtime::instance();
    // Conditional values select by the device the run time imitates.
    BindingInstance::followDevice();
    const char* image = nullptr;
    size_t bytes = 0;
    const char* memberList = nullptr;
    size_t memberCount = 0;
    const KResult<void> checked = module->tryCheckRecord(*record, &image, &bytes, &memberList, &memberCount);
    if (!checked)
        return checked.error();

    // The spare room for what the bindings record as they run.
    size_t bindings = 0;
    for (size_t i = 0; i < memberCount; ++i) {
        uint32_t kind;
        std::memcpy(&kind, memberList + i * 16 + offsetof(ContextMemberRecord, kind), sizeof kind);
        bindings += kind == ContextImageWriter::Binding || kind == ContextImageWriter::PropertyBinding;
    }
    // A block with bindings has the room's header even past the limit (with
    // no room left then), followed by the map of its instances' words.
    const size_t spareBytes =
        bindings ? sizeof(SpareRoom) + (bindings <= SpareBindingLimit ? bindings * SpareBytesPerBinding : 0) : 0;
    auto tailBytes = [&](size_t size) { return spareBytes + (bindings ? bindingWordsMapBytes(size) : 0); };

    // Build the block: from the remembered checked block when this record
    // made one from the same bytes before.
    const size_t memberBytes = memberCount * 16;
    const uint32_t types = ComponentTypeRegistry::instance()->typeCount();
    const std::pair<const KivoModule*, const char*> checkedKey{module, image};
    bool checkedBefore = false;
    size_t blockSize = 0;
    char* block = nullptr;
    {
        std::lock_guard<std::mutex> lock(g_checkedMutex);
        const auto known = g_checkedImages.find(checkedKey);
        if (known != g_checkedImages.end() &&
            sameCheckedImage(known->second, image, bytes, memberList, memberBytes, record->isRaw(), types)) {
            blockSize = known->second.block.size();
            block = static_cast<char*>(allocate(((blockSize + 7) & ~size_t(7)) + tailBytes(blockSize)));
            if (!block)
                return KError{KErrorCode::OutOfMemory, "out of memory"};
            std::memcpy(block, known->second.block.data(), blockSize);
            checkedBefore = true;
        }
    }
    if (!checkedBefore && record->isRaw()) {
        if (bytes < HeaderSize)
            return Ruda::VM::refusal("raw context image smaller than its header");
        blockSize = bytes;
        block = static_cast<char*>(allocate(((blockSize + 7) & ~size_t(7)) + tailBytes(blockSize)));
        if (!block)
            return KError{KErrorCode::OutOfMemory, "out of memory"};
        std::memcpy(block, image, bytes);
    } else if (!checkedBefore) {
        const KResult<int64_t> words = ContextImage::checkedDecodedWords(image, bytes);
        if (!words)
            return words.error();
        if (static_cast<uint64_t>(words.value()) * 4 < HeaderSize)
            return Ruda::VM::refusal("encoded context image smaller than its header");
        blockSize = static_cast<size_t>(words.value()) * 4;
        block = static_cast<char*>(allocate(((blockSize + 7) & ~size_t(7)) + tailBytes(blockSize)));
        if (!block)
            return KError{KErrorCode::OutOfMemory, "out of memory"};
        const KResult<void> decoded =
            ContextImage::decode(image, bytes, block, blockSize, &ComponentTypeRegistry::vtableOf);
        if (!decoded) {
            freeMemory(block);
            return decoded.error();
        }
    }

    // Check the member records and the root before anything runs, so that a
    // refused image leaves nothing half-done.
    auto fits = [&](uint64_t offset) { return objectFits(block, blockSize, offset); };
    bool ok = true;
    const char* refusal = nullptr;
    for (size_t i = 0; i < memberCount && ok; ++i) {
        ContextMemberRecord r;
        std::memcpy(&r, memberList + i * 16, sizeof r);
        const uint64_t target = r.word & ~uint64_t(3);
        if (r.kind == 0 || r.kind > ContextImageWriter::AnchorRecord)
            continue; // other kinds are ignored
        if (checkedBefore && r.kind != ContextImageWriter::AnchorRecord)
            continue;
        if (r.kind == ContextImageWriter::AnchorRecord) {
            refusal = anchorRecordRefusal(module, block, blockSize, r.word, r.extra);
            ok = !refusal;
        } else if (r.kind == ContextImageWriter::Construction) {
            if (target >= module->imageSize()) {
                ok = false;
                refusal = "construction code outside the module image";
            }
        } else if (r.kind == ContextImageWriter::Initialize || r.kind == ContextImageWriter::CompleteInitialize) {
            if (!fits(target)) {
                ok = false;
                refusal = "member record target is not an object inside the context";
            }
        } else if (r.kind == ContextImageWriter::Binding || r.kind == ContextImageWriter::PropertyBinding) {
            refusal = bindingRecordRefusal(block, blockSize, target);
            ok = !refusal;
        } else if (target < HeaderSize || target >= blockSize) {
            ok = false;
            refusal = "member record target outside the context";
        }
    }
    if (ok && !checkedBefore && (refusal = overlappingRunRecords(module, block, blockSize, memberList, memberCount)))
        ok = false;
    // The member list is read in place as the members run: no dependency
    // node laid out in the image may lie on it, where linking the node (or
    // cutting a refused link) would change a record already checked.
    if (ok && !checkedBefore && memberList &&
        !module->keepInPlace({{static_cast<uint64_t>(memberList - module->imageBase()), memberCount * 16 + 8}})) {
        ok = false;
        refusal = "context member list lies over dependency nodes";
    }
    int64_t rootOffset;
    std::memcpy(&rootOffset, block + offsetof(Context, rootOffset), 8);
    if (!checkedBefore) {
        if (ok && rootOffset != 0 && (rootOffset < 0 || !fits(static_cast<uint64_t>(rootOffset)))) {
            ok = false;
            refusal = "context root object outside the context";
        }
        if (ok && (refusal = strayObjectOffset(block, blockSize, block)))
            ok = false;
    }
    if (!ok) {
        freeMemory(block);
        return Ruda::VM::refusal(refusal);
    }
    if (!checkedBefore && blockSize <= CheckedBlockLimit) {
        std::lock_guard<std::mutex> lock(g_checkedMutex);
        if (g_checkedImages.size() >= CheckedImageLimit)
            g_checkedImages.clear();
        CheckedImage& known = g_checkedImages[checkedKey];
        known.image.assign(image, bytes);
        known.members.assign(memberList ? memberList : "", memberBytes);
        known.block.assign(block, blockSize);
        known.types = types;
        known.objectCheck = g_imageObjectCheck;
        known.raw = record->isRaw();
    }

    DeferredList local;
    const bool opened = !g_activeDeferred;
    if (opened)
        g_activeDeferred = &local;
    module->setCollectable();

    // The header: list heads from the image are never trusted.
    Context* context = reinterpret_cast<Context*>(block);
    std::memset(block, 0, HeaderSize);
    context->rootOffset = rootOffset;
    context->imageBase = module->imageBase();
    context->module = module;
    context->id = g_contextIds.fetch_add(1);
    context->parent = parent;
    context->creator = creator;
    context->recordWord = record->recordWord;
    module->noteUnitSource(record->recordWord, record->sourceText);
    context->blockBytes = static_cast<uint32_t>(blockSize);
    if (spareBytes) {
        auto* room = reinterpret_cast<SpareRoom*>(block + ((blockSize + 7) & ~size_t(7)));
        room->next = reinterpret_cast<char*>(room + 1);
        room->end = reinterpret_cast<char*>(room) + spareBytes;
        room->freeNodes = nullptr;
        room->bindingWords =
            markBindingWords(blockSize, reinterpret_cast<char*>(room) + spareBytes, memberList, memberCount);
        context->releaseCallbacks = HasSpareRoom;
    }
    if (options & OptionSafeMode)
        context->flags |= SafeMode;
    if (options & OptionSecond)
        context->flags |= SecondOption;
    if (parent)
        context->flags |= parent->flags & (SafeMode | SecondOption);
    context->siblingLink.pushFront(parent ? &parent->childList : &g_rootContexts);
    // A context made inside one of the same module (a repeated row, a nested
    // component) lies within its parent's life, and its parent's entry names
    // the same block: only the outermost context of a module registers it.
    if (!(module->options() & KivoModule::CopyBorrowedText) && !module->storageBuffer().isEmpty() &&
        !(parent && parent->module == module))
        KConstantDataRegistry::registerBlock(KContextHandle(context), module->storageBuffer(), false);

    if (onCreated)
        onCreated(context);

    for (size_t i = 0; i < memberCount && !context->isDying(); ++i) {
        ContextMemberRecord r;
        std::memcpy(&r, memberList + i * 16, sizeof r);
        const uint64_t target = r.word & ~uint64_t(3);
        switch (r.kind) {
        case ContextImageWriter::Construction:
            if (caller && g_memberHooks[ContextImageWriter::Construction])
                g_memberHooks[ContextImageWriter::Construction](context, module->imageBase() + target, caller);
            break;
        case ContextImageWriter::Initialize:
            reinterpret_cast<Object*>(block + target)->initialize();
            break;
        case ContextImageWriter::CompleteInitialize:
            reinterpret_cast<Object*>(block + target)->completeInitialize();
            break;
        case ContextImageWriter::Binding:
        case ContextImageWriter::StateMachine:
        case ContextImageWriter::PropertyBinding:
        case ContextImageWriter::GlobalEvent:
            if (g_memberHooks[r.kind])
                g_memberHooks[r.kind](context, block + target, caller);
            break;
        default:
            break;
        }
    }

    GC::requestCollection();
    if (opened)
        closeDeferred(&local);
    return context;
}

Context* Context::create(KivoModule* module, const CompiledContextRecord* record, Context* parent,
    const std::function<void(Context*)>& onCreated, Object* creator, Ruda::VM::JSContext* caller, int options)
{
    KResult<Context*> context = tryCreate(module, record, parent, onCreated, creator, caller, options);
    if (!context) {
        Ruda::VM::logRefusal(context.error());
        return nullptr;
    }
    return context.value();
}

Context* Context::createNative(KivoModule* module, Context* parent, size_t instanceSize, size_t extraBytes, int options,
    Object* (*construct)(void* at))
{
    const size_t size = HeaderSize + instanceSize + extraBytes;
    char* block = static_cast<char*>(allocateZeroed(size));
    if (!block)
        return nullptr;
    Context* context = reinterpret_cast<Context*>(block);
    KivoModule* owner = parent ? parent->module : module;
    if (owner) {
        context->module = owner;
        context->imageBase = owner->imageBase();
        owner->setCollectable();
    }
    context->id = g_contextIds.fetch_add(1);
    context->blockBytes = static_cast<uint32_t>(size);
    context->flags =
        NativeRoot | ((options & OptionSafeMode) ? SafeMode : 0) | ((options & OptionSecond) ? SecondOption : 0);
    if (parent) {
        context->parent = parent;
        context->flags |= parent->flags & (SafeMode | SecondOption);
    }
    uint64_t marker = Object::UninitialisedMarker;
    std::memcpy(block + HeaderSize + 24, &marker, 8); // Object::flags
    Object* object = construct(block + HeaderSize);
    object->flags |= Object::NativeCreated;
    object->contextOffset = -static_cast<int64_t>(HeaderSize);
    context->rootOffset = HeaderSize;
    context->siblingLink.pushFront(parent ? &parent->childList : &g_rootContexts);
    object->initialize();
    GC::requestCollection();
    return context;
}

void Context::adoptBlock(Context* context, uint32_t blockBytes)
{
    context->id = g_contextIds.fetch_add(1);
    context->blockBytes = blockBytes;
    context->siblingLink.pushFront(&g_rootContexts);
}

void Context::setCreationObserver(void (*observer)(Context*))
{
    g_creationObserver = observer;
}

bool Context::hasCreationObserver()
{
    return g_creationObserver != nullptr;
}

void Context::announceToInspector(Context* context)
{
    if (g_creationObserver && context)
        g_creationObserver(context);
}

KString Context::baseLocation() const
{
    return module ? module->unitSource(recordWord) : KString();
}

KString Context::relativeUrl(const KString& url) const
{
    // Relative text resolves against the base's folder (everything up to its
    // last "/"), so that folder is what comes off again.
    const KString base = baseLocation();
    const int slash = base.lastIndexOf(KChar('/'));
    if (slash < 0)
        return url;
    const KString folder = base.left(slash + 1);
    return url.length() > folder.length() && url.startsWith(folder) ? url.mid(folder.length()) : url;
}

Object* Context::rootObject() const
{
    return rootOffset ? reinterpret_cast<Object*>(reinterpret_cast<char*>(const_cast<Context*>(this)) + rootOffset)
                      : nullptr;
}

size_t Context::blockSize() const
{
    return blockBytes;
}

void Context::linkValue(ValueCleanup* value)
{
    value->next = reinterpret_cast<ValueCleanup*>(values & ~TagMask);
    values = reinterpret_cast<uintptr_t>(value) | (values & TagMask);
    if (const void* address = value->valueAddress()) {
        std::lock_guard<std::mutex> lock(valueOwnersMutex());
        valueOwners().set(address, {this, value->valueType()});
    }
}

void ContextValues::linkRun(
    Context* context, Context::ValueCleanup* run, void* start, size_t bytes, size_t stride, const void* type)
{
    run->next = reinterpret_cast<Context::ValueCleanup*>(context->values & ~TagMask);
    context->values = reinterpret_cast<uintptr_t>(run) | (context->values & TagMask);
    const uintptr_t at = reinterpret_cast<uintptr_t>(start);
    std::lock_guard<std::mutex> lock(valueOwnersMutex());
    valueRuns()[at] = {at + bytes, stride ? stride : 1, {context, type}};
}

// The context whose value lies at address; null for none.
static const Context* valueOwner(const void* address)
{
    std::lock_guard<std::mutex> lock(valueOwnersMutex());
    const ValueOwner* found = findValueOwner(address);
    return found ? found->context : nullptr;
}

bool Context::ownsValue(const void* address) const
{
    return valueOwner(address) == this;
}

bool Context::ownsValueTyped(const void* address, const void* type) const
{
    std::lock_guard<std::mutex> lock(valueOwnersMutex());
    const ValueOwner* found = findValueOwner(address);
    return found && found->context == this && found->type == type;
}

bool Context::chainOwnsValue(const void* address) const
{
    const Context* owner = valueOwner(address);
    for (const Context* c = this; c; c = c->parent) {
        if (c == owner)
            return true;
    }
    return false;
}

bool Context::blockContains(const void* address, size_t bytes) const
{
    const uintptr_t a = reinterpret_cast<uintptr_t>(address);
    for (const Context* c = this; c; c = c->parent) {
        const uintptr_t start = reinterpret_cast<uintptr_t>(c) + HeaderSize;
        const uintptr_t end = reinterpret_cast<uintptr_t>(c) + c->blockBytes;
        if (a >= start && a <= end && bytes <= end - a)
            return true;
    }
    return false;
}

bool Context::coversBindingInstance(const char* begin, const char* end) const
{
    for (const Context* c = this; c; c = c->parent) {
        const char* start = reinterpret_cast<const char*>(c);
        if (begin < start + HeaderSize || begin >= start + c->blockBytes)
            continue;
        if (!(c->releaseCallbacks & HasSpareRoom))
            return false;
        const auto* room = reinterpret_cast<const SpareRoom*>(start + ((size_t(c->blockBytes) + 7) & ~size_t(7)));
        const uint64_t* map = room->bindingWords;
        if (!map || end <= begin)
            return false;
        const size_t first = size_t(begin - start) / 8;
        const size_t last = std::min(size_t(end - 1 - start), size_t(c->blockBytes) - 1) / 8;
        for (size_t word = first; word <= last; ++word) {
            if (map[word / 64] & (uint64_t(1) << (word % 64)))
                return true;
        }
        return false;
    }
    return false;
}

bool Context::holdsObject(const void* address) const
{
    const uintptr_t a = reinterpret_cast<uintptr_t>(address);
    if (a % 8 != 0)
        return false;
    // Types are never unregistered, so a vtable once found known stays so:
    // the last one found answers the next check without the registry's hash
    // (calls and reads on one object check it again and again).
    static std::atomic<const void*> lastKnownVtable{nullptr};
    for (const Context* c = this; c; c = c->parent) {
        const uintptr_t start = reinterpret_cast<uintptr_t>(c) + HeaderSize;
        const uintptr_t end = reinterpret_cast<uintptr_t>(c) + c->blockBytes;
        if (a < start || a > end || sizeof(Object) > end - a)
            continue;
        const char* block = reinterpret_cast<const char*>(c);
        const uint64_t offset = a - reinterpret_cast<uintptr_t>(c);
        // A block decoded from a module image holds bytes that came from
        // outside: only a registered type's vtable makes an object there.
        // Blocks made around a native object, or without a module, hold
        // objects constructed here, of classes the registry need not know.
        const bool decoded = c->module && !(c->flags & NativeRoot);
        if (decoded) {
            const void* vtable = vtableAt(block, offset);
            if (!vtable || vtable != lastKnownVtable.load(std::memory_order_relaxed)) {
                if (!ComponentTypeRegistry::instance()->isKnownVtable(vtable))
                    return false;
                lastKnownVtable.store(vtable, std::memory_order_relaxed);
            }
        }
        int64_t contextOffset;
        std::memcpy(&contextOffset, block + offset + 8, 8); // Object::contextOffset
        return contextOffset == -static_cast<int64_t>(offset);
    }
    return false;
}

bool Context::valueContains(const void* owner, const void* address, size_t bytes) const
{
    const uintptr_t a = reinterpret_cast<uintptr_t>(address);
    for (auto* value = reinterpret_cast<ValueCleanup*>(values & ~TagMask); value; value = value->next) {
        if (value->valueAddress() != owner)
            continue;
        const uintptr_t start = reinterpret_cast<uintptr_t>(owner);
        const uintptr_t end = start + value->valueBytes();
        return a >= start && a <= end && bytes <= end - a;
    }
    return false;
}

bool Context::tracesCell(const void* cell) const
{
    for (auto* entry = reinterpret_cast<TracedCell*>(cells & ~TagMask); entry; entry = entry->next) {
        if ((entry->cell & ~TagMask) == reinterpret_cast<uintptr_t>(cell))
            return true;
    }
    return false;
}

// --- destruction ---

namespace {

// What destruction does to a context before its children go.
void beginDestroy(Context* context)
{
    Object::removeFromPolishQueue(context);
    ChildChangeBatch::forget(context);

    auto* release = reinterpret_cast<ReleaseCallback*>(context->releaseCallbacks & ~TagMask);
    context->releaseCallbacks &= TagMask;
    while (release) {
        ReleaseCallback* next = release->next;
        delete release;
        release = next;
    }

    if (g_dependencyNodeCleaner)
        g_dependencyNodeCleaner(context);
}

// The rest of destruction, once the children are gone.
void finishDestroy(Context* context)
{
    while (ListLink* link = context->cleanups) {
        Context::Cleanup* cleanup = listEntry<Context::Cleanup, 8>(link);
        link->unlink();
        cleanup->run();
    }

    for (auto* value = reinterpret_cast<Context::ValueCleanup*>(context->values & ~TagMask); value; value = value->next)
        value->cleanup();

    auto* cell = reinterpret_cast<TracedCell*>(context->cells & ~TagMask);
    context->cells &= TagMask;
    while (cell) {
        TracedCell* next = cell->next;
        delete cell;
        cell = next;
    }

    while (ListLink* link = context->marks)
        link->unlink();

    context->siblingLink.unlink();
    context->parent = nullptr;
    KConstantDataRegistry::unregisterBlock(KContextHandle(context));

    if (g_activeDeferred) {
        context->nextDeferred = g_activeDeferred->head;
        g_activeDeferred->head = context;
        return;
    }
    KDebug::errorFormat(
        "Immediate destroy for context %p.  This is probably a bug in Kivo.", static_cast<void*>(context));
    // Its memory may still be in use up the stack: the next collection frees it.
    if (!g_explicitDestroy)
        g_explicitDestroy = new DeferredList;
    context->nextDeferred = g_explicitDestroy->head;
    g_explicitDestroy->head = context;
}

} // namespace

// Depth first, as a recursion would: a context's own steps, then each of its
// children (newest first, each destroyed whole before the next is looked
// up), then the rest of its own steps. An explicit stack, because a parent
// chain can be far deeper than the machine's.
void Context::destroy(Context* context)
{
    beginDestroy(context);
    // A context without children (most are) needs no stack.
    if (!context->childList) {
        finishDestroy(context);
        return;
    }
    std::vector<Context*> open{context};
    while (!open.empty()) {
        Context* top = open.back();
        if (ListLink* child = top->childList) {
            Context* next = contextOfSibling(child);
            beginDestroy(next);
            open.push_back(next);
            continue;
        }
        open.pop_back();
        finishDestroy(top);
    }
}

void Context::destroyExplicitly(Context* context)
{
    if (!context)
        return;
    if (!g_explicitDestroy) {
        g_explicitDestroy = new DeferredList;
        if (g_activeDeferred) {
            g_explicitDestroy->head = g_activeDeferred->head;
            g_activeDeferred->head = nullptr;
        }
        g_activeDeferred = g_explicitDestroy;
    }
    g_explicitSinceEmission = true;
    flagDying(context);
    DeferredList* saved = g_activeDeferred;
    g_activeDeferred = g_explicitDestroy;
    destroy(context);
    g_activeDeferred = saved;
}

void Context::free(Context* context)
{
    auto* value = reinterpret_cast<ValueCleanup*>(context->values & ~TagMask);
    freeMemory(context);
    {
        // Out of the index first; the values' own destructors run unlocked.
        std::lock_guard<std::mutex> lock(valueOwnersMutex());
        auto& owners = valueOwners();
        for (ValueCleanup* entry = value; entry; entry = entry->next) {
            // A value that is not in the index of single values starts a run.
            if (const void* address = entry->valueAddress(); address && !owners.erase(address))
                valueRuns().erase(reinterpret_cast<uintptr_t>(address));
        }
    }
    while (value) {
        ValueCleanup* next = value->next;
        delete value;
        value = next;
    }
}

// --- marking ---

// Marks what one marked context keeps alive: its marks and traced cells.
static void markHeld(Context* context)
{
    GC::Marker marker;
    for (ListLink* link = context->marks; link;) {
        ListLink* next = link->next;
        Context::Mark* m = listEntry<Context::Mark, 8>(link);
        if (!m->mark(&marker))
            link->unlink();
        link = next;
    }
    uintptr_t* previous = &context->cells;
    for (auto* cell = reinterpret_cast<TracedCell*>(context->cells & ~TagMask); cell;) {
        TracedCell* next = cell->next;
        bool keep = true;
        const uintptr_t tag = cell->cell & TagMask;
        void* address = reinterpret_cast<void*>(cell->cell & ~TagMask);
        if (tag == 1) {
            const uint64_t word = *static_cast<uint64_t*>(address);
            if (word & 2)
                GC::markObjectRef(&marker, static_cast<uint64_t*>(address));
            else
                keep = false;
        } else if (tag == 0) {
            keep = cell->markFunction && cell->markFunction(&marker, context, address);
        }
        if (keep) {
            previous = reinterpret_cast<uintptr_t*>(&cell->next);
        } else {
            *static_cast<uint64_t*>(address) &= ~uint64_t(1);
            *previous = reinterpret_cast<uintptr_t>(next) | (*previous & TagMask);
            delete cell;
        }
        cell = next;
    }
}

// The context and its unmarked ancestors are flagged (with their modules)
// going up, then what each holds is marked from the outermost ancestor down:
// the order a recursion along the parents gives, without its depth.
void Context::mark(Context* context)
{
    std::vector<Context*> chain;
    for (Context* c = context; c && !(c->flags & Marked); c = c->parent) {
        c->flags |= Marked;
        if (c->module)
            c->module->markModule();
        chain.push_back(c);
    }
    for (auto it = chain.rbegin(); it != chain.rend(); ++it)
        markHeld(*it);
}

void Context::traceCell(Context* context, void* cell, uintptr_t data)
{
    if (!context || context->isDying())
        return;
    auto* entry = new TracedCell{
        data, reinterpret_cast<uintptr_t>(cell) | 1, nullptr, reinterpret_cast<TracedCell*>(context->cells & ~TagMask)};
    context->cells = reinterpret_cast<uintptr_t>(entry) | (context->cells & TagMask);
    *static_cast<uint64_t*>(cell) |= 1;
}

void Context::traceCellWith(
    Context* context, void* cell, bool (*markFunction)(GC::Marker*, Context*, void*), uintptr_t data)
{
    if (!context || context->isDying())
        return;
    auto* entry = new TracedCell{data, reinterpret_cast<uintptr_t>(cell), markFunction,
        reinterpret_cast<TracedCell*>(context->cells & ~TagMask)};
    context->cells = reinterpret_cast<uintptr_t>(entry) | (context->cells & TagMask);
    *static_cast<uint64_t*>(cell) |= 1;
}

namespace {
struct SimpleMark final : Context::Mark {
    SimpleMark(Context* owner, Context* other) : Mark(owner), referenced(other) { }
    bool mark(GC::Marker*) override
    {
        Context::mark(referenced);
        return referenced != nullptr;
    }
    Context* referenced;
};
} // namespace

void Context::addReferencedContext(Context* other)
{
    if (!other || isDying())
        return;
    NewValueImpl<SimpleMark, false, false>::New(this, this, other);
}

// --- cleanups and marks ---

Context::Cleanup::Cleanup(Context* context)
{
    setContext(context);
}

Context::Cleanup::~Cleanup()
{
    link.unlink();
}

void Context::Cleanup::run()
{
    delete this;
}

void Context::Cleanup::setContext(Context* context)
{
    link.unlink();
    m_context = context;
    if (context)
        link.pushFront(&context->cleanups);
}

Context::Mark::Mark(Context* context)
{
    setContext(context);
}

Context::Mark::~Mark()
{
    link.unlink();
    GC::requestCollection();
}

void Context::Mark::setContext(Context* context)
{
    link.unlink();
    if (context && !context->isDying())
        link.pushFront(&context->marks);
    GC::requestCollection();
}

// --- holds ---

Context::ContextHold Context::hold(Context* context)
{
    context->flags += PendingUnit;
    return ContextHold{context};
}

void Context::releaseHold(ContextHold hold)
{
    Context* context = hold.context;
    if (!context || (context->flags & PendingMask) < PendingUnit)
        return;
    const bool last = (context->flags & PendingMask) < 2 * PendingUnit;
    context->flags -= PendingUnit;
    if (!last)
        return;
    while (auto* callback = reinterpret_cast<ReleaseCallback*>(context->releaseCallbacks & ~TagMask)) {
        context->releaseCallbacks = reinterpret_cast<uintptr_t>(callback->next) | (context->releaseCallbacks & TagMask);
        callback->callback(context);
        delete callback;
    }
}

void Context::whenReleased(Context* context, std::function<void(Context*)> callback)
{
    auto* entry = new ReleaseCallback{
        std::move(callback), reinterpret_cast<ReleaseCallback*>(context->releaseCallbacks & ~TagMask)};
    context->releaseCallbacks = reinterpret_cast<uintptr_t>(entry) | (context->releaseCallbacks & TagMask);
}

// --- tree ---

bool Context::isAncestorOf(const Context* a, const Context* b, bool strict)
{
    if (!b)
        return false;
    if (a == b)
        return !strict;
    for (const Context* c = b->parent; c; c = c->parent) {
        if (c == a)
            return true;
    }
    return false;
}

bool Context::isDescendantOf(const Context* a, const Context* b, bool strict)
{
    return isAncestorOf(b, a, strict);
}

std::vector<Context*> Context::rootContexts()
{
    std::vector<Context*> out;
    for (ListLink* link = g_rootContexts; link; link = link->next)
        out.push_back(contextOfSibling(link));
    return out;
}

std::vector<Context*> Context::children(const Context* context)
{
    std::vector<Context*> out;
    for (ListLink* link = context->childList; link; link = link->next)
        out.push_back(contextOfSibling(link));
    return out;
}

// --- the collector's sweep ---

namespace GC::Detail {

void sweepContexts()
{
    std::vector<Context*> collected;
    collected.reserve(3);
    std::vector<ListLink*> pending{g_rootContexts};
    for (size_t i = 0; i < pending.size(); ++i) {
        for (ListLink* link = pending[i]; link; link = link->next) {
            Context* c = contextOfSibling(link);
            if (c->flags & Context::Marked) {
                c->flags &= ~Context::Marked;
                if (c->childList)
                    pending.push_back(c->childList);
            } else {
                collected.push_back(c);
            }
        }
    }
    if (collected.empty())
        return;
    DeferredList local;
    const bool opened = !g_activeDeferred;
    if (opened)
        g_activeDeferred = &local;
    for (Context* c : collected)
        flagDying(c);
    for (Context* c : collected)
        Context::destroy(c);
    if (opened)
        closeDeferred(&local);
}

void freeExplicitlyDestroyed()
{
    if (!g_explicitDestroy)
        return;
    DeferredList* list = g_explicitDestroy;
    g_explicitDestroy = nullptr;
    if (g_activeDeferred == list)
        g_activeDeferred = nullptr;
    while (Context* c = list->head) {
        list->head = c->nextDeferred;
        Context::free(c);
    }
    delete list;
}

} // namespace GC::Detail
