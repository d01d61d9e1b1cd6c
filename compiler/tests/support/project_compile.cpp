/*
 * Compiles projects held in memory through the full compiler, after registering the native types
 * their sources build on. Each compile packs the files, puts them on a memory drive, sets the
 * options and keeps compiler, drive and module together in a CompiledProject, so tests can examine
 * the compiler's state afterwards. Registration happens once per process and fills in file-level
 * ComponentType objects, which the registry and the freeze functions refer to by address.
 */
#include "compiler/tests/support/project_compile.h"

#include "compiler/components/compiler.h"
#include "core/fs/memory_drive.h"
#include "core/fs/pack_file.h"
#include "vm/handles/behavior.h"
#include "vm/interpreter/system_component.h"
#include "vm/models/system_model.h"
#include "vm/object/component_type.h"
#include "vm/object/component_type_registry.h"
#include "vm/object/context_image_writer.h"
#include "vm/object/enum_type.h"
#include "vm/object/meta_object.h"
#include "vm/object/type_registry.h"

#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <new>

namespace {

// These need static storage: the registry is handed their addresses, and freezeFixture takes them
// as template arguments to list in its type fixups.
ComponentType g_fixtureItem;
ComponentType g_fixtureGauge;
ComponentType g_plainObject;
ComponentType g_systemComponent;
ComponentType g_behavior;
ComponentType g_modelObjects;
ComponentType g_modelModels;

// The laid-out record of a FixtureItem: an Object that names its class, or
// the compiled class of a component built on it (whose declared members
// bindings and reads go through).
class FixtureItemObject : public Object {
public:
    // One C++ class serves both cases. A record with the Compiled flag answers with the class
    // compiled for it, any other with the registered native one.
    MetaObject* classMetaObject() const override
    {
        return (flags & Compiled) ? compiledMetaObject() : g_fixtureItem.metaObject;
    }
};

// A FixtureItem with a method resize(Int, Int) -> Int whose parameters have
// no names and a property edges of a native flag enumeration.
class FixtureGaugeObject : public Object {
public:
    // Must name the gauge's own type; inheriting the answer of FixtureItemObject would hide resize
    // and edges.
    MetaObject* classMetaObject() const override
    {
        return (flags & Compiled) ? compiledMetaObject() : g_fixtureGauge.metaObject;
    }
    uint64_t edges = 0; // the cell of the edges property, at offset 32
};

} // namespace

void registerLayoutType(ComponentType* type, const KString& name, MetaObject* meta, const void* vtable,
    uint64_t (*freeze)(ContextImageWriter*), uint32_t instanceSize)
{
    // All fields are set before the type is added, so the registry never sees a half-filled entry.
    // The type must stay alive after the call. An empty name is used below for classes that are
    // looked up by meta-object.
    type->name = name;
    type->metaObject = meta;
    type->vtable = vtable;
    type->freeze = freeze;
    type->instanceSize = instanceSize;
    ComponentTypeRegistry::instance()->add(type);
}

namespace {

} // namespace

CompiledProject::CompiledProject() = default;

CompiledProject::~CompiledProject()
{
    // The compiler was given a path on the drive, so it is destroyed before the drive's reference
    // is released. The drive is null for a project that was never compiled.
    compiler.reset();
    if (drive)
        drive->release();
}

void registerFixtureTypes()
{
    // The initializer of a function-local static runs once, even if several threads arrive
    // together; later calls do nothing.
    static const bool registered = [] {
        // A built-in base with an Int width and height and a method update.
        ComponentType& item = g_fixtureItem;
        MetaObject* meta = MetaObject::createNative(Object::staticMetaObject(), KString::fromLiteral("FixtureItem"));
        MetaObject::PropertyData data;
        data.flags = MetaObject::PropertyData::ValueProperty;
        // Type id 2 above four zero bits, which gives 0x20. The same data is used for width and
        // height with only the offset changed; offsets 16 and 24 lie below 32, where the gauge's
        // first own field begins, so a plain Object record has room for both.
        data.typeWord = 2 << 4;
        data.offset = 16;
        meta->addProperty(KString::fromLiteral("width"), data);
        data.offset = 24;
        meta->addProperty(KString::fromLiteral("height"), data);
        meta->addMethod(KString::fromLiteral("update"), 5);
        item.name = KString::fromLiteral("FixtureItem");
        item.metaObject = meta;
        // Laid out as a plain Object record, as are placeholders; and the
        // record of a defined component, which the layout makes.
        item.vtable = vtableOfClass<FixtureItemObject>();
        item.freeze = &freezeFixture<FixtureItemObject, &g_fixtureItem>;
        item.instanceSize = sizeof(Object);
        ComponentTypeRegistry* registry = ComponentTypeRegistry::instance();
        registry->add(&item);
        MetaObject* gauge = MetaObject::createNative(meta, KString::fromLiteral("FixtureGauge"));
        MetaObject::PropertyData resize;
        // A method has no cell in the object, so the offset is all ones instead of a position.
        resize.offset = ~uint64_t(0);
        resize.flags = MetaObject::PropertyData::Method;
        // The signature returns type word 0x20 and requires both of its two parameters, which have
        // the same type word and a name word of 0, meaning no name.
        resize.typeWord =
            reinterpret_cast<uint64_t>(MetaObject::MethodData::createSignature(2 << 4, 2, {{0, 2 << 4}, {0, 2 << 4}}));
        gauge->addProperty(KString::fromLiteral("resize"), resize);
        // A set of flags: edges, of the native flag enumeration FixtureGauge.Edges.
        static const char edgesKey = 0;
        // The enumeration is keyed by the address of a static, which is unique in the process. It
        // has to exist before the property below can take its index into the type word.
        EnumType* edgesType = TypeRegistry::createFlagEnum(&edgesKey, KString::fromLiteral("FixtureGauge.Edges"));
        // The values are separate bits, so both flags together make 3.
        edgesType->addValue(KString::fromLiteral("Top"), 1);
        edgesType->addValue(KString::fromLiteral("Bottom"), 2);
        gauge->addEnum(edgesType);
        MetaObject::PropertyData edges;
        edges.flags = MetaObject::PropertyData::ValueProperty;
        edges.typeWord = MetaObject::enumTypeId(edgesType->index());
        // Must agree with the position of the edges field in FixtureGaugeObject.
        edges.offset = 32;
        gauge->addProperty(KString::fromLiteral("edges"), edges);
        registerLayoutType(&g_fixtureGauge, KString::fromLiteral("FixtureGauge"), gauge,
            vtableOfClass<FixtureGaugeObject>(), &freezeFixture<FixtureGaugeObject, &g_fixtureGauge>,
            sizeof(FixtureGaugeObject));
        // If the program has already registered the class, that entry stays in use and no second
        // one is added. The checks below do the same by meta-object, as those types have no name
        // to look for.
        if (!registry->objectType())
            registerLayoutType(&g_plainObject, KString::fromLiteral("Object"), Object::staticMetaObject(),
                vtableOfClass<Object>(), &freezeFixture<Object, &g_plainObject>, sizeof(Object));
        if (!registry->findByMetaObject(SystemComponent::staticMetaObject())) {
            registerLayoutType(&g_systemComponent, KString(), SystemComponent::staticMetaObject(),
                vtableOfClass<SystemComponent>(), &freezeFixture<SystemComponent, &g_systemComponent>,
                sizeof(SystemComponent));
        }
        // Behaviours are laid out as records of the native Behavior class.
        if (!registry->findByMetaObject(Behavior::staticMetaObject())) {
            registerLayoutType(&g_behavior, KString(), Behavior::staticMetaObject(), vtableOfClass<Behavior>(),
                &freezeFixture<Behavior, &g_behavior>, sizeof(Behavior));
        }
        // The run time's list models, which model children are written as.
        if (!registry->findByMetaObject(SystemModelObjects::staticMetaObject())) {
            registerLayoutType(&g_modelObjects, KString(), SystemModelObjects::staticMetaObject(),
                vtableOfClass<SystemModelObjects>(), &freezeFixture<SystemModelObjects, &g_modelObjects>,
                sizeof(SystemModelObjects));
        }
        if (!registry->findByMetaObject(SystemModelModels::staticMetaObject())) {
            registerLayoutType(&g_modelModels, KString(), SystemModelModels::staticMetaObject(),
                vtableOfClass<SystemModelModels>(), &freezeFixture<SystemModelModels, &g_modelModels>,
                sizeof(SystemModelModels));
        }
        return true;
    }();
    (void)registered;
}

std::unique_ptr<CompiledProject> compileProject(const std::map<std::string, std::string>& files,
    const std::string& mainPath, uint32_t options, Helium::Debug::Data* debugData)
{
    registerFixtureTypes();
    PackFile pack;
    // The length is passed along with the bytes, so a source containing a zero byte is not cut
    // short there.
    for (const auto& [path, source] : files)
        pack.appendData(KString(path.c_str()), KString::fromUtf8(source.data(), int(source.size())).toUtf8(), 0);
    auto project = std::make_unique<CompiledProject>();
    project->drive = new MemoryDrive(pack.image());
    project->compiler = std::make_unique<Helium::Compiler>();
    project->compiler->setOptions(options);
    // The project is returned whatever the outcome of the compile; errors are read from the
    // compiler it holds.
    project->module = project->compiler->compile(FS::Path(project->drive, KString(mainPath.c_str())), debugData);
    return project;
}

std::unique_ptr<CompiledProject> compileProjectWith(const std::map<std::string, std::string>& files,
    const std::string& mainPath, uint32_t options, const std::function<void(Helium::Compiler&)>& configure)
{
    registerFixtureTypes();
    PackFile pack;
    for (const auto& [path, source] : files)
        pack.appendData(KString(path.c_str()), KString::fromUtf8(source.data(), int(source.size())).toUtf8(), 0);
    auto project = std::make_unique<CompiledProject>();
    project->drive = new MemoryDrive(pack.image());
    project->compiler = std::make_unique<Helium::Compiler>();
    project->compiler->setOptions(options);
    // Runs after the options are set, so configure can still change them, and before compile, so
    // its changes take effect. An empty function is skipped.
    if (configure)
        configure(*project->compiler);
    project->module = project->compiler->compile(FS::Path(project->drive, KString(mainPath.c_str())));
    return project;
}

std::map<std::string, std::string> readProjectFolder(const std::string& folder, const std::string& prefix)
{
    namespace fs = std::filesystem;
    std::map<std::string, std::string> files;
    // A missing folder makes the iterator throw. The two excluded names are compared without their
    // folder, so they are left out at every depth.
    for (const fs::directory_entry& entry : fs::recursive_directory_iterator(folder)) {
        if (!entry.is_regular_file() || entry.path().filename() == "expected.txt" ||
            entry.path().filename() == "options.txt")
            continue;
        // Binary mode keeps line ends as they are on disk, so columns and offsets do not depend on
        // the platform.
        std::ifstream in(entry.path(), std::ios::binary);
        std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        // The prefix is joined as it is, so it must bring its own slash: "p/" and sub/A.kivo give
        // p/sub/A.kivo. The generic form uses forward slashes on every platform.
        files[prefix + fs::relative(entry.path(), folder).generic_string()] = text;
    }
    return files;
}
