// The last steps of a compile: each compound's instance image becomes a
// compiled record in the module image, the project's fonts a table, static
// members a context of their own, and the header points at all of them.

#include "compiler/components/compiler.h"
#include "compiler/components/ir_program.h"
#include "compiler/components/meta_object_data.h"
#include "compiler/components/source_unit.h"
#include "compiler/passes/meta_object_type_pass.h"
#include "vm/debug/debug_data.h"
#include "vm/handles/handle_ops.h"
#include "vm/interpreter/binding_instance.h"
#include "vm/interpreter/binding_record.h"
#include "vm/object/component_type_registry.h"
#include "vm/object/context_image_writer.h"
#include "vm/object/object.h"
#include "vm/object/type_registry.h"

#include <algorithm>
#include <cstring>
#include <new>
#include <optional>
#include <system_error>
#include <thread>
#include <unordered_map>
#include <unordered_set>

namespace Helium {

namespace {

// The member flag of a record the meta-object pass refused.
constexpr uint32_t InvalidMemberFlag = MetaObject::PropertyData::Hidden;

// Offset of the context header's root object word.
constexpr size_t RootObjectWord = 16;

} // namespace

uint64_t Compiler::allocateZeroedTable(FrozenImageWriter& writer, size_t count)
{
    if (count == 0)
        return 0;
    const char* at = writer.allocate(count * 32);
    return uint64_t(at - writer.dataPointer()) | 2;
}

KString Compiler::sourcePathOf(const CompoundUnit* unit) const
{
    if (!unit)
        return KString();
    if (m_unitsRead) {
        if (unit == m_unitsRead->mainFileUnit)
            return m_unitsRead->mainPath;
        const auto found = m_unitsRead->places.find(unit);
        return found == m_unitsRead->places.end() ? KString() : m_unitsRead->files[found->second].path;
    }
    return unit->source ? unit->source->path : KString();
}

uint32_t Compiler::sourceTextOf(const CompoundUnit* unit)
{
    // The unit's source path, the base of its contexts' relative URLs.
    const KString path = sourcePathOf(unit);
    if (path.isEmpty())
        return 0;
    const uint64_t offset = m_image.internString(path);
    return offset <= UINT32_MAX ? uint32_t(offset) : 0;
}

std::vector<Compiler::UnitsRead::ChangeHandler> Compiler::changeHandlerMembers(const CompoundUnit* unit)
{
    std::vector<UnitsRead::ChangeHandler> members;
    if (unit->changeHandlers.empty())
        return members;
    std::unordered_map<uint64_t, const IR::Object*> objects;
    for (const auto& [object, offset] : unit->instances)
        objects.emplace(offset, object);
    for (const auto& [instance, index] : unit->changeHandlers) {
        const auto found = objects.find(instance);
        const MetaObject* meta =
            found == objects.end() ? nullptr : MetaObjectTypePass::objectMetaObject(*this, found->second);
        if (const MetaObject::PropertyData* member = meta ? meta->property(index) : nullptr)
            members.push_back({instance, member->offset, member->handleOps});
    }
    return members;
}

CompiledContextRecord Compiler::finishUnitImage(CompoundUnit* unit, bool noDebugData)
{
    (void)noDebugData; // images are always stored encoded: registry indices, never vtable addresses
    std::optional<ContextImageWriter> copy;
    ContextImageWriter* image = imageToFinish(unit, copy);
    return image ? image->finish(true) : CompiledContextRecord();
}

ContextImageWriter* Compiler::imageToFinish(CompoundUnit* unit, std::optional<ContextImageWriter>& copy)
{
    if (!unit || !unit->instanceImage)
        return nullptr;
    if (unit->changeHandlers.empty())
        return unit->instanceImage;

    // A property with a change handler has the binding attached to its cell
    // registered, so that context creation evaluates it before the handler
    // can hear of a change. The registration goes into a copy: the unit's
    // own image is what other compounds place.
    copy.emplace(*unit->instanceImage);
    std::unordered_set<uint64_t> registered;
    for (const ContextMemberRecord& record : copy->memberRecords()) {
        if (record.kind == ContextImageWriter::PropertyBinding)
            registered.insert(record.word);
    }
    // Once the units are gone, the members as read before.
    std::vector<UnitsRead::ChangeHandler> members;
    if (m_unitsRead) {
        const auto read = m_unitsRead->changeHandlers.find(unit);
        if (read != m_unitsRead->changeHandlers.end())
            members = read->second;
    } else {
        members = changeHandlerMembers(unit);
    }
    for (const UnitsRead::ChangeHandler& member : members) {
        const uint64_t instance = member.instance;
        if (instance + sizeof(Object) > copy->size())
            continue;
        const MemberReference reference{member.offset, member.dispatcher, 0};
        void* binding = HandleOps::dispatch(
            HandleOps::BindingInstance, reinterpret_cast<Object*>(copy->data() + instance), &reference);
        if (!binding)
            continue;
        const uint64_t at = uint64_t(static_cast<char*>(binding) - copy->data());
        if (registered.insert(at).second)
            copy->addPropertyBinding(at);
    }
    return &*copy;
}

struct Compiler::MainImageEncoding {
    ElementCompoundUnit* unit = nullptr;
    std::optional<ContextImageWriter> copy;
    ContextImageWriter* image = nullptr;
    ContextImageWriter::Encoded encoded;
    std::thread thread;

    ~MainImageEncoding() { wait(); }
    void wait()
    {
        if (thread.joinable())
            thread.join();
    }
};

namespace {

// A main file's image smaller than this is encoded in line: its encoding
// takes less than starting a thread.
constexpr size_t MainImageEncodedApartFrom = 64 * 1024;

} // namespace

ElementCompoundUnit* Compiler::mainFileUnitToFinish()
{
    ElementCompoundUnit* main = fileUnitOf(m_mainUnit);
    // A compile of some files writes the main file's record only when it
    // compiled the main file's compound.
    if (main && !m_compiledFiles.empty() &&
        std::find(m_compoundOrder.begin(), m_compoundOrder.end(), main) == m_compoundOrder.end())
        return nullptr;
    return main;
}

void Compiler::startMainImageEncoding()
{
    m_mainEncoding.reset();
    ElementCompoundUnit* main = mainFileUnitToFinish();
    if (!main || !main->instanceImage || main->instanceImage->size() < MainImageEncodedApartFrom)
        return;
    // Asked of the units while they are still here; the copy is made on this
    // thread, the encoding only reads and writes the copy's or the image's bytes.
    auto encoding = std::make_shared<MainImageEncoding>();
    encoding->unit = main;
    encoding->image = imageToFinish(main, encoding->copy);
    if (!encoding->image)
        return;
    MainImageEncoding* state = encoding.get();
    try {
        state->thread = std::thread([state] { state->encoded = state->image->encode(); });
    } catch (const std::system_error&) {
        return; // encoded in line by finishModuleData
    }
    m_mainEncoding = std::move(encoding);
}

CompiledContextRecord Compiler::buildStaticPart(bool noDebugData)
{
    (void)noDebugData; // as for unit images: always encoded
    ContextImageWriter image(&m_image);

    // The static object: a plain Object whose storage continues with the
    // static members (their offsets count from the object and start at 32).
    const size_t objectOffset = image.size();
    char* at = image.allocate(sizeof(Object));
    const uint64_t marker = Object::UninitialisedMarker;
    std::memcpy(at + 24, &marker, sizeof marker);
    Object* object = new (at) Object();
    object->contextOffset = -int64_t(objectOffset);
    const ComponentType* type = TypeRegistry::infoForObject(object);
    if (!type || !type->vtable) {
        // Without a concrete Object type the static context could not be
        // created: refuse the compile instead of writing an image the VM rejects.
        unitRecord(m_mainUnit)
            .errors.push_back(Error(m_unitsRead ? m_unitsRead->mainPath
                    : m_mainUnit                ? m_mainUnit->path
                                                : KString(),
                0, 0, -1, -1, KString("Internal error: no concrete Object type is registered for the static part")));
        return CompiledContextRecord();
    }
    image.addTypeFixup(uint32_t(objectOffset), type);
    const int64_t root = int64_t(objectOffset);
    std::memcpy(image.data() + RootObjectWord, &root, sizeof root);
    if (m_globalRecordSize > sizeof(Object))
        image.allocate(m_globalRecordSize - sizeof(Object));

    // Bindings of the static initialisers, in the order the meta-objects
    // were written (their image positions), so equal sources give equal bytes.
    std::vector<MetaObjectData*> finished;
    for (const auto& [irObject, data] : m_laidOutMetaObjectData) {
        if (data && !data->staticInitialisers.empty())
            finished.push_back(data);
    }
    std::sort(finished.begin(), finished.end(), [](const MetaObjectData* a, const MetaObjectData* b) {
        return a->frozenMetaObject.offset() < b->frozenMetaObject.offset();
    });
    for (MetaObjectData* data : finished) {
        for (const MetaObjectData::StaticInitialiser& entry : data->staticInitialisers) {
            const MetaObject::PropertyData& member = memberRecord(entry.declaration);
            if (member.handleOps == 0 || (member.flags & InvalidMemberFlag) || entry.function.isNull())
                continue;
            // The compiled initialiser is a code cell holding the function's position.
            const uint64_t function = m_image.readWord(size_t(entry.function.offset())) & ~uint64_t(3);
            if (function < 4)
                continue;
            installStaticBinding(image, objectOffset, member, function);
        }
    }
    return image.finish(true);
}

void Compiler::installStaticBinding(
    ContextImageWriter& image, size_t objectOffset, const MetaObject::PropertyData& member, uint64_t function)
{
    const size_t holderOffset = image.size();
    image.allocate(sizeof(BindingInstance));
    char* recordAt = m_image.allocate(CompiledBindingRecord::bytes(false, 1));
    const uint64_t recordOffset = uint64_t(recordAt - m_image.dataPointer());
    m_bindingRecords.push_back({recordOffset, 0});
    noteStaticWord(recordOffset + offsetof(CompiledBindingRecord, target) + offsetof(MemberReference, offset));
    CompiledBindingRecord::writeUnconditional(recordAt, int64_t(objectOffset) - int64_t(holderOffset),
        MemberReference{member.offset, member.handleOps, 0}, function);

    BindingInstance holder;
    holder.link = recordOffset | BindingInstance::Scheduled;
    char* base = image.data();
    std::memcpy(base + holderOffset, &holder, sizeof holder);
    Compiler::noteHolderWords(image, holderOffset);
    // The cell's binding word: the holder's offset from the object, tag bits kept.
    Object* object = reinterpret_cast<Object*>(base + objectOffset);
    const MemberReference reference{member.offset, member.handleOps, 0};
    HandleOps::dispatch(HandleOps::SetBinding, object, &reference, base + holderOffset);
    // Context creation evaluates it once.
    image.addBinding(holderOffset);
}

void Compiler::writeFontTable()
{
    const std::vector<ProjectStyle::Font>& fonts = m_projectStyle.fonts;
    if (fonts.empty())
        return;
    const uint64_t table = allocateZeroedTable(m_image, fonts.size());
    for (size_t i = 0; i < fonts.size(); ++i) {
        const ProjectStyle::Font& font = fonts[i];
        const uint64_t name = m_image.internString(font.name) | 2;
        const uint64_t fontName = m_image.internString(font.fontName) | 2;
        const size_t at = size_t(table & ~uint64_t(3)) + i * 32;
        m_image.writeOffsetWord(at, name);
        m_image.writeOffsetWord(at + 8, fontName);
        m_image.writeWord(at + 16, font.color);
        std::memcpy(m_image.dataPointer() + at + 24, &font.size, sizeof font.size);
    }
    const uint32_t count = uint32_t(fonts.size());
    std::memcpy(m_image.dataPointer() + FrozenImageWriter::FontCountOffset, &count, sizeof count);
    m_image.writeOffsetWord(FrozenImageWriter::FontTableOffset, table & ~uint64_t(2));
}

std::optional<KString> Compiler::finishModule()
{
    if (!finishModuleData())
        return std::nullopt;
    KString module = m_image.image();
    module.ensureOwned();
    return module;
}

bool Compiler::finishModuleData()
{
    const bool noDebugData = m_debugData == nullptr;
    // Each compound's writes are its pieces of the sub-step.
    std::unordered_map<const CompoundUnit*, uint32_t> places;
    for (size_t i = 0; i < m_compoundOrder.size(); ++i)
        places.emplace(m_compoundOrder[i], uint32_t(i + 1));
    auto placeOf = [&places](const CompoundUnit* compound) {
        const auto found = places.find(compound);
        return found == places.end() ? 0u : found->second;
    };

    if (isCancelled())
        return false;

    // Component records: each definition's into the record reserved for
    // it, its first word the unit id; the main file's into the header.
    for (CompoundUnit* compound : m_compoundOrder) {
        m_current = compound;
        ComponentCompoundUnit* unit = compound->asComponent();
        if (!unit)
            continue;
        m_image.beginPiece(m_pieceStep + 2, placeOf(unit));
        CompiledContextRecord record = finishUnitImage(unit, noDebugData);
        record.recordWord = uint32_t(unit->serial);
        record.sourceText = sourceTextOf(unit);
        std::memcpy(m_image.dataPointer() + unit->mainSlot, &record, sizeof record);
        m_image.noteContextRecord(size_t(unit->mainSlot));
        m_image.noteUnitWord(size_t(unit->mainSlot) + offsetof(CompiledContextRecord, recordWord));
    }
    ElementCompoundUnit* main = mainFileUnitToFinish();
    m_current = main;
    if (main) {
        m_image.beginPiece(m_pieceStep + 3, placeOf(main));
        CompiledContextRecord record;
        if (m_mainEncoding && m_mainEncoding->unit == main) {
            m_mainEncoding->wait();
            record = m_mainEncoding->image->finishEncoded(std::move(m_mainEncoding->encoded));
            m_mainEncoding.reset();
        } else {
            record = finishUnitImage(main, noDebugData);
        }
        record.recordWord = uint32_t(main->serial);
        record.sourceText = sourceTextOf(main);
        std::memcpy(m_image.dataPointer() + FrozenImageWriter::RootRecordOffset, &record, sizeof record);
        m_image.noteContextRecord(size_t(FrozenImageWriter::RootRecordOffset));
        m_image.noteUnitWord(size_t(FrozenImageWriter::RootRecordOffset) + offsetof(CompiledContextRecord, recordWord));
    }

    // Fonts and the static part.
    m_image.beginPiece(m_pieceStep + 4, 0);
    writeFontTable();
    const CompiledContextRecord statics = buildStaticPart(noDebugData);
    std::memcpy(m_image.dataPointer() + FrozenImageWriter::StaticRecordOffset, &statics, sizeof statics);
    m_image.noteContextRecord(FrozenImageWriter::StaticRecordOffset);

    // With debug data, its variables in their final order.
    if (m_debugData)
        m_debugData->sortVariables();

    // The entry table of type hooks and the function list, then the
    // finished bytes.
    noteBindingRecordWords();
    noteConnectionWords();
    noteCellMemberWords();
    // Every lookup that compares component ids is done: the module's take
    // the link's numbering.
    numberComponentIdsInCompileOrder();
    m_image.writeTypeHooks();
    m_image.writeLinkRecord();
    return true;
}

} // namespace Helium
