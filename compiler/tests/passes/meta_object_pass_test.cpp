/*
 * Checks how the meta-object pass turns loaded object trees into frozen records inside the
 * compiler's image. Native types registered once for the process serve as bases, and a small
 * project helper loads sources from memory without running the pass, so that a test can lay out
 * units one by one, bases first or deliberately not. Results are read back three ways: the
 * compiler's layout data, the raw bytes of the frozen record, and the reader's own lookups and
 * validity check. A few tests run the complete project compile instead, to see the ordering and
 * the hook phases that it adds.
 */
#include "compiler/passes/meta_object_pass.h"

#include "compiler/ast/ast.h"
#include "compiler/components/compound_unit.h"
#include "compiler/components/ir_program.h"
#include "compiler/components/meta_object_data.h"
#include "compiler/components/source_unit.h"
#include "compiler/components/type_reference.h"
#include "compiler/tests/support/project_compile.h"
#include "core/fs/memory_drive.h"
#include "core/fs/pack_file.h"
#include "core/fs/path.h"
#include "vm/object/component_type.h"
#include "vm/object/component_type_registry.h"
#include "vm/object/meta_object.h"
#include "vm/types/type_descriptor.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <map>
#include <string>
#include <unordered_map>
#include <vector>

using Helium::Compiler;
using Helium::MetaObjectPass;
using Helium::SourceUnit;
using PropertyData = MetaObject::PropertyData;

namespace {

// The assertions compare and print std::string, so names and messages go through UTF-8 first.
std::string text(const KString& s)
{
    return s.toUtf8().toStdString();
}

// Native types the tests build on: a base with a width property and a
// method, and a model type whose compile hook adds extra members.
struct TestTypes {
    // The registry is handed the addresses of these members, so the object that holds them is
    // allocated once and not freed while the process runs.
    ComponentType base;
    ComponentType model;
    ComponentType plain;
    std::vector<std::pair<uint32_t, std::string>> hookCalls; // phase, object type name
    // The model type's hook hands out whatever this list holds at the moment it is called. A test
    // must fill it before the project is loaded, because phase 0 runs during loading, and must
    // empty it afterwards, because the list is shared by the tests of this process.
    std::vector<Object::MetaObjectTypePassData::ExtraMember> extras;

    static TestTypes& get()
    {
        // The static initialiser runs once, so the types are registered a single time however many
        // tests ask. The hooks below call get() again, which is fine only because they run during
        // a later compile and not while this initialiser is still executing.
        static TestTypes* types = [] {
            auto* t = new TestTypes;
            MetaObject* base = MetaObject::createNative(nullptr, KString::fromLiteral("MetaPassBase"));
            PropertyData width;
            width.offset = 16;
            width.flags = PropertyData::ValueProperty;
            // The type id sits above the low four bits: id 2, the one these tests use for Int,
            // gives 2 << 4 = 32.
            width.typeWord = 2 << 4;
            base->addProperty(KString::fromLiteral("width"), width);
            base->addMethod(KString::fromLiteral("update"), 5);
            t->base.name = KString::fromLiteral("MetaPassBase");
            t->base.metaObject = base;
            ComponentTypeRegistry::instance()->add(&t->base);

            // The model is built on the base, so width and update are reached through its parent.
            // Its own three members are the records that the extra members of the hook tests name
            // as their originals.
            MetaObject* model = MetaObject::createNative(base, KString::fromLiteral("MetaPassModel"));
            model->addMethod(KString::fromLiteral("$insertJson"), 5);
            model->addMethod(KString::fromLiteral("$insertObject"), 5);
            PropertyData list;
            list.offset = 24;
            list.flags = 0x6;
            model->addProperty(KString::fromLiteral("$list"), list);
            t->model.name = KString::fromLiteral("MetaPassModel");
            t->model.metaObject = model;
            // The state is fetched through get() because a lambda without captures cannot hold the
            // pointer t. The call is logged before the extras are added, so the log shows the
            // phase even when the list is empty.
            t->model.compileHook = [](Object::MetaObjectTypePassData* data) {
                TestTypes& self = TestTypes::get();
                self.hookCalls.emplace_back(data->phase, text(data->object->typeName));
                for (const auto& extra : self.extras)
                    data->extraMembers.push_back(extra);
            };
            ComponentTypeRegistry::instance()->add(&t->model);

            // A hooked type that adds nothing.
            t->plain.name = KString::fromLiteral("MetaPassPlain");
            t->plain.metaObject = MetaObject::createNative(base, KString::fromLiteral("MetaPassPlain"));
            t->plain.compileHook = [](Object::MetaObjectTypePassData* data) {
                TestTypes::get().hookCalls.emplace_back(data->phase, text(data->object->typeName));
            };
            ComponentTypeRegistry::instance()->add(&t->plain);
            return t;
        }();
        return *types;
    }
};

// A project on a memory drive, loaded into a compiler; the compounds are laid
// out by the test in the order it chooses.
class Project {
public:
    using Files = std::map<std::string, std::string>;
    // The file map must contain p/Main.kivo, since that entry is dereferenced without a test. The
    // native types are registered first, because loading already resolves the type names used in
    // the sources.
    explicit Project(const Files& files, uint32_t options = 0)
    {
        TestTypes::get();
        PackFile pack;
        for (const auto& [path, source] : files)
            pack.appendData(KString(path.c_str()), KString::fromCString(source.c_str()).toUtf8(), 0);
        m_drive = new MemoryDrive(pack.image());
        // Options have to be in place before the load, and the load stops short of layout: no
        // frozen record exists until layOut is called.
        compiler.setOptions(options);
        const auto main = files.find("p/Main.kivo");
        mainUnit = compiler.loadOnly(KString::fromUtf8(main->second), FS::Path(m_drive, KString("p/Main.kivo")));
    }
    // Gives up the reference taken by new. The destructor body runs before the members are
    // destroyed, so the compiler member is still alive at this point.
    ~Project() { m_drive->release(); }
    Project(const Project&) = delete;
    Project& operator=(const Project&) = delete;

    // The unit loaded for path.
    SourceUnit* unit(const char* path)
    {
        if (mainUnit && text(mainUnit->path) == path)
            return mainUnit;
        // Only units that can be reached from the main unit through type references are found. A
        // test that needs another file must therefore mention its type somewhere in Main, directly
        // or through other files; otherwise the result is null.
        SourceUnit* found = nullptr;
        for (const auto& [key, record] : collectUnits())
            if (key == path)
                found = record;
        return found;
    }

    // Lays out the file compound of a unit.
    void layOut(SourceUnit* unit)
    {
        // A fatal assertion leaves only this helper, not the test that called it, so callers that
        // go on to use the unit check it themselves.
        ASSERT_NE(unit, nullptr);
        MetaObjectPass(&compiler, compiler.elementUnitFor(unit)).run();
    }

    // Null means that the object has no finished layout, which some tests expect. Otherwise the
    // stored position is an offset into the image and becomes a pointer by adding the image base.
    const MetaObject* metaOf(const Helium::IR::Object* object)
    {
        const Compiler::MetaObjectData* data = compiler.laidOutMetaObjectData(object);
        if (!data)
            return nullptr;
        return reinterpret_cast<const MetaObject*>(compiler.imageBase() + data->frozenMetaObject.offset());
    }
    const MetaObject* rootMeta(SourceUnit* unit) { return metaOf(unit->program->roots.front()); }

    bool checks(const MetaObject* meta)
    {
        // A fresh cache makes the verdict independent of earlier calls. The reader wants an offset
        // and not a pointer, so the image base is subtracted again; meta must therefore point into
        // this compiler's image.
        std::unordered_map<uint64_t, bool> cache;
        const char* base = compiler.imageBase();
        return MetaObject::checkFrozen(
            base, compiler.image().size(), uint64_t(reinterpret_cast<const char*>(meta) - base), cache);
    }

    // "message@line:column" of each error of a unit, in report order.
    std::vector<std::string> errors(SourceUnit* unit)
    {
        std::vector<std::string> out;
        for (const Helium::Error& error : compiler.unitRecord(unit).errors)
            out.push_back(
                text(error.message()) + "@" + std::to_string(error.line()) + ":" + std::to_string(error.column()));
        return out;
    }

    Compiler compiler;
    SourceUnit* mainUnit = nullptr;

private:
    // Walks the graph of type references with an explicit stack. Files may refer to each other in
    // a ring, as the cycle test has them do, so a unit already seen is skipped; without that the
    // loop would not end.
    std::vector<std::pair<std::string, SourceUnit*>> collectUnits()
    {
        std::vector<std::pair<std::string, SourceUnit*>> out;
        std::vector<SourceUnit*> pending = {mainUnit};
        std::vector<SourceUnit*> seen;
        while (!pending.empty()) {
            SourceUnit* unit = pending.back();
            pending.pop_back();
            // The null test also covers a main unit that failed to load, in which case the list
            // comes back empty.
            if (!unit || std::find(seen.begin(), seen.end(), unit) != seen.end())
                continue;
            seen.push_back(unit);
            out.emplace_back(text(unit->path), unit);
            std::vector<Helium::TypeReference*> references;
            unit->typeReferences.forEach(
                [&](const KString&, Helium::TypeReference* reference) { references.push_back(reference); });
            for (Helium::TypeReference* reference : references) {
                const Helium::TypeRecord& record = compiler.typeRecord(reference);
                // The target pointer is untyped, and the kind says what it points to. Only for
                // kind 4 is it a source unit, so the cast must stay behind this test.
                if (record.kind == 4)
                    pending.push_back(static_cast<SourceUnit*>(const_cast<void*>(record.target)));
            }
        }
        return out;
    }

    MemoryDrive* m_drive = nullptr;
};

// One entry as "name index flags offset typeWord ops"; offsets of instance
// storage relative to the instance (negative), others as stored.
std::string describe(const std::string& name, const PropertyData& data)
{
    // Offsets are stored unsigned, and instance cells lie below the object, so the cast to a
    // signed type makes them print as small negative numbers instead of values near 2^64. Two
    // entries are then compared as one line of text, which shows every differing field at once.
    char line[160];
    std::snprintf(line, sizeof line, "%s %u 0x%x %lld %llu %u", name.c_str(), data.index, data.flags,
        static_cast<long long>(int64_t(data.offset)), static_cast<unsigned long long>(data.typeWord), data.handleOps);
    return line;
}

// Every own entry of a frozen record in table order, with its name bytes.
std::vector<std::pair<std::string, PropertyData>> entries(const MetaObject* meta)
{
    std::vector<std::pair<std::string, PropertyData>> out;
    const auto* header = reinterpret_cast<const MetaObject::FrozenHeader*>(meta);
    // The record is a 40-byte header, count entries of 40 bytes, count name lengths of 4 bytes,
    // then the name bytes without separators. For nine entries the lengths start at 40 + 360 = 400
    // and the names at 400 + 36 = 436.
    const size_t count = header->ownProperties + header->ownStatics;
    const char* bytes = reinterpret_cast<const char*>(meta);
    const char* names = bytes + 40 + 44 * count;
    for (size_t i = 0; i < count; ++i) {
        PropertyData data;
        // Copying the bytes out avoids any assumption about alignment within the image. The stride
        // of 40 is fixed by the record, so this reader and PropertyData must change together.
        std::memcpy(&data, bytes + 40 + 40 * i, sizeof data);
        uint32_t length;
        std::memcpy(&length, bytes + 40 + 40 * count + 4 * i, 4);
        out.emplace_back(std::string(names, length), data);
        // Names have no terminator, so the start of the next one is known only by adding up the
        // lengths before it.
        names += length;
    }
    return out;
}

const Ruda::VM::TypeDescriptor& descriptor(uint32_t id)
{
    // The descriptor table is filled on first use, so a test may ask for a cell size before
    // anything else in the process has set the table up.
    if (!Ruda::VM::TypeDescriptor::isSetUp())
        Ruda::VM::TypeDescriptor::setUpAll();
    return Ruda::VM::TypeDescriptor::at(id);
}

} // namespace

// Works out the expected layout from the type descriptors instead of fixed byte counts, so the
// expectations follow the cell sizes of the types.
TEST(MetaObjectPass, LaysOutPropertiesEventsAndFunctions)
{
    Project project(Project::Files{{"p/Main.kivo",
        "MetaPassBase {\n"
        "    property Int a\n"
        "    readonly property String b\n"
        "    static property Int s: 3\n"
        "    alias al: a\n"
        "    event moved(Int x)\n"
        "    async event loaded()\n"
        "    delegate make(Int y)\n"
        "    function f() { }\n"
        "    static function g() { }\n"
        "}\n"}});
    ASSERT_NE(project.mainUnit, nullptr);
    project.layOut(project.mainUnit);
    EXPECT_TRUE(project.errors(project.mainUnit).empty());
    const MetaObject* meta = project.rootMeta(project.mainUnit);
    ASSERT_NE(meta, nullptr);
    EXPECT_TRUE(project.checks(meta));
    EXPECT_EQ(text(meta->name()), "Main");
    EXPECT_EQ(meta->parent(), TestTypes::get().base.metaObject);

    const auto& intCell = descriptor(2);
    const auto& stringCell = descriptor(6);
    // Storage in order: the cell of a, the cell of b, 24 bytes for the alias, then 8 bytes each
    // for moved, loaded and make. The static s is not part of it, as it lives outside the
    // instance.
    const int64_t own = int64_t(intCell.cellSize + stringCell.cellSize + 24 + 3 * 8);
    // Eight more bytes follow, and the sum is rounded up to a multiple of 8. If own were 61, for
    // example, (61 + 8 + 7) / 8 * 8 gives 72. This is the instance size that the layout data must
    // report further down.
    const int64_t x = (own + 8 + 7) / 8 * 8;
    const uint32_t simple = (intCell.flags & 2) ? 0x200000 : 0;
    const uint32_t stringSimple = (stringCell.flags & 2) ? 0x200000 : 0;
    // Turns a distance from the start of the instance storage into the stored form. Storage ends
    // where the object begins, so the first cell is at -x and later ones move up towards zero; the
    // subtraction wraps in unsigned arithmetic and describe() undoes that.
    auto row = [&](const char* name, uint32_t index, uint32_t flags, int64_t offset, uint64_t type, uint32_t ops) {
        PropertyData data;
        data.index = index;
        data.flags = flags;
        data.offset = uint64_t(offset - x);
        data.typeWord = type;
        data.handleOps = ops;
        return describe(name, data);
    };
    // Running positions: b starts after the Int cell, and the alias after both cells. The three
    // members behind it start 24, 32 and 40 bytes further on.
    const int64_t i = int64_t(intCell.cellSize);
    const int64_t si = i + int64_t(stringCell.cellSize);
    // Indexes follow the base's two members (width, update).
    const std::vector<std::string> expected = {
        row("a", 2, 0x1 | simple, 0, 2 << 4, intCell.fullCellOps),
        row("b", 3, 0x3001, i, 6 << 4, stringCell.fullCellOps),
        row("al", 4, 0x4000, si, 0, 8),
        row("moved", 5, 0x500, si + 24, 0, 4),
        row("loaded", 6, 0xd00, si + 32, 0, 4),
        row("make", 7, 0x900, si + 40, 0, 4),
    };
    (void)stringSimple;
    const auto table = entries(meta);
    // Nine entries: six instance members, then f, then the statics s and g. Source order is kept
    // within the groups but not across them, which is why s, declared third, ends up behind f.
    ASSERT_EQ(table.size(), 9u);
    for (size_t k = 0; k < expected.size(); ++k)
        EXPECT_EQ(describe(table[k].first, table[k].second), expected[k]) << k;
    // Functions: a code cell each; statics after the instance members.
    EXPECT_EQ(table[6].first, "f");
    EXPECT_EQ(table[6].second.flags, 0x100u);
    EXPECT_EQ(table[6].second.handleOps, 5u);
    EXPECT_EQ(table[7].first, "s");
    EXPECT_EQ(table[7].second.flags & 0x20001u, 0x20001u);
    // The global record already has 32 bytes before the first static is added, so s starts at 32
    // and the record grows by exactly one Int cell. The code cell of g takes no room there.
    EXPECT_EQ(table[7].second.offset, 32u);
    EXPECT_EQ(table[8].first, "g");
    EXPECT_EQ(table[8].second.flags, 0x20100u);
    EXPECT_EQ(table[8].second.offset % 8, 0u);
    EXPECT_NE(table[6].second.offset, table[8].second.offset);
    EXPECT_EQ(project.compiler.globalRecordSize(), 32 + intCell.cellSize);

    const auto* header = reinterpret_cast<const MetaObject::FrozenHeader*>(meta);
    EXPECT_EQ(header->ownProperties, 7u);
    EXPECT_EQ(header->ownStatics, 2u);
    EXPECT_EQ(header->componentId, project.compiler.unitRecord(project.mainUnit).sourceFileId);

    const Compiler::MetaObjectData* data = project.compiler.laidOutMetaObjectData(project.mainUnit->program->roots[0]);
    ASSERT_NE(data, nullptr);
    EXPECT_EQ(int64_t(data->instanceSize), x);
    // The six instance properties, aliases, events and delegates are listed; s, f and g are not
    // among them.
    EXPECT_EQ(data->memberIndices, (std::vector<int32_t>{0, 1, 2, 3, 4, 5}));
    EXPECT_EQ(data->aliasProperties.size(), 1u);
    EXPECT_EQ(data->aliasTargets.size(), 0u);
    // Only s has an initial value to run, so there is one entry.
    EXPECT_EQ(data->staticInitialisers.size(), 1u);
    ASSERT_EQ(data->functions.size(), 2u);
    EXPECT_EQ(data->functions[0].slot, table[6].second.offset);
    // This field refers to the layout data of a base written in source. The base here is native
    // and has none, so it is reached through the parent of the record alone.
    EXPECT_EQ(data->base, nullptr);
    // The member records of the declarations hold the final values.
    const PropertyData& a = project.compiler.memberRecord(project.mainUnit->program->roots[0]->propertyDeclarations[0]);
    // The compiler's record for the declaration and the frozen entry are separate copies. Both
    // must carry the final offset, or code that asks the declaration would address another cell
    // than code that reads the image.
    EXPECT_EQ(a.offset, table[0].second.offset);
    EXPECT_EQ(a.index, 2u);
    // The reader finds the members, statics among the statics.
    EXPECT_NE(meta->findProperty(KString::fromLiteral("moved")), nullptr);
    // An inherited member is returned as the base's own record, not as a copy, hence the
    // comparison of pointers.
    EXPECT_EQ(meta->findProperty(KString::fromLiteral("width")), TestTypes::get().base.metaObject->property(0));
    // A name read from source is wide: it finds what the narrow one finds,
    // and a name of the same length that differs finds nothing.
    const PropertyData* moved = meta->findProperty(KString::fromLiteral("moved"));
    EXPECT_EQ(meta->findProperty(KString::fromUtf16(u"moved")), moved);
    EXPECT_EQ(meta->findProperty(KString::fromUtf16(u"al")), meta->findProperty(KString::fromLiteral("al")));
    EXPECT_EQ(meta->findProperty(KString::fromUtf16(u"mover")), nullptr);
    // The last character but one lies outside ASCII while the length still matches "moved", so the
    // comparison has to look at the characters and cannot stop at the length.
    EXPECT_EQ(meta->findProperty(KString::fromUtf16(u"mov\u00e9d")), nullptr);
    EXPECT_EQ(meta->findProperty(KString::fromUtf16(u"width")), TestTypes::get().base.metaObject->property(0));
    EXPECT_EQ(meta->staticMembers().size(), 2u);
    // The finished value is the position word with its lowest bit set, so it must not be used as
    // an offset before that bit is cleared. An object without a layout yields 0.
    EXPECT_EQ(MetaObjectPass::finishedMetaObject(&project.compiler, project.mainUnit->program->roots[0]),
        data->frozenMetaObject.word | 1);
}

// A rejected member must not shift its neighbours: it is reported, flagged and left in the table,
// so that later indexes stay the same with and without the mistake.
TEST(MetaObjectPass, NameChecksReportAndKeepTheEntry)
{
    struct Case {
        const char* members; // the body of a MetaPassBase root, one member a line from line 2
        std::vector<std::string> errors;
        std::vector<std::string> invalid; // entries flagged invalid, by name
    };
    // Name errors point at the name, as in 2:18 for Width, but a misplaced static or optional is
    // reported where that keyword starts. For three parameters named a, the second and third are
    // reported and the first is not. A bad parameter invalidates the entire event, although the
    // event's own name is fine.
    const Case cases[] = {
        {"    property Int Width\n    property Int b\n", {"Property name must start with a lowercase letter@2:18"},
            {"Width"}},
        {"    property Int width\n", {"Property name already exists@2:18"}, {"width"}},
        {"    property Int a\n    event a()\n", {"Event name already exists@3:11"}, {"a"}},
        {"    function update() { }\n", {"Function name already exists@2:14"}, {"update"}},
        {"    delegate Make()\n", {"Delegate name must start with a lowercase letter@2:14"}, {"Make"}},
        {"    static alias al: x\n    property Int x\n", {"'static' cannot be applied to aliases@2:5"}, {"al"}},
        {"    event e(Int a, Int a, Int a)\n", {"Duplicate argument name@2:24", "Duplicate argument name@2:31"}, {"e"}},
        {"    event e(Int A)\n", {"Argument name must start with a lowercase letter@2:17"}, {"e"}},
        {"    event e(optional Int a)\n", {"Event parameter cannot be optional@2:13"}, {"e"}},
    };
    for (const Case& c : cases) {
        Project project(Project::Files{{"p/Main.kivo", std::string("MetaPassBase {\n") + c.members + "}\n"}});
        ASSERT_NE(project.mainUnit, nullptr) << c.members;
        project.layOut(project.mainUnit);
        EXPECT_EQ(project.errors(project.mainUnit), c.errors) << c.members;
        const MetaObject* meta = project.rootMeta(project.mainUnit);
        ASSERT_NE(meta, nullptr) << c.members;
        EXPECT_TRUE(project.checks(meta)) << c.members;
        const auto* root = project.mainUnit->program->roots[0];
        const auto table = entries(meta);
        // Every declaration keeps its entry, so counts do not depend on errors.
        EXPECT_EQ(table.size(), root->propertyDeclarations.size() + root->signals.size() + root->functions.size())
            << c.members;
        // Names are collected in table order and compared as a whole list, so a valid member that
        // is flagged by mistake fails the case as well.
        std::vector<std::string> invalid;
        for (const auto& [name, data] : table) {
            if (data.flags & 0x100000) {
                invalid.push_back(name);
                // A rejected member gets no storage and no handle operation.
                EXPECT_EQ(data.handleOps, 0u) << c.members << name;
            }
        }
        EXPECT_EQ(invalid, c.invalid) << c.members;
    }
}

// A native base's names are checked through its whole native chain, and a
// class that gained a member since an earlier layout of the same compile is
// asked afresh.
TEST(MetaObjectPass, NativeNameChecksSeeTheChainAndLaterMembers)
{
    {
        // MetaPassPlain has no members of its own. Both clashes, width and update, come from its
        // parent, while fresh must pass.
        Project project(Project::Files{{"p/Main.kivo",
            "MetaPassPlain {\n    property Int fresh\n    property Int width\n    event update()\n}\n"}});
        ASSERT_NE(project.mainUnit, nullptr);
        project.layOut(project.mainUnit);
        EXPECT_EQ(project.errors(project.mainUnit),
            (std::vector<std::string>{"Property name already exists@3:18", "Event name already exists@4:11"}));
    }
    // The growing class is separate from the shared types, because the test changes it. It is
    // registered once, and both the type and its meta-object stay in place for the rest of the
    // process.
    static MetaObject* const growing = [] {
        MetaObject* meta = MetaObject::createNative(nullptr, KString::fromLiteral("MetaPassGrowing"));
        PropertyData a;
        a.offset = 16;
        a.flags = PropertyData::ValueProperty;
        a.typeWord = 2 << 4;
        meta->addProperty(KString::fromLiteral("a"), a);
        static ComponentType type;
        type.name = KString::fromLiteral("MetaPassGrowing");
        type.metaObject = meta;
        ComponentTypeRegistry::instance()->add(&type);
        return meta;
    }();
    // The Other object inside Main is there to make the second file reachable; without it the
    // lookup of that unit would return null.
    Project project(Project::Files{
        {"p/Main.kivo", "MetaPassGrowing {\n    property Int b\n    Other { }\n}\n"},
        {"p/Other.kivo", "MetaPassGrowing {\n    property Int b\n    property Int a\n}\n"},
    });
    ASSERT_NE(project.mainUnit, nullptr);
    SourceUnit* other = project.unit("p/Other.kivo");
    ASSERT_NE(other, nullptr);
    // The order matters. Other is laid out while the class has only a, so its b is accepted and
    // its a is refused. Then b is added natively, and the b in Main must be refused, which would
    // fail if the names gathered for the first layout were simply used again.
    project.layOut(other);
    EXPECT_EQ(project.errors(other), std::vector<std::string>{"Property name already exists@3:18"});
    PropertyData b;
    b.offset = 24;
    b.flags = PropertyData::ValueProperty;
    b.typeWord = 2 << 4;
    growing->addProperty(KString::fromLiteral("b"), b);
    project.layOut(project.mainUnit);
    EXPECT_EQ(project.errors(project.mainUnit), std::vector<std::string>{"Property name already exists@2:18"});
}

// Names with characters above U+00FE (which the lexer does not take, but
// other writers of the IR may give) are stored with byte 255 in their place;
// two names that become equal that way are one name.
TEST(MetaObjectPass, NameBytesAboveLatin1AreStoredAs255)
{
    Project project(Project::Files{{"p/Main.kivo", "MetaPassBase {\n    property Int nxw\n    event nyw()\n}\n"}});
    // Both strings are static, so they outlive the project whose tree refers to them.
    static const KString first = KString::fromUtf16(u"n\u0100w");
    static const KString second = KString::fromUtf16(u"n\u0153w");
    Helium::IR::Object* root = project.mainUnit->program->roots[0];
    // The names are swapped after loading and before the layout. The source positions stay those
    // of nxw and nyw, which is why the error is still expected at 3:11.
    root->propertyDeclarations[0]->node->nameId->name = KStringRef(first);
    root->signals[0]->node->name = KStringRef(second);
    project.layOut(project.mainUnit);
    EXPECT_EQ(project.errors(project.mainUnit), std::vector<std::string>{"Event name already exists@3:11"});
    const MetaObject* meta = project.rootMeta(project.mainUnit);
    ASSERT_NE(meta, nullptr);
    const auto table = entries(meta);
    ASSERT_EQ(table.size(), 2u);
    // U+0100 and U+0153 both become byte 255, so the two entries have equal names. The escape ends
    // before the w, since w is not a hexadecimal digit.
    EXPECT_EQ(table[0].first, "n\xffw");
    EXPECT_EQ(table[0].second.flags & 0x100000, 0u);
    EXPECT_EQ(table[1].second.flags & 0x100000, 0x100000u);
    // Two entries match this name, and the later one is flagged invalid. The lookup must give the
    // valid property and not the rejected event.
    const PropertyData* found = meta->findProperty(KString::fromLatin1("n\xffw"));
    ASSERT_NE(found, nullptr);
    EXPECT_EQ(found->flags & 0x100000, 0u);
}

// Either option alone must drop both functions. With g gone no static is left, and with f gone the
// property a is the only entry; the layout data must not list them either, as it would then refer
// to members that the record lacks.
TEST(MetaObjectPass, FunctionsAreLeftOutInRootMode)
{
    for (uint32_t option : {Compiler::RootMode, Compiler::NoBehaviours}) {
        Project project(
            Project::Files{{"p/Main.kivo",
                "MetaPassBase {\n    property Int a\n    function f() { }\n    static function g() { }\n}\n"}},
            Compiler::EnumFromInteger | option);
        project.layOut(project.mainUnit);
        const MetaObject* meta = project.rootMeta(project.mainUnit);
        ASSERT_NE(meta, nullptr);
        EXPECT_TRUE(project.checks(meta));
        const auto* header = reinterpret_cast<const MetaObject::FrozenHeader*>(meta);
        EXPECT_EQ(header->ownProperties, 1u);
        EXPECT_EQ(header->ownStatics, 0u);
        EXPECT_TRUE(project.compiler.laidOutMetaObjectData(project.mainUnit->program->roots[0])->functions.empty());
    }
}

TEST(MetaObjectPass, BaseOfTheSameModule)
{
    Project project(Project::Files{
        {"p/Main.kivo", "Panel {\n    property Int y\n}\n"},
        {"p/Panel.kivo", "MetaPassBase {\n    property Int x\n    event e()\n}\n"},
    });
    SourceUnit* panel = project.unit("p/Panel.kivo");
    ASSERT_NE(panel, nullptr);
    // The panel has to come first: the derived record takes its parent, its first index and the
    // place of its cells from the finished layout of the base.
    project.layOut(panel);
    project.layOut(project.mainUnit);
    EXPECT_TRUE(project.errors(project.mainUnit).empty());
    const MetaObject* base = project.rootMeta(panel);
    const MetaObject* meta = project.rootMeta(project.mainUnit);
    ASSERT_NE(base, nullptr);
    ASSERT_NE(meta, nullptr);
    EXPECT_TRUE(project.checks(meta));
    const auto* header = reinterpret_cast<const MetaObject::FrozenHeader*>(meta);
    // The parent is stored as a tagged word, with both low bits set for this base inside the
    // image. parent() has to resolve the tag to the same address that the panel's own record has.
    EXPECT_EQ(header->parentWord & 3, 3u);
    EXPECT_EQ(meta->parent(), base);
    EXPECT_EQ(text(meta->name()), "Main");

    const Compiler::MetaObjectData* baseData = project.compiler.laidOutMetaObjectData(panel->program->roots[0]);
    const Compiler::MetaObjectData* data = project.compiler.laidOutMetaObjectData(project.mainUnit->program->roots[0]);
    ASSERT_NE(data, nullptr);
    EXPECT_EQ(data->base, baseData);
    EXPECT_EQ(data->baseCompound, project.compiler.elementUnitFor(panel));
    // The base's cells lie right before the object, the derived level's below them.
    const auto baseTable = entries(base);
    const auto table = entries(meta);
    ASSERT_EQ(baseTable.size(), 2u);
    ASSERT_EQ(table.size(), 1u);
    const int64_t x = int64_t(baseTable[0].second.offset);
    const int64_t y = int64_t(table[0].second.offset);
    // Each level is placed below the one it is built on. With a base level of 40 bytes and a
    // derived level of 16, x would be at -40 and y at -56.
    EXPECT_EQ(x, -int64_t(baseData->instanceSize));
    EXPECT_EQ(y, -int64_t(baseData->instanceSize + data->instanceSize));
    // Says that y's cell ends at or before x, so the two levels do not overlap.
    EXPECT_LT(y + int64_t(descriptor(2).cellSize), x + 1);
    // Numbering continues after the base's members; the base keeps its own.
    EXPECT_EQ(table[0].second.index, baseTable[1].second.index + 1);
    EXPECT_EQ(meta->findProperty(KString::fromLiteral("x")), base->findProperty(KString::fromLiteral("x")));
    EXPECT_EQ(meta->propertyCount(), int(table[0].second.index) + 1);
}

// Lays out only the derived unit, against the required order. The pass must report this and still
// leave a usable record, built on the nearest native base, so that later readers do not meet a
// null.
TEST(MetaObjectPass, BaseNotLaidOutYetIsAnInternalError)
{
    Project project(Project::Files{
        {"p/Main.kivo", "Panel {\n    property Int y\n}\n"},
        {"p/Panel.kivo", "MetaPassBase { }\n"},
    });
    project.layOut(project.mainUnit);
    EXPECT_EQ(
        project.errors(project.mainUnit), std::vector<std::string>{"Internal error: No parent meta-object found@1:1"});
    // Laid out on the built-in base all the same.
    const MetaObject* meta = project.rootMeta(project.mainUnit);
    ASSERT_NE(meta, nullptr);
    EXPECT_EQ(meta->parent(), TestTypes::get().base.metaObject);
    EXPECT_TRUE(project.checks(meta));
}

// No level of a ring can be finished first, so there is no sound order of layout. The search for
// the base has to notice the repetition and give up without a record instead of running forever.
TEST(MetaObjectPass, BaseChainCycleBuildsNothing)
{
    // Rings shorter and longer than the base search's first list of levels.
    for (const int length : {2, 12}) {
        SCOPED_TRACE(length);
        Project::Files files{{"p/Main.kivo", "C0 { property Int q }\n"}};
        // Ci is built on C(i+1), and the last one on C0 again: for length 12, C11 names C0. Main
        // is built on C0 but is not part of the ring.
        for (int i = 0; i < length; ++i)
            files["p/C" + std::to_string(i) + ".kivo"] =
                "C" + std::to_string((i + 1) % length) + " { property Int c" + std::to_string(i) + " }\n";
        Project project(files);
        // The last round, with i equal to length, is Main. Main must stay free of errors, while
        // the units of the ring may report some or none.
        for (int i = 0; i <= length; ++i) {
            const std::string path = i < length ? "p/C" + std::to_string(i) + ".kivo" : "p/Main.kivo";
            SourceUnit* unit = project.unit(path.c_str());
            ASSERT_NE(unit, nullptr) << path;
            project.layOut(unit);
            EXPECT_EQ(project.rootMeta(unit), nullptr) << path;
            EXPECT_TRUE(project.errors(unit).empty() || i < length) << path;
        }
    }
}

// Through the whole pipeline (types only): bases come before the objects
// built on them, and every record passes the reader's check.
TEST(MetaObjectPass, ProjectCompileLaysOutEveryCompound)
{
    TestTypes::get();
    auto project = compileProject(
        {
            {"p/Main.kivo", "Panel {\n    property Int y\n    MetaPassBase { event e() }\n    Panel { }\n}\n"},
            {"p/Panel.kivo", "MetaPassBase {\n    property Int x\n}\n"},
        },
        "p/Main.kivo", Compiler::EnumFromInteger | Compiler::NoSuggestionPasses);
    Compiler& compiler = *project->compiler;
    for (const Helium::Error& error : compiler.errors())
        ADD_FAILURE() << text(error.toString());
    const SourceUnit* main = compiler.mainUnit();
    ASSERT_NE(main, nullptr);
    const Helium::IR::Object* root = main->program->roots[0];
    const Compiler::MetaObjectData* data = compiler.laidOutMetaObjectData(root);
    ASSERT_NE(data, nullptr);
    ASSERT_NE(data->base, nullptr);
    const char* image = compiler.imageBase();
    // One cache serves the child and the root, so checks of records that share a base can build on
    // each other.
    std::unordered_map<uint64_t, bool> cache;
    int laidOut = 0;
    for (const Helium::IR::Object* child = root->firstChild; child; child = child->nextSibling) {
        if (const Compiler::MetaObjectData* childData = compiler.laidOutMetaObjectData(child)) {
            ++laidOut;
            EXPECT_TRUE(
                MetaObject::checkFrozen(image, compiler.image().size(), childData->frozenMetaObject.offset(), cache));
            const auto* meta = reinterpret_cast<const MetaObject*>(image + childData->frozenMetaObject.offset());
            EXPECT_EQ(text(meta->name()), "MetaPassBase@Main:3:5");
        }
    }
    // The child with an event has its own meta-object; the plain Panel uses Panel's.
    EXPECT_EQ(laidOut, 1);
    EXPECT_TRUE(MetaObject::checkFrozen(image, compiler.image().size(), data->frozenMetaObject.offset(), cache));
}

TEST(MetaObjectData, CompileHooksShapeTheirInstances)
{
    TestTypes& types = TestTypes::get();
    // Other tests also create hooked objects, and their calls land in the same log, so it is
    // emptied before this project is loaded.
    types.hookCalls.clear();
    types.extras.clear();
    auto extra = [](const char* name, const char* baseName) {
        Object::MetaObjectTypePassData::ExtraMember member;
        member.name = KString::fromLiteral(name);
        member.baseName = KString::fromLiteral(baseName);
        return member;
    };
    // Two extras share the name insert but come from different native methods. The last one takes
    // the name of an inherited property.
    types.extras = {
        extra("insert", "$insertJson"), extra("insert", "$insertObject"), extra("rows", "$list"), extra("width", "")};
    Project project(Project::Files{{"p/Main.kivo",
        "MetaPassBase {\n    MetaPassModel { }\n    MetaPassPlain { }\n    MetaPassModel { property Int rows }\n}\n"}});
    ASSERT_NE(project.mainUnit, nullptr);
    // Phase 0 runs when the type names resolve, once per object.
    EXPECT_EQ(types.hookCalls,
        (std::vector<std::pair<uint32_t, std::string>>{
            {0, "MetaPassModel"}, {0, "MetaPassModel"}, {0, "MetaPassPlain"}}));
    project.layOut(project.mainUnit);
    // The layout itself must not call a hook again; the count stays at the three calls made while
    // loading.
    EXPECT_EQ(types.hookCalls.size(), 3u);

    Helium::IR::Object* root = project.mainUnit->program->roots[0];
    Helium::IR::Object* model = root->firstChild;
    Helium::IR::Object* plain = model->nextSibling;
    Helium::IR::Object* clash = plain->nextSibling;
    // Objects without members of their own get their records all the same.
    const MetaObject* meta = project.metaOf(model);
    ASSERT_NE(meta, nullptr);
    EXPECT_TRUE(project.checks(meta));
    EXPECT_EQ(meta->parent(), types.model.metaObject);
    const MetaObject* plainMeta = project.metaOf(plain);
    // The plain object declares nothing and its hook adds nothing, yet it has a record, only with
    // an empty table.
    ASSERT_NE(plainMeta, nullptr);
    EXPECT_TRUE(entries(plainMeta).empty());

    // Extra members copy the base records; the second "insert" is an overload.
    const MetaObject* native = types.model.metaObject;
    const auto table = entries(meta);
    ASSERT_EQ(table.size(), 4u);
    const PropertyData* json = native->findProperty(KString::fromLiteral("$insertJson"));
    const PropertyData* object = native->findProperty(KString::fromLiteral("$insertObject"));
    EXPECT_EQ(table[0].first, "insert");
    EXPECT_EQ(table[0].second.flags, json->flags);
    EXPECT_EQ(table[0].second.typeWord, json->typeWord);
    EXPECT_EQ(table[1].first, "insert");
    // The second insert is the native record plus the overload bit 0x200. The first insert and
    // rows must be without it, since no earlier entry has their name.
    EXPECT_EQ(table[1].second.flags, object->flags | 0x200);
    EXPECT_EQ(table[2].first, "rows");
    EXPECT_EQ(table[2].second.flags & 0x200, 0u);
    EXPECT_EQ(table[3].first, "width");
    // Extra members are numbered like declared ones, continuing after the members of the native
    // type in the order in which the hook supplied them.
    for (size_t i = 0; i < table.size(); ++i)
        EXPECT_EQ(table[i].second.index, uint32_t(native->propertyCount()) + uint32_t(i));
    // A lookup of the overloaded name reaches the last of its entries.
    EXPECT_EQ(meta->findProperty(KString::fromLiteral("insert"))->flags, object->flags | 0x200);
    const Compiler::MetaObjectData* data = project.compiler.laidOutMetaObjectData(model);
    ASSERT_NE(data, nullptr);
    // Holds the native record behind each extra, in the same order. The width found here belongs
    // to the model's parent, so the search covers the native chain.
    EXPECT_EQ(data->passData.inheritedMembers,
        (std::vector<const PropertyData*>{json, object, native->findProperty(KString::fromLiteral("$list")),
            native->findProperty(KString::fromLiteral("width"))}));
    EXPECT_EQ(data->passData.phase, 0u);
    EXPECT_EQ(data->passData.object, model);

    // A declared member may not take an extra member's name.
    EXPECT_EQ(project.errors(project.mainUnit), std::vector<std::string>{"Property name already exists@4:34"});
    ASSERT_NE(project.metaOf(clash), nullptr);
    // The four extras fill entries 0 to 3, so the declared rows is entry 4. It is the one that
    // loses, and it keeps its place with the invalid flag.
    EXPECT_EQ(entries(project.metaOf(clash))[4].second.flags & 0x100000, 0x100000u);
    // The list is shared, so extras left here would be added to model objects in later tests.
    types.extras.clear();
}

TEST(MetaObjectData, RecordsStartEmptyAndLookupsStartZeroed)
{
    Compiler compiler;
    Helium::IR::Object object;
    EXPECT_EQ(compiler.metaObjectData(&object), nullptr);
    // Asking for the record creates it, and asking again returns the same one. A created record is
    // still not a laid-out one, so the lookup for finished layouts stays null until the pass has
    // run.
    Compiler::MetaObjectData* data = compiler.ensureMetaObjectData(&object);
    ASSERT_NE(data, nullptr);
    EXPECT_EQ(compiler.ensureMetaObjectData(&object), data);
    EXPECT_EQ(compiler.metaObjectData(&object), data);
    EXPECT_EQ(compiler.laidOutMetaObjectData(&object), nullptr);
    EXPECT_EQ(data->passData.compiler, &compiler);
    EXPECT_EQ(data->passData.object, &object);
    EXPECT_EQ(data->passData.phase, 0u);
    EXPECT_EQ(data->base, nullptr);
    EXPECT_EQ(data->frozenMetaObject.word, 0u);
    EXPECT_EQ(data->instanceSize, 0u);
    EXPECT_TRUE(data->memberIndices.empty() && data->functions.empty() && data->passData.extraMembers.empty());
    EXPECT_EQ(MetaObjectPass::finishedMetaObject(&compiler, &object), 0u);

    // Read before any write: zero-filled.
    Helium::IR::StateCondition condition;
    // These lookups have no null result: a node that was never written to reads as an empty
    // record, so callers need no separate test for a missing one.
    const Helium::ConditionSetRecord& set = compiler.conditionSetRecord(&condition);
    EXPECT_TRUE(set.pairs.empty());
    EXPECT_EQ(set.effectiveDeviceMask, 0u);
    const Helium::UnitRecord& unit = compiler.unitRecord(&object);
    EXPECT_TRUE(unit.errors.empty());
    EXPECT_EQ(unit.sourceFileId, 0u);
    const PropertyData& member = compiler.memberRecord(&object);
    EXPECT_EQ(member.offset, 0u);
    EXPECT_EQ(member.flags, 0u);
    // Even with nothing compiled the record has 32 bytes, which is why the first static of the
    // other tests starts at that offset.
    EXPECT_EQ(compiler.globalRecordSize(), 32u);
}

TEST(MetaObjectPass, TenThousandMembers)
{
    std::string source = "MetaPassBase {\n";
    for (int i = 0; i < 10000; ++i)
        source += "    property Int p" + std::to_string(i) + "\n";
    source += "    property Int p9999\n}\n";
    Project project(Project::Files{{"p/Main.kivo", source}});
    project.layOut(project.mainUnit);
    EXPECT_EQ(project.errors(project.mainUnit), std::vector<std::string>{"Property name already exists@10002:18"});
    const MetaObject* meta = project.rootMeta(project.mainUnit);
    ASSERT_NE(meta, nullptr);
    EXPECT_TRUE(project.checks(meta));
    EXPECT_EQ(meta->propertyCount(), 2 + 10001);
    EXPECT_EQ(meta->findProperty(KString::fromLiteral("p5000"))->index, 2u + 5000u);
}

TEST(MetaObjectPass, DeepInheritanceChain)
{
    // C0 is built on the native base, Ci on C(i-1); laid out base first, as
    // the compound order gives them.
    constexpr int Depth = 10000;
    Project::Files files;
    files["p/Main.kivo"] = "C" + std::to_string(Depth - 1) + " { property Int top }\n";
    files["p/C0.kivo"] = "MetaPassBase { property Int c }\n";
    for (int i = 1; i < Depth; ++i)
        files["p/C" + std::to_string(i) + ".kivo"] =
            "C" + std::to_string(i - 1) + " { property Int c" + std::to_string(i) + " }\n";
    Project project(files);
    ASSERT_NE(project.mainUnit, nullptr);
    std::vector<SourceUnit*> chain;
    // Follows the base of each root, starting at Main. C0 names a native type, whose record is not
    // of kind 4, so the walk ends there with 10001 units.
    for (SourceUnit* unit = project.mainUnit; unit;) {
        chain.push_back(unit);
        const Helium::TypeRecord& record = project.compiler.typeRecord(unit->program->roots[0]->typeReference);
        unit = record.kind == 4 ? static_cast<SourceUnit*>(const_cast<void*>(record.target)) : nullptr;
    }
    ASSERT_EQ(chain.size(), size_t(Depth) + 1);
    // The list runs from the most derived unit to C0, so it is walked backwards to have each base
    // finished before the unit built on it.
    for (auto it = chain.rbegin(); it != chain.rend(); ++it)
        project.layOut(*it);
    for (SourceUnit* unit : chain)
        ASSERT_TRUE(project.errors(unit).empty()) << text(unit->path);
    const Compiler::MetaObjectData* top = project.compiler.laidOutMetaObjectData(project.mainUnit->program->roots[0]);
    ASSERT_NE(top, nullptr);
    // Two native members, one for each of the 10000 levels, and top itself: 10003.
    EXPECT_EQ(top->memberCount, 2u + Depth + 1);
    // Each level's cells lie below those of the level it is built on.
    const auto table = entries(project.rootMeta(project.mainUnit));
    // The offset covers the storage of the entire chain and not just of this level, since the top
    // level lies farthest from the object.
    EXPECT_EQ(int64_t(table[0].second.offset), -int64_t(top->chainInstanceSize));
    // The reader checks chains of a bounded depth; a short one passes.
    EXPECT_TRUE(project.checks(project.rootMeta(chain[chain.size() - 3])));
}

TEST(MetaObjectPass, NamedDefinitionsGetTheirOwnRecords)
{
    TestTypes::get();
    auto project = compileProject(
        {
            {"p/Main.kivo",
                "MetaPassBase {\n    element Card {\n        MetaPassBase { property Int c }\n    }\n"
                "    Card { property Int extra }\n}\n"},
        },
        "p/Main.kivo", Compiler::EnumFromInteger | Compiler::NoSuggestionPasses);
    Compiler& compiler = *project->compiler;
    for (const Helium::Error& error : compiler.errors())
        ADD_FAILURE() << text(error.toString());
    const Helium::IR::Object* root = compiler.mainUnit()->program->roots[0];
    // The definition is a node of its own around the object it defines. The record belongs to that
    // inner object, while the next sibling of the definition is the object that uses Card.
    const Helium::IR::Object* definition = root->firstChild;
    ASSERT_NE(definition, nullptr);
    ASSERT_TRUE(definition->isComponentDefinition());
    const Compiler::MetaObjectData* card = compiler.laidOutMetaObjectData(definition->firstChild);
    ASSERT_NE(card, nullptr);
    const char* image = compiler.imageBase();
    // A named definition takes the file's name and its own, without a position. The use of it is
    // named by position like any nested object.
    EXPECT_EQ(text(reinterpret_cast<const MetaObject*>(image + card->frozenMetaObject.offset())->name()), "Main.Card");
    const Compiler::MetaObjectData* use = compiler.laidOutMetaObjectData(definition->nextSibling);
    ASSERT_NE(use, nullptr);
    // The base is found by the definition's layout data, although both live in the same file, so
    // the definition has to be laid out before its use.
    EXPECT_EQ(use->base, card);
    const auto* meta = reinterpret_cast<const MetaObject*>(image + use->frozenMetaObject.offset());
    EXPECT_EQ(text(meta->name()), "Card@Main:5:5");
    std::unordered_map<uint64_t, bool> cache;
    EXPECT_TRUE(MetaObject::checkFrozen(image, compiler.image().size(), use->frozenMetaObject.offset(), cache));
}

// Four statics, two of them rejected: S for its capital letter and t for a type that does not
// exist. Of the valid ones, u has no value to assign, so only s leaves an initialiser behind.
TEST(MetaObjectPass, StaticInitialisersOnlyForLaidOutProperties)
{
    Project project(Project::Files{{"p/Main.kivo",
        "MetaPassBase {\n    static property Int s: 1\n    static property Int S: 2\n"
        "    static property Nope t: 3\n    static property Int u\n}\n"}});
    project.layOut(project.mainUnit);
    const Helium::IR::Object* root = project.mainUnit->program->roots[0];
    const Compiler::MetaObjectData* data = project.compiler.laidOutMetaObjectData(root);
    ASSERT_NE(data, nullptr);
    ASSERT_EQ(data->staticInitialisers.size(), 1u);
    EXPECT_EQ(data->staticInitialisers[0].declaration, root->propertyDeclarations[0]);
    EXPECT_EQ(project.errors(project.mainUnit).size(), 2u);
    // Statics of the rejected ones take no room in the static area.
    EXPECT_EQ(project.compiler.globalRecordSize(), 32 + 2 * descriptor(2).cellSize);
}

// Through the pipeline the hooks see both phases: the second only for an
// object whose hook added extra members, which then get their final types.
TEST(MetaObjectData, CompileHooksSeeBothPhasesInAProjectCompile)
{
    TestTypes& types = TestTypes::get();
    types.hookCalls.clear();
    Object::MetaObjectTypePassData::ExtraMember member;
    // The type is given on the extra member itself, and the test expects it in the final entry as
    // 2 << 4.
    member.type = Ruda::IR::Typed::value(Ruda::ValueType::Int);
    member.name = KString::fromLiteral("size");
    member.baseName = KString::fromLiteral("width");
    types.extras = {member};
    auto project =
        compileProject({{"p/Main.kivo", "MetaPassBase {\n    MetaPassModel { }\n    MetaPassPlain { }\n}\n"}},
            "p/Main.kivo", Compiler::EnumFromInteger | Compiler::NoSuggestionPasses);
    // The hooks have finished once the compile returns, so the shared list is emptied before the
    // first assertion that could end the test early.
    types.extras.clear();
    Compiler& compiler = *project->compiler;
    for (const Helium::Error& error : compiler.errors())
        ADD_FAILURE() << text(error.toString());
    EXPECT_EQ(types.hookCalls,
        (std::vector<std::pair<uint32_t, std::string>>{
            {0, "MetaPassModel"}, {0, "MetaPassPlain"}, {1, "MetaPassModel"}}));
    const Helium::IR::Object* model = compiler.mainUnit()->program->roots[0]->firstChild;
    const Compiler::MetaObjectData* data = compiler.laidOutMetaObjectData(model);
    ASSERT_NE(data, nullptr);
    EXPECT_EQ(data->passData.phase, 1u);
    const auto* meta = reinterpret_cast<const MetaObject*>(compiler.imageBase() + data->frozenMetaObject.offset());
    const PropertyData* size = meta->findProperty(KString::fromLiteral("size"));
    ASSERT_NE(size, nullptr);
    EXPECT_EQ(size->typeWord, uint64_t(2) << 4);
    // The phase kept with each object is the last one its hook saw, so the plain object stays at
    // 0.
    EXPECT_EQ(compiler.laidOutMetaObjectData(model->nextSibling)->passData.phase, 0u);
}
