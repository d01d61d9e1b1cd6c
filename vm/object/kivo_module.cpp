/*
 * Loads a compiled module image, checks it up front and then serves contexts, classes, fonts,
 * source texts and translations from it. tryCreate takes its own copy of the image, has readHeader
 * check the header tables and the listed functions, runs the type hooks and only then puts the
 * module in the global list. Later readers such as runTypeHooks and fontFile cast straight into
 * the image, so they depend on those checks. Modules are reference counted; one flagged
 * Collectable outlives its last release until markAll and sweep, called from GC::collect, find it
 * unmarked.
 */
#include "vm/object/kivo_module.h"

#include "core/fs/drive.h"
#include "core/fs/kurl.h"
#include "core/fs/path.h"
#include "core/localisation/localisation.h"
#include "vm/handles/handle_state.h"
#include "vm/interpreter/js_context.h"
#include "vm/interpreter/module_verifier.h"
#include "vm/interpreter/runtime.h"
#include "vm/object/component_type_registry.h"
#include "vm/object/context.h"
#include "vm/object/context_image.h"
#include "vm/object/frozen_image_writer.h"
#include "vm/object/frozen_string.h"
#include "vm/object/gc.h"
#include "vm/object/link_record.h"
#include "vm/object/meta_object.h"
#include "vm/object/module_fonts.h"
#include "vm/object/object.h"
#include "vm/object/vm_log.h"

#include <algorithm>
#include <cstring>
#include <mutex>

namespace {

// Guards moduleList, not the modules' own fields. It is not recursive, so code that marks or
// deletes modules first leaves the locked block.
std::mutex g_moduleMutex;
std::vector<KivoModule*>& moduleList()
{
    static std::vector<KivoModule*>* list = new std::vector<KivoModule*>;
    return *list;
}
std::atomic<uint32_t> g_moduleIds{1};
KivoModule::HostMode g_hostMode = KivoModule::HostMode::None;

uint64_t wordAt(const char* image, size_t offset)
{
    uint64_t w;
    std::memcpy(&w, image + offset, 8);
    return w;
}

bool inside(size_t size, uint64_t offset, uint64_t bytes)
{
    // Subtracting instead of adding keeps huge values from wrapping: with size 100, offset 96 and
    // 8 bytes, 8 <= 4 fails.
    return offset <= size && bytes <= size - offset;
}

// How FS::Path::fromUrl reaches the drive of the module a call runs: through
// the context of the call; a module made without a drive reads from the
// empty drive.
FS::Drive* runningModuleDrive(Ruda::VM::JSContext* call)
{
    KivoModule* module = call && call->context ? call->context->module : nullptr;
    if (!module)
        return nullptr;
    return module->drive() ? module->drive() : FS::emptyDrive();
}

// Registered with the first module that loads (and again should someone have
// cleared it); an accessor already set, such as a test's, is kept.
void registerModuleDriveAccessor()
{
    if (!FS::Path::moduleDriveAccessor())
        FS::Path::setModuleDriveAccessor(&runningModuleDrive);
}

} // namespace

// A refused image gives an error, while failed debug memory gives a null module. An empty image is
// allowed and leaves the module without a header, so readers such as rootRecord and fontFile
// compare m_imageSize with HeaderSize first.
KResult<KivoModule*> KivoModule::tryCreate(const KString& image, FS::Drive* drive,
    std::vector<std::shared_ptr<void>> retained, std::shared_ptr<Helium::Debug::Data> debugData)
{
    registerModuleDriveAccessor();
    KivoModule* module = new KivoModule;
    module->m_id = g_moduleIds.fetch_add(1);
    module->m_drive = drive;
    if (drive)
        drive->retain();
    module->m_retained = std::move(retained);
    module->m_debugData = std::move(debugData);
    if (!image.isEmpty()) {
        const size_t size = static_cast<size_t>(image.length()) * (image.isUtf16() ? 2 : 1);
        if (Context::debugMemory()) {
            module->m_debugBlock = Context::allocate(size);
            if (!module->m_debugBlock) {
                delete module;
                return nullptr;
            }
            std::memcpy(module->m_debugBlock, image.constData(), size);
            Context::protectMemory(module->m_debugBlock, true);
            module->m_imageBase = static_cast<char*>(module->m_debugBlock);
        } else {
            module->m_storage = image;
            // Detached before const is cast away, because the module hands out writable pointers
            // into these bytes, as frozenMetaObject does.
            module->m_storage.detach();
            module->m_imageBase = const_cast<char*>(module->m_storage.constData());
        }
        module->m_imageSize = size;
        module->m_header = module->m_imageBase;
        if (const KResult<void> header = module->readHeader(); !header) {
            delete module;
            return header.error();
        }
        module->runTypeHooks();
    }
    // Listed last, so allModules and the collector do not meet a module that was refused; until
    // here a plain delete is enough to drop it.
    std::lock_guard<std::mutex> lock(g_moduleMutex);
    moduleList().push_back(module);
    return module;
}

KivoModule* KivoModule::create(const KString& image, FS::Drive* drive, std::vector<std::shared_ptr<void>> retained,
    std::shared_ptr<Helium::Debug::Data> debugData)
{
    KResult<KivoModule*> module = tryCreate(image, drive, std::move(retained), std::move(debugData));
    if (!module) {
        Ruda::VM::logRefusal(module.error());
        return nullptr;
    }
    return module.value();
}

// Header offsets read here: the root record at 8, the font count at 40, the link digest at 44, the
// font table at 48, the static record at 56, the name at 88 and the type-hook table at 96. Table
// and string words are image offsets once their low two bits are masked off. The first failed
// check refuses the whole module.
KResult<void> KivoModule::readHeader()
{
    const char* image = m_imageBase;
    const size_t size = m_imageSize;
    if (size < HeaderSize)
        return Ruda::VM::refusal("module image shorter than its header");
    const uint64_t nameWord = wordAt(image, 88);
    if (nameWord >= 4) {
        const KResult<const KString*> name = FrozenString::tryRead(image, size, nameWord & ~uint64_t(3));
        if (!name)
            return name.error();
        m_name = *name.value();
        m_name.ensureOwned();
    }
    uint32_t fontCount, linked;
    std::memcpy(&fontCount, image + 40, 4);
    std::memcpy(&linked, image + 44, 4);
    if (linked != 0 && linked != LinkRecord::digest())
        return Ruda::VM::refusal("module links the native tables of another build");
    const uint64_t fontTable = wordAt(image, 48) & ~uint64_t(3);
    if (fontCount) {
        // Rows are 32 bytes, and the count is widened to 64 bits before multiplying so the product
        // cannot overflow. The first two words of a row are the name and file strings that
        // fontFile later casts without checking.
        if (fontTable < 4 || fontTable % 8 || !inside(size, fontTable, uint64_t(fontCount) * 32))
            return Ruda::VM::refusal("module font table outside the image");
        for (uint32_t i = 0; i < fontCount; ++i) {
            for (int field = 0; field < 2; ++field) {
                const uint64_t word = wordAt(image, fontTable + i * 32 + field * 8);
                if (word < 4)
                    continue;
                if (const KResult<const KString*> text = FrozenString::tryRead(image, size, word & ~uint64_t(3)); !text)
                    return text.error();
            }
        }
    }
    const uint64_t hooks = wordAt(image, 96) & ~uint64_t(3);
    uint64_t functionList = 0, functionTypes = 0;
    if (hooks >= 4) {
        const KResult<const KString*> found = FrozenString::tryRead(image, size, hooks);
        if (!found)
            return found.error();
        const KString* table = found.value();
        const size_t bytes = static_cast<size_t>(table->length()) * (table->isUtf16() ? 2 : 1);
        uint64_t count = 0;
        if (bytes >= 8)
            std::memcpy(&count, table->constData(), 8);
        // Dividing the room avoids an overflowing count * 16: a 40-byte table has space for (40 -
        // 8) / 16 = 2 pairs.
        if (bytes < 8 || count > (bytes - 8) / 16)
            return Ruda::VM::refusal("module type-hook table runs past its string");
        for (uint64_t i = 0; i < count; ++i) {
            uint64_t index, text;
            std::memcpy(&index, table->constData() + 8 + i * 16, 8);
            std::memcpy(&text, table->constData() + 16 + i * 16, 8);
            // Two reserved index values carry the function list and its types instead of a hook.
            // They are picked out before the range test below, which is meant for component type
            // indices.
            if (index == FrozenImageWriter::FunctionListEntry) {
                functionList = text & ~uint64_t(3);
                continue;
            }
            if (index == FrozenImageWriter::FunctionTypesEntry) {
                functionTypes = text & ~uint64_t(3);
                continue;
            }
            if (index >= ComponentTypeRegistry::instance()->typeCount())
                return Ruda::VM::refusal("module type hook names an unknown component type");
            if (text < 4)
                continue;
            if (const KResult<const KString*> hookText = FrozenString::tryRead(image, size, text & ~uint64_t(3));
                !hookText)
                return hookText.error();
        }
    }
    const char* unusedImage;
    const char* unusedList;
    size_t unusedBytes, unusedCount;
    for (size_t at : {size_t(8), size_t(56)}) {
        CompiledContextRecord record;
        std::memcpy(&record, image + at, sizeof record);
        if (record.imageOffset < 4)
            continue;
        const KResult<void> checked = tryCheckRecord(record, &unusedImage, &unusedBytes, &unusedList, &unusedCount);
        if (!checked)
            return checked;
    }
    // Left to the end because the two words may appear anywhere in the hook table, in either
    // order, and the types are read against the list.
    return readFunctionList(functionList, functionTypes);
}

// The string holds an 8-byte count, then for each function its 8-byte image offset, a 4-byte
// parameter count, a 4-byte result operation and the parameter operations, 4 bytes each and padded
// to 8. Entries must follow the order of functions, so readFunctionList sorts that list only after
// this call.
KResult<void> KivoModule::readFunctionTypes(uint64_t word, const std::vector<uint64_t>& functions)
{
    const KResult<const KString*> found = FrozenString::tryRead(m_imageBase, m_imageSize, word);
    if (!found)
        return found.error();
    const KString* text = found.value();
    const size_t bytes = static_cast<size_t>(text->length()) * (text->isUtf16() ? 2 : 1);
    const char* data = text->constData();
    auto types = std::make_shared<Ruda::VM::ModuleTypes>();
    const Ruda::VM::VerifierTables tables = Ruda::VM::VerifierTables::current();
    // A default operation names a type; 0 (none) leaves the value untyped;
    // -1 - id names a value type without a default of its own.
    auto formOf = [&](int32_t op, uint8_t* form) {
        if (op < 0) {
            // Maps -1 to type id 0 and -6 to id 5. The id is range checked before it is shifted
            // into a type word.
            const int64_t id = -1 - int64_t(op);
            if (id >= Ruda::ValueTypeCount)
                return false;
            *form = tables.typing ? tables.typing->ofTypeWord(uint64_t(id) << 4) : Ruda::VM::RegisterType::Any;
            return true;
        }
        if ((tables.nullaryOperators != Ruda::VM::VerifierTables::Unchecked &&
                static_cast<uint32_t>(op) >= tables.nullaryOperators))
            return false;
        // Operation 0 asks for no typing. A default whose form is Null becomes Any, so a value
        // that merely starts as null is not pinned to null.
        const uint8_t named =
            op && tables.typing ? tables.typing->ofDefault(static_cast<uint32_t>(op)) : Ruda::VM::RegisterType::Any;
        *form = named == Ruda::VM::RegisterType::Null ? Ruda::VM::RegisterType::Any : named;
        return true;
    };
    uint64_t count = 0;
    if (bytes >= 8)
        std::memcpy(&count, data, 8);
    if (bytes < 8 || count != functions.size())
        return Ruda::VM::refusal("module function types do not match its function list");
    size_t at = 8;
    for (uint64_t i = 0; i < count; ++i) {
        uint64_t offset = 0;
        uint32_t parameters = 0;
        int32_t result = 0;
        if (bytes - at < 16)
            return Ruda::VM::refusal("module function types run past their string");
        std::memcpy(&offset, data + at, 8);
        std::memcpy(&parameters, data + at + 8, 4);
        std::memcpy(&result, data + at + 12, 4);
        at += 16;
        // Parameter words are padded to 8 bytes: 3 parameters take 12 bytes and are stored as 16.
        // The 64-bit arithmetic keeps a huge count from wrapping past the test below.
        const uint64_t padded = (uint64_t(parameters) * 4 + 7) & ~uint64_t(7);
        if (padded > bytes - at)
            return Ruda::VM::refusal("module function types run past their string");
        Ruda::VM::FunctionTypes declared;
        if (!formOf(result, &declared.result))
            return Ruda::VM::refusal("module function types name a result type beyond the tables");
        declared.parameters.resize(parameters);
        for (uint32_t p = 0; p < parameters; ++p) {
            int32_t op = 0;
            std::memcpy(&op, data + at + 4 * size_t(p), 4);
            if (!formOf(op, &declared.parameters[p]))
                return Ruda::VM::refusal("module function types name a parameter type beyond the tables");
        }
        at += static_cast<size_t>(padded);
        // emplace reports a repeated offset as not inserted, so a function listed twice is refused
        // just like one out of order.
        if (offset != functions[static_cast<size_t>(i)] ||
            !types->functions.emplace(offset, std::move(declared)).second)
            return Ruda::VM::refusal("module function types do not match its function list");
    }
    m_types = std::move(types);
    return {};
}

KResult<void> KivoModule::readFunctionList(uint64_t word, uint64_t typesWord)
{
    // Every function the compiler wrote is verified now, before any of it
    // runs: a bad module is refused whole at load. An image without a list
    // (made by hand, or by native code) keeps the check at first entry.
    if (word < 4)
        return {};
    const KResult<const KString*> found = FrozenString::tryRead(m_imageBase, m_imageSize, word);
    if (!found)
        return found.error();
    const KString* table = found.value();
    const size_t bytes = static_cast<size_t>(table->length()) * (table->isUtf16() ? 2 : 1);
    uint64_t count = 0;
    if (bytes >= 8)
        std::memcpy(&count, table->constData(), 8);
    if (bytes < 8 || count > (bytes - 8) / 8)
        return Ruda::VM::refusal("module function list runs past its string");
    std::vector<uint64_t> functions(static_cast<size_t>(count));
    if (count)
        std::memcpy(functions.data(), table->constData() + 8, static_cast<size_t>(count) * 8);
    // The declared types, read first: the verifier types each function's
    // arguments and returns by them and records what every call site
    // hands over.
    if (typesWord >= 4) {
        if (const KResult<void> types = readFunctionTypes(typesWord, functions); !types)
            return types;
    }
    Ruda::VM::ImageExtents kept;
    const KResult<void> verified = Ruda::VM::ModuleVerifier::verify(
        m_imageBase, m_imageSize, functions, Ruda::VM::VerifierTables::current(), m_types.get(), &kept);
    if (!verified)
        return verified.error();
    // The extents that the verifier reports are claimed as kept, so linkInPlace refuses to put a
    // dependency node over them from now on.
    if (!keepInPlace(kept))
        return Ruda::VM::refusal("module code lies over dependency nodes");
    // isListedFunction searches by halving and needs sorted offsets; readFunctionTypes, which
    // compares by position, is done by now.
    std::sort(functions.begin(), functions.end());
    m_functions = std::move(functions);
    return {};
}

namespace {
// Uses of one 8-byte image word, which starts as 0, unclaimed. A kept word cannot become linked,
// nor a linked one kept.
constexpr uint8_t KeptWord = 1;
constexpr uint8_t LinkedWord = 2;
} // namespace

// Makes two passes over the extents: the first refuses if it meets a linked word, the second
// marks. A refusal therefore leaves existing claims unchanged, and overlapping extents are
// accepted.
bool KivoModule::keepInPlace(const std::vector<std::pair<uint64_t, uint64_t>>& extents)
{
    if (m_wordUse.empty())
        m_wordUse.assign((m_imageSize + 7) / 8, 0);
    const uint64_t words = m_wordUse.size();
    auto each = [&](auto&& visit) {
        for (const auto& [offset, bytes] : extents) {
            if (bytes == 0 || offset >= m_imageSize)
                continue;
            // Rounds outward to whole words: offset 12 with 10 bytes covers bytes 12 to 21, so
            // words 1 and 2, as (12 + 10 + 7) / 8 = 3 is the end. Clamping the byte count to the
            // image size keeps the sum from wrapping.
            const uint64_t end = std::min<uint64_t>((offset + std::min<uint64_t>(bytes, m_imageSize) + 7) / 8, words);
            for (uint64_t word = offset / 8; word < end; ++word) {
                if (!visit(m_wordUse[word]))
                    return false;
            }
        }
        return true;
    };
    if (!each([](uint8_t use) { return use != LinkedWord; }))
        return false;
    each([](uint8_t& use) {
        use = KeptWord;
        return true;
    });
    return true;
}

// Claims the word that contains offset for a dependency node, so offset 20 claims word 2. False
// means that the word is kept or lies past the image; asking again for a linked word succeeds.
bool KivoModule::linkInPlace(uint64_t offset) const
{
    if (m_wordUse.empty())
        m_wordUse.assign((m_imageSize + 7) / 8, 0);
    const uint64_t word = offset / 8;
    if (word >= m_wordUse.size() || m_wordUse[word] == KeptWord)
        return false;
    m_wordUse[word] = LinkedWord;
    return true;
}

bool KivoModule::isListedFunction(uint64_t offset) const
{
    return std::binary_search(m_functions.begin(), m_functions.end(), offset);
}

// Reads without bounds checks because readHeader has already proved the count, the type indices
// and the texts, so it must not run before it. The hooks get a module that is not in the global
// list yet.
void KivoModule::runTypeHooks()
{
    const uint64_t hooks = wordAt(m_imageBase, 96) & ~uint64_t(3);
    if (hooks < 4)
        return;
    const KString* table = reinterpret_cast<const KString*>(m_imageBase + hooks);
    uint64_t count;
    std::memcpy(&count, table->constData(), 8);
    for (uint64_t i = 0; i < count; ++i) {
        uint64_t index, text;
        std::memcpy(&index, table->constData() + 8 + i * 16, 8);
        std::memcpy(&text, table->constData() + 16 + i * 16, 8);
        if (index == FrozenImageWriter::FunctionListEntry || index == FrozenImageWriter::FunctionTypesEntry)
            continue;
        ComponentType* type = ComponentTypeRegistry::instance()->typeAt(static_cast<uint32_t>(index));
        if (type->moduleHook)
            type->moduleHook(
                this, text >= 4 ? *reinterpret_cast<const KString*>(m_imageBase + (text & ~uint64_t(3))) : KString());
    }
}

// The outputs are written before the member list and source text are checked, so they count only
// when the result is good. A record without a list gives null and zero.
KResult<void> KivoModule::tryCheckRecord(const CompiledContextRecord& record, const char** image, size_t* bytes,
    const char** memberList, size_t* memberCount) const
{
    const uint64_t offset = record.imageOffset & ~uint64_t(3);
    if (offset < 4 || !inside(m_imageSize, offset, record.size))
        return Ruda::VM::refusal("context record image outside the module image");
    *image = m_imageBase + offset;
    *bytes = record.size;
    *memberList = nullptr;
    *memberCount = 0;
    const uint64_t list = record.memberListOffset & ~uint64_t(3);
    if (list >= 4) {
        if (list % 8 || list > m_imageSize)
            return Ruda::VM::refusal("context record member list outside the module image");
        // Records of 16 bytes up to a zero offset word, all inside the image.
        size_t count = 0;
        // A list at 64 with members at 64 and 80 and a zero word at 96 counts 2. The closing word
        // needs 8 bytes and a member needs 16, hence the two bounds tests in each step.
        for (uint64_t at = list;; at += 16, ++count) {
            if (!inside(m_imageSize, at, 8))
                return Ruda::VM::refusal("context member list without its terminating zero word");
            if (wordAt(m_imageBase, at) == 0)
                break;
            if (!inside(m_imageSize, at, 16))
                return Ruda::VM::refusal("context member record runs past the module image");
        }
        *memberList = m_imageBase + list;
        *memberCount = count;
    }
    if (record.sourceText != 0 && !FrozenString::tryRead(m_imageBase, m_imageSize, record.sourceText))
        return Ruda::VM::refusal("context record source text is not a string of the module image");
    return {};
}

bool KivoModule::checkRecord(const CompiledContextRecord& record, const char** image, size_t* bytes,
    const char** memberList, size_t* memberCount) const
{
    const KResult<void> checked = tryCheckRecord(record, image, bytes, memberList, memberCount);
    if (!checked)
        Ruda::VM::logRefusal(checked.error());
    return checked.ok();
}

MetaObject* KivoModule::frozenMetaObject(uint64_t offset)
{
    if (!MetaObject::checkFrozen(m_imageBase, m_imageSize, offset, m_checkedClasses))
        return nullptr;
    return reinterpret_cast<MetaObject*>(m_imageBase + offset);
}

// Goes through create, so the copy gets its own id and has its header checked and its type hooks
// run again. With debug memory m_storage was left empty, so the string is rebuilt from the block.
KivoModule* KivoModule::clone(KivoModule* module)
{
    if (!module)
        return nullptr;
    return create(
        module->m_debugBlock ? KString(module->m_imageBase, static_cast<int>(module->m_imageSize)) : module->m_storage,
        module->m_drive, module->m_retained, module->m_debugData);
}

std::vector<KivoModule*> KivoModule::allModules()
{
    std::lock_guard<std::mutex> lock(g_moduleMutex);
    std::vector<KivoModule*> out = moduleList();
    // Each module returned carries a reference taken here for the caller, who has to give it back
    // with release.
    for (KivoModule* m : out)
        m->m_refCount.fetch_add(1);
    return out;
}

size_t KivoModule::moduleCount()
{
    std::lock_guard<std::mutex> lock(g_moduleMutex);
    return moduleList().size();
}

void KivoModule::retain()
{
    m_refCount.fetch_add(1);
}

void KivoModule::release()
{
    if (m_refCount.fetch_sub(1) != 1)
        return;
    // A Collectable module is left in the list: the collection asked for here deletes it in sweep
    // unless something marks it first.
    if (m_flags & Collectable) {
        GC::requestCollection();
        return;
    }
    {
        std::lock_guard<std::mutex> lock(g_moduleMutex);
        auto& list = moduleList();
        list.erase(std::remove(list.begin(), list.end(), this), list.end());
    }
    delete this;
}

KivoModule::~KivoModule()
{
    m_flags |= Destroying;
    s_destroyed.fetch_add(1, std::memory_order_relaxed);
    // First, so that the translations stop following their file.
    delete m_localization;
    m_localization = nullptr;
    // Dependents still attached to the language handle must not point back
    // into the freed module.
    while ((m_languageHandle & 1) && m_languageHandle >= 4) {
        // Unlinking the first node is expected to move the handle on to the next one; a word that
        // did not change ends the loop instead of repeating it forever.
        const uint64_t head = m_languageHandle;
        reinterpret_cast<DependencyNode*>(head & ~uint64_t(3))->unlink();
        if (m_languageHandle == head)
            break;
    }
    m_languageHandle = 0;
    m_storage = KString();
    if (m_drive)
        m_drive->release();
    m_retained.clear();
    m_debugData.reset();
    if (m_debugBlock) {
        // Protection was switched on when the block was filled, so it is lifted before the memory
        // is given back.
        Context::protectMemory(m_debugBlock, false);
        Context::freeMemory(m_debugBlock);
    }
}

CompiledContextRecord KivoModule::rootRecord() const
{
    CompiledContextRecord record;
    if (m_imageSize >= HeaderSize)
        std::memcpy(&record, m_imageBase + 8, sizeof record);
    return record;
}

CompiledContextRecord KivoModule::staticRecord() const
{
    CompiledContextRecord record;
    if (m_imageSize >= HeaderSize)
        std::memcpy(&record, m_imageBase + 56, sizeof record);
    return record;
}

// Built on first request and then cached; a failed creation is not cached, so the next call tries
// again. The pointer is no GC root: markModule marks its context together with the module.
Object* KivoModule::staticObject()
{
    if (!m_staticObject) {
        const CompiledContextRecord record = staticRecord();
        Context* context = Context::create(this, &record);
        if (!context)
            return nullptr;
        context->flags |= Context::ModuleStatic;
        m_staticObject = context->rootObject();
    }
    return m_staticObject;
}

Context* KivoModule::staticContext()
{
    return m_staticObject ? m_staticObject->context() : nullptr;
}

void KivoModule::dropStatic()
{
    // Fetched before the pointer is cleared, because the lookup goes through it. Clearing before
    // destruction keeps staticContext from returning a context that is being destroyed.
    Context* context = staticContext();
    m_staticObject = nullptr;
    if (context)
        Context::destroyExplicitly(context);
}

// Finds the class of a record's root without creating a live context: the image is copied or
// decoded into a scratch block, the root object there is asked for its class, and the block is
// freed. Failures give null.
MetaObject* KivoModule::componentMetaObject(const CompiledContextRecord& record)
{
    const char* image = nullptr;
    const char* list = nullptr;
    size_t bytes = 0, count = 0;
    if (!checkRecord(record, &image, &bytes, &list, &count))
        return nullptr;
    size_t size = bytes;
    if (!record.isRaw()) {
        const KResult<int64_t> words = ContextImage::checkedDecodedWords(image, bytes);
        if (!words) {
            Ruda::VM::logRefusal(words.error());
            return nullptr;
        }
        // The decoded size is counted in 4-byte words, so 30 words need a 120-byte block; a raw
        // record is used at its stored size.
        size = static_cast<size_t>(words.value()) * 4;
    }
    if (size < Context::HeaderSize) {
        Ruda::VM::logRefusal("context image smaller than its header");
        return nullptr;
    }
    char* block = static_cast<char*>(Context::allocate(size));
    if (!block)
        return nullptr;
    if (record.isRaw())
        std::memcpy(block, image, size);
    else if (const KResult<void> decoded =
                 ContextImage::decode(image, bytes, block, size, &ComponentTypeRegistry::vtableOf);
             !decoded) {
        Ruda::VM::logRefusal(decoded.error());
        Context::freeMemory(block);
        return nullptr;
    }
    // The root's meta-object is found through its context.
    if (!Context::objectsPointHome(block, size)) {
        Context::freeMemory(block);
        return nullptr;
    }
    Context* context = reinterpret_cast<Context*>(block);
    const int64_t root = context->rootOffset;
    MetaObject* meta = nullptr;
    const void* vtable = nullptr;
    // The lower bound comes first, so a negative offset is turned away before the cast to size_t.
    // The whole Object must fit too, or reading it would leave the block.
    if (root >= static_cast<int64_t>(Context::HeaderSize) && root % 8 == 0 &&
        static_cast<size_t>(root) + sizeof(Object) <= size) {
        std::memcpy(&vtable, block + root, sizeof vtable);
        // A raw record's vtable word is plain image data, so it is matched against the known ones
        // before the object is called. The context gets its image base and module first, because
        // the class is found through the context.
        if (ComponentTypeRegistry::instance()->isKnownVtable(vtable)) {
            context->imageBase = m_imageBase;
            context->module = this;
            meta = reinterpret_cast<Object*>(block + root)->metaObject();
        }
    }
    // vtable is still null when the range tests failed, so one message covers a misplaced root and
    // an unknown vtable.
    if (!vtable || !ComponentTypeRegistry::instance()->isKnownVtable(vtable))
        Ruda::VM::logRefusal("context root object outside the context");
    Context::freeMemory(block);
    return meta;
}

KString KivoModule::fontFile(const KString& name) const
{
    if (m_imageSize < HeaderSize)
        return KString();
    uint32_t count;
    std::memcpy(&count, m_imageBase + 40, 4);
    const uint64_t table = wordAt(m_imageBase, 48) & ~uint64_t(3);
    for (uint32_t i = 0; i < count; ++i) {
        // In a table at 128, row 2 has its name word at 192 and its file word at 200. Rows lacking
        // either are skipped, and the first row with a matching name wins.
        const uint64_t nameWord = wordAt(m_imageBase, table + i * 32);
        const uint64_t fileWord = wordAt(m_imageBase, table + i * 32 + 8);
        if (nameWord < 4 || fileWord < 4)
            continue;
        if (*reinterpret_cast<const KString*>(m_imageBase + (nameWord & ~uint64_t(3))) == name)
            return *reinterpret_cast<const KString*>(m_imageBase + (fileWord & ~uint64_t(3)));
    }
    return KString();
}

ModuleFonts* KivoModule::fonts()
{
    if (!m_fonts)
        m_fonts = std::make_unique<ModuleFonts>(m_imageSize >= HeaderSize ? m_imageBase : nullptr, m_imageSize);
    return m_fonts.get();
}

void KivoModule::noteUnitSource(uint32_t recordWord, uint32_t sourceText)
{
    // The first non-zero source noted for a record word stays; later ones are ignored.
    if (sourceText != 0 && m_unitSources.find(recordWord) == m_unitSources.end())
        m_unitSources.emplace(recordWord, sourceText);
}

KString KivoModule::unitSource(uint32_t recordWord) const
{
    const auto found = m_unitSources.find(recordWord);
    if (found == m_unitSources.end())
        return KString();
    // Checked with its record (tryCheckRecord) before it was noted.
    const KResult<const KString*> text = FrozenString::tryRead(m_imageBase, m_imageSize, found->second);
    return text ? *text.value() : KString();
}

// Strips the module's own name: in module app, app/ui/a gives ui/a, while apple/a stays whole
// because the prefix includes the slash. With an empty name the prefix would be a bare slash,
// hence the test that keeps such paths unchanged.
KString KivoModule::relativePath(const KString& path) const
{
    const KString prefix = m_name + "/";
    if (!m_name.isEmpty() && path.startsWith(prefix))
        return path.mid(prefix.length());
    return path;
}

void KivoModule::setOption(uint32_t bits, bool on)
{
    if (on)
        m_options |= bits;
    else
        m_options &= ~bits;
}

bool KivoModule::optionEnabled(const Object* object, uint32_t bits)
{
    if (!object)
        return false;
    KivoModule* module = object->context()->module;
    return module && (module->m_options & bits);
}

bool KivoModule::debugMemory()
{
    return Context::debugMemory();
}

void KivoModule::protectImage()
{
    if (m_debugBlock)
        Context::protectMemory(m_debugBlock, true);
}

void KivoModule::unprotectImage()
{
    if (m_debugBlock)
        Context::protectMemory(m_debugBlock, false);
}

void KivoModule::markModule()
{
    if (m_flags & MarkedFlag)
        return;
    // Set before the static context is marked, so marking that leads back to this module stops at
    // the test above instead of recursing.
    m_flags |= MarkedFlag;
    if (Context* context = staticContext())
        Context::mark(context);
}

// Starts from the Collectable modules that still have references; release deletes modules without
// the flag on their count alone. The modules are gathered under the lock and marked after it, so
// marking can use the module list itself.
void KivoModule::markAll()
{
    std::vector<KivoModule*> live;
    {
        std::lock_guard<std::mutex> lock(g_moduleMutex);
        for (KivoModule* m : moduleList()) {
            if ((m->m_flags & Collectable) && m->m_refCount.load() > 0)
                live.push_back(m);
        }
    }
    for (KivoModule* m : live)
        m->markModule();
}

void KivoModule::sweep()
{
    std::vector<KivoModule*> dead;
    {
        std::lock_guard<std::mutex> lock(g_moduleMutex);
        auto& list = moduleList();
        for (auto it = list.begin(); it != list.end();) {
            KivoModule* m = *it;
            // Dead modules leave the list here but are deleted after the lock is gone. Survivors
            // lose their mark, so that the next markAll starts from unmarked modules.
            if ((m->m_flags & Collectable) && !(m->m_flags & MarkedFlag)) {
                dead.push_back(m);
                it = list.erase(it);
            } else {
                m->m_flags &= ~MarkedFlag;
                ++it;
            }
        }
    }
    for (KivoModule* m : dead)
        delete m;
}

KivoModule::HostMode KivoModule::hostMode()
{
    return g_hostMode;
}
void KivoModule::setHostMode(HostMode mode)
{
    g_hostMode = mode;
}

// The localisation's change signal, connected to the module's receiver.
class KivoModuleLanguageConnection final : public delegate<void()>::ConnectionBase {
public:
    explicit KivoModuleLanguageConnection(KivoModule* module)
        : ConnectionBase(&module->receiver()), m_module(module) { }
    void invoke() override { m_module->notifyLanguageChanged(); }

private:
    KivoModule* m_module;
};

Localisation* KivoModule::localization()
{
    if (!m_localization) {
        m_localization = new Localisation;
        const FS::Path file(
            m_drive ? m_drive : FS::emptyDrive(), KUrl::resolvePath(m_name, KString::fromLiteral("__kivo_l10n")));
        // Loaded before the connection is made, so a change signal raised by load does not reach
        // the module.
        m_localization->load(file, true);
        m_localization->changed.addConnection(new KivoModuleLanguageConnection(this));
    }
    return m_localization;
}

void KivoModule::notifyLanguageChanged()
{
    // With no dependents attached, this returns before a static object is created for nobody.
    if ((m_languageHandle & ~uint64_t(2)) < 4)
        return;
    // The static object owns the handle; a module without a static record
    // notifies without one (its dependents are nodes made at run time).
    Object* owner = m_staticObject;
    if (!owner && staticRecord().imageOffset >= 4)
        owner = staticObject();
    HandleState::notify(m_languageHandle, owner ? owner->context() : nullptr, owner, nullptr, nullptr, false);
}

KString KivoModule::translate(const KString& text, const KString& tableName)
{
    return localization()->translate(text, tableName);
}

KString KivoModule::translateInBinding(Object* object, const KString& text, const KString& tableName)
{
    // The language handle is recorded as a dependency with the current runtime, so that
    // notifyLanguageChanged can reach it later. Without an object the static object is passed,
    // which is null until staticObject has run.
    const KString result = translate(text, tableName);
    if (Ruda::VM::Runtime* runtime = Ruda::VM::Runtime::current())
        runtime->trackDependency(&m_languageHandle, object ? object : m_staticObject);
    return result;
}

void KivoModule::setLanguage(const KString& language)
{
    // An empty language on a module with no localisation yet changes nothing, so the file is not
    // loaded for it.
    if (!m_localization && language.isEmpty())
        return;
    localization()->setLanguage(language);
}

KString KivoModule::language() const
{
    return m_localization ? m_localization->language() : KString();
}
