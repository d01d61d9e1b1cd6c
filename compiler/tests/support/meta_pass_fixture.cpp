/*
 * Builds native test classes with hand-written member tables, registers them, and drives small
 * projects through the meta-object passes without a full compile. A Project packs its sources into
 * a memory drive and loads them; compileTypes then has to run before metaObject, member or layOut
 * can find finished records. Those lookups all go through the compiler's laid-out data and resolve
 * offsets against its image. The type registration and the two call logs are shared by the whole
 * process, while units, compounds and instance images belong to one Project.
 */
#include "support/meta_pass_fixture.h"

#include "compiler/codegen/ir_types.h"
#include "compiler/components/ir_program.h"
#include "compiler/components/meta_object_data.h"
#include "compiler/components/source_unit.h"
#include "compiler/passes/freeze_object_pass.h"
#include "compiler/passes/meta_object_alias_switch_pass.h"
#include "compiler/passes/meta_object_pass.h"
#include "compiler/passes/meta_object_type_pass.h"
#include "core/fs/memory_drive.h"
#include "core/fs/pack_file.h"
#include "vm/object/component_type.h"
#include "vm/object/component_type_registry.h"
#include "vm/object/context_image_writer.h"
#include "vm/object/type_registry.h"
#include "vm/types/type_descriptor.h"

#include <algorithm>
#include <cstring>
#include <functional>
#include <new>

namespace MetaPassTest {

using Helium::Compiler;
using Helium::CompoundUnit;
using Helium::SourceUnit;
using PropertyData = MetaObject::PropertyData;

namespace {

// The type id sits above the four low bits of the type word, which stay zero here: id 5 gives
// 0x50. The id also picks the descriptor whose full-cell operations serve the member, so both are
// derived from the one argument.
PropertyData valueMember(uint64_t offset, uint32_t typeId)
{
    PropertyData data;
    data.offset = offset;
    data.handleOps = Ruda::VM::TypeDescriptor::at(typeId).fullCellOps;
    data.typeWord = uint64_t(typeId) << 4;
    data.flags = PropertyData::ValueProperty;
    return data;
}

// Unlike a plain value, the upper part of the type word holds the class's type index and the low
// bits hold 8: index 3 gives 0x38. The fixed flag only adds the 0x80 bit; offset and type word are
// the same for fixed and changeable members.
PropertyData objectMember(uint64_t offset, const MetaObject* type, bool fixed)
{
    PropertyData data;
    data.offset = offset;
    data.handleOps = Ruda::VM::TypeDescriptor::at(8).fullCellOps;
    data.typeWord = (uint64_t(type->typeIndex()) << 4) | 8;
    data.flags = PropertyData::ValueProperty | PropertyData::ObjectValue | (fixed ? 0x80 : 0);
    return data;
}

// Lays out a Probe at the end of a context image, as a registered type's
// freeze does.
uint64_t freezeProbe(ContextImageWriter* writer)
{
    char* at = writer->allocate(sizeof(Probe));
    auto* probe = new (at) Probe;
    // The base is read after the allocation, so both pointers refer to the same buffer. Storing
    // the negated distance lets the object reach the start of its image from its own address: a
    // Probe at offset 96 holds -96.
    const int64_t offset = at - writer->data();
    probe->contextOffset = -offset;
    return uint64_t(offset) & ~uint64_t(3);
}

ComponentType g_probeType;
ComponentType g_childType;
ComponentType g_hookedType;

// Adds "level" (re-declaring width) and "go" (re-declaring reset) in the
// first call and gives them their final types in the second.
void probeHook(Object::MetaObjectTypePassData* data)
{
    // Logged before the phase is looked at, so calls of both kinds appear in the order they were
    // made.
    ProbeHook::phases().push_back(data->phase);
    // The order of these two entries matters: the later call finds them again by position, level
    // at 0 and go at 1.
    if (data->phase == 0) {
        data->extraMembers.push_back({Ruda::IR::Typed::value(Ruda::ValueType::Double), KString::fromLiteral("level"),
            KString::fromLiteral("width")});
        data->extraMembers.push_back({Ruda::IR::Typed(), KString::fromLiteral("go"), KString::fromLiteral("reset")});
        return;
    }
    auto* signature = data->compiler->pool()->make<Ruda::IR::FunctionSignature>();
    signature->result = Ruda::IR::Typed::value(Ruda::ValueType::Bool);
    signature->formals.push_back(Ruda::IR::Typed::value(Ruda::ValueType::String));
    // Replaces the provisional Double of level, so a test can tell whether the type of the first
    // or of the second call was used. The member go had no type until now and becomes a closure
    // from String to Bool.
    data->extraMembers[0].type = Ruda::IR::Typed::value(Ruda::ValueType::Int);
    data->extraMembers[1].type = Ruda::IR::Typed::closure(signature);
}

// Visits a parent before its children, using a stack of its own instead of recursion. The child
// pushed last is popped first, so siblings come in reverse: A with children B and C is visited as
// A, C, B. Only child links are followed, not objects held in property values.
void visitObjects(Helium::IR::Object* object, const std::function<void(Helium::IR::Object*)>& each)
{
    std::vector<Helium::IR::Object*> stack{object};
    while (!stack.empty()) {
        Helium::IR::Object* at = stack.back();
        stack.pop_back();
        each(at);
        for (Helium::IR::Object* child = at->firstChild; child; child = child->nextSibling)
            stack.push_back(child);
    }
}

} // namespace

MetaObject* Probe::staticMetaObject()
{
    // Built on the first call and kept for the life of the process, so each caller gets the same
    // pointer and it can be compared for identity.
    static MetaObject* meta = [] {
        MetaObject* m = MetaObject::createNative(Object::staticMetaObject(), KString::fromLiteral("Probe"));
        // The four offsets are eight bytes apart, one for each word of the cells array. Changing
        // that array or the base class's size means changing these numbers too.
        m->addProperty(KString::fromLiteral("width"), valueMember(32, 5));
        m->addProperty(KString::fromLiteral("height"), valueMember(40, 5));
        m->addProperty(KString::fromLiteral("content"), objectMember(48, ProbeChild::staticMetaObject(), true));
        m->addProperty(KString::fromLiteral("holder"), objectMember(56, ProbeChild::staticMetaObject(), false));
        PropertyData* clicked = m->addMethod(KString::fromLiteral("clicked"), 4);
        clicked->flags |= PropertyData::Event;
        // Shares offset 32 with width but has another type id, so both names refer to the same
        // cell.
        m->addProperty(KString::fromLiteral("_secret"), valueMember(32, 2));
        PropertyData* reset = m->addMethod(KString::fromLiteral("reset"), 5);
        // The type word of a method is a pointer to its method data. The data made by addMethod is
        // destroyed before the pointer is overwritten, since nothing else here could free it
        // later. The new signature has one required parameter, amount, with type word 0x20.
        MetaObject::MethodData::destroy(reinterpret_cast<MetaObject::MethodData*>(reset->typeWord));
        reset->typeWord = reinterpret_cast<uint64_t>(MetaObject::MethodData::createSignature(
            0, 1, {{TypeRegistry::encodeNativeType("amount"), uint64_t(2) << 4}}));
        return m;
    }();
    return meta;
}

std::vector<uint32_t>& ProbeHook::phases()
{
    // The list lasts for the whole process and nothing here empties it, so a test that checks
    // phases should clear it first or compare from its present length.
    static std::vector<uint32_t> list;
    return list;
}

std::vector<Probe::Call>& Probe::calls()
{
    static std::vector<Call> list;
    return list;
}

void Probe::precompile(void* data)
{
    // The caller must pass a freeze pass context, as the untyped pointer is cast without a check.
    // The entries keep raw pointers in a log that outlives a Project, so follow them only while
    // that Project exists.
    const auto* context = static_cast<const Helium::FreezeObjectPass::Context*>(data);
    calls().push_back({this, context->instance, context->compiler, context->object});
}

MetaObject* ProbeChild::staticMetaObject()
{
    static MetaObject* meta = [] {
        MetaObject* m = MetaObject::createNative(Object::staticMetaObject(), KString::fromLiteral("ProbeChild"));
        m->addProperty(KString::fromLiteral("size"), valueMember(32, 5));
        return m;
    }();
    return meta;
}

void registerProbeTypes()
{
    static bool registered = false;
    if (registered)
        return;
    // Set before the types are added, so a repeated call returns at once. The registry receives
    // the addresses of globals, which stay valid for as long as the process uses them.
    registered = true;
    g_probeType.name = KString::fromLiteral("Probe");
    g_probeType.metaObject = Probe::staticMetaObject();
    g_probeType.freeze = &freezeProbe;
    g_probeType.instanceSize = sizeof(Probe);
    // No freeze function or instance size is given for this type; layOut places a Probe for every
    // object, whatever its class.
    g_childType.name = KString::fromLiteral("ProbeChild");
    g_childType.metaObject = ProbeChild::staticMetaObject();
    // Uses the same meta-object as Probe, so the two types differ by name and by the compile hook.
    g_hookedType.name = KString::fromLiteral("HookedProbe");
    g_hookedType.metaObject = Probe::staticMetaObject();
    g_hookedType.compileHook = &probeHook;
    ComponentTypeRegistry::instance()->add(&g_probeType);
    ComponentTypeRegistry::instance()->add(&g_childType);
    ComponentTypeRegistry::instance()->add(&g_hookedType);
}

Project::Project(Files files, const std::string& main)
{
    // The native types are registered before any source is loaded, so that they are known when the
    // project's files name them.
    registerProbeTypes();
    PackFile pack;
    for (const auto& [path, source] : files)
        pack.appendData(KString(path.c_str()), KString::fromUtf8(source).toUtf8(), 0);
    m_drive = new MemoryDrive(pack.image());
    m_loader = std::make_unique<Helium::UnitLoader>(compiler);
    m_loader->loadProject(FS::Path(m_drive, KString(main.c_str())));
    m_paths.push_back(main);
    // The main file is already in front, and the others follow in the order given. A file the
    // loader has no unit for is left out, so compileTypes without an order covers loaded files
    // only.
    for (const auto& entry : files) {
        if (entry.first != main && unit(entry.first))
            m_paths.push_back(entry.first);
    }
}

Project::~Project()
{
    // The loader was given a path on the drive, so it goes first and the drive's reference is
    // given up after it.
    m_loader.reset();
    m_drive->release();
}

SourceUnit* Project::unit(const std::string& path) const
{
    return m_loader->unitForPath(KString(path.c_str()));
}

CompoundUnit* Project::compound(const std::string& path)
{
    SourceUnit* source = unit(path);
    return source ? compiler.elementUnitFor(source) : nullptr;
}

void Project::compileTypes(const std::vector<std::string>& order)
{
    const std::vector<std::string>& paths = order.empty() ? m_paths : order;
    // Collects the compounds first, because the two loops below must cover the same set. Paths
    // without a loaded unit are skipped.
    std::vector<CompoundUnit*> compounds;
    for (const std::string& path : paths) {
        if (CompoundUnit* c = compound(path))
            compounds.push_back(c);
    }
    for (CompoundUnit* c : compounds) {
        // The pass takes the compound handed to the callback, not the one the loop is at, so it
        // follows whatever unit compileUnit is working on.
        compiler.compileUnit(c, [&](CompoundUnit* current) {
            Helium::MetaObjectPass metaPass(&compiler, current);
            metaPass.run();
        });
    }
    // Starts only when every compound has been through the first pass, so types can refer to
    // meta-objects of a later file. Within a compound, types come before aliases, and aliases
    // before they are enabled.
    for (CompoundUnit* c : compounds) {
        Helium::MetaObjectTypePass::run(&compiler, c, Helium::MetaObjectTypePass::TypesPhase);
        Helium::MetaObjectTypePass::run(&compiler, c, Helium::MetaObjectTypePass::AliasPhase);
        Helium::MetaObjectAliasEnablePass::run(&compiler, c);
    }
}

Helium::IR::Object* Project::object(const std::string& id) const
{
    Helium::IR::Object* found = nullptr;
    for (SourceUnit* source : m_loader->units()) {
        if (!source->program)
            continue;
        for (Helium::IR::Object* root : source->program->roots)
            visitObjects(root, [&](Helium::IR::Object* o) {
                // The first match is kept, though the walk goes on to the end. With a repeated id
                // the earlier unit wins, and among siblings the later one, as they are visited in
                // reverse.
                if (!found && o->objectId.toStdString() == id)
                    found = o;
            });
    }
    return found;
}

const MetaObject* Project::metaObject(const Helium::IR::Object* o)
{
    Compiler::MetaObjectData* data = o ? compiler.laidOutMetaObjectData(o) : nullptr;
    if (!data || data->frozenMetaObject.isNull())
        return nullptr;
    // The stored value is an offset into the module image, turned into an address from the base as
    // it is at this call.
    return reinterpret_cast<const MetaObject*>(compiler.imageBase() + data->frozenMetaObject.offset());
}

const PropertyData* Project::member(const std::string& id, const std::string& name)
{
    const MetaObject* meta = metaObject(id);
    return meta ? meta->findProperty(KString(name.c_str())) : nullptr;
}

std::vector<Helium::Error> Project::errorRecords()
{
    std::vector<Helium::Error> out;
    for (SourceUnit* source : m_loader->units()) {
        const Helium::ErrorList& list = compiler.unitRecord(source).errors;
        out.insert(out.end(), list.begin(), list.end());
    }
    return out;
}

std::vector<std::string> Project::errors()
{
    std::vector<std::string> out;
    for (const Helium::Error& e : errorRecords())
        out.push_back(std::to_string(e.line()) + ":" + std::to_string(e.column()) + ": " + e.message().toStdString());
    return out;
}

ContextImageWriter* Project::instanceImage(const std::string& path)
{
    std::unique_ptr<ContextImageWriter>& image = m_instanceImages[path];
    // The image is reset only when it is made. Laying out the same path again therefore adds to
    // what is there instead of starting over.
    if (!image) {
        image = std::make_unique<ContextImageWriter>(&compiler.image());
        image->reset();
    }
    return image.get();
}

std::map<std::string, uint64_t> Project::layOut(const std::string& path)
{
    std::map<std::string, uint64_t> words;
    // The path has to name a loaded unit, and compileTypes must have run, or the objects have no
    // finished records and are passed over.
    CompoundUnit* c = compound(path);
    ContextImageWriter* image = instanceImage(path);
    c->instanceImage = image;
    for (Helium::IR::Object* root : c->roots) {
        visitObjects(root, [&](Helium::IR::Object* o) {
            Compiler::MetaObjectData* data = compiler.laidOutMetaObjectData(o);
            if (!data || data->frozenMetaObject.isNull())
                return;
            // The storage of every level lies in front of the instance; the
            // header word last, right before it.
            uint32_t storage = 0;
            // The sizes of the whole base chain add up to one block: levels of 24 and 16 bytes
            // give 40, with the header word in the last eight, at 32. The sum must therefore
            // include room for the header.
            for (const Compiler::MetaObjectData* level = data; level; level = level->base)
                storage += level->instanceSize;
            char* front = image->allocate(storage);
            // The record's offset carries tag 2 in its low bits: offset 0x140 is stored as 0x142.
            const uint64_t header = data->frozenMetaObject.offset() | 2;
            std::memcpy(front + storage - 8, &header, 8);
            const uint64_t instance = g_probeType.freeze(image);
            // The address is worked out from data() anew, after freeze has allocated, rather than
            // from the earlier pointer.
            reinterpret_cast<Object*>(image->data() + instance)->flags |= Object::Compiled;
            c->instances[o] = instance;
            // Objects without an id share the empty key, so only the last of them is found here;
            // the compound's own instances map has an entry for each object.
            words[o->objectId.toStdString()] = instance;
        });
    }
    return words;
}

} // namespace MetaPassTest
