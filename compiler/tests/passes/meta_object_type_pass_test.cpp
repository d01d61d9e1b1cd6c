#include "compiler/codegen/type_words.h"
#include "compiler/components/meta_object_data.h"
#include "compiler/components/source_unit.h"
#include "compiler/passes/meta_object_type_pass.h"
#include "compiler/tests/support/project_compile.h"
#include "core/fs/memory_drive.h"
#include "core/fs/pack_file.h"
#include "support/meta_pass_fixture.h"
#include "vm/object/meta_object.h"
#include "vm/types/type_descriptor.h"

#include <gtest/gtest.h>

#include <string>
#include <unordered_map>
#include <vector>

using MetaPassTest::Probe;
using MetaPassTest::Project;
using PropertyData = MetaObject::PropertyData;
using MethodData = MetaObject::MethodData;
using Ruda::IR::Typed;
namespace TypeKind = Ruda::IR::TypeKind;

namespace {

constexpr uint32_t AliasOff = 0x4000;
constexpr uint32_t Invalid = 0x100000;

// The signature record a compiled member's type word points at, or null.
const MethodData* signatureOf(const PropertyData* member)
{
    if (!member || !(member->typeWord & 1))
        return nullptr;
    return reinterpret_cast<const MethodData*>(
        reinterpret_cast<const char*>(member) + int64_t(member->typeWord & ~uint64_t(3)));
}

// The member's callable type as the code generator reads it back.
Typed closureOf(Project& project, const PropertyData* member)
{
    Helium::Compiler& compiler = project.compiler;
    const Ruda::IR::CompilerContext context{&compiler.image(), nullptr, nullptr};
    const Helium::TypeWords::ImageView view{compiler.imageBase(), compiler.image().size()};
    KResult<Typed> type = Helium::TypeWords::closureType(compiler.pool(), context, view, member);
    EXPECT_TRUE(type.ok()) << (type.ok() ? "" : type.error().message().toStdString());
    return type.ok() ? type.value() : Typed();
}

bool hasError(const std::vector<std::string>& errors, const std::string& text)
{
    for (const std::string& e : errors) {
        if (e.find(text) != std::string::npos)
            return true;
    }
    return false;
}

} // namespace

// Functions get a signature record with their required parameters, and an
// optional-parameter table for the optional ones; the code generator's
// reader gives back the types, names and positions the compiler wrote.
TEST(MetaObjectTypePass, FunctionSignaturesAndOptionalParameters)
{
    Project project({{"p/Main.kivo",
        "Probe as root {\n"
        "    function sum(Int a, optional String label) -> Int { return a }\n"
        "    function nothing() { }\n"
        "    async function later() { }\n"
        "    function wide(Int p0, String p1, Int p2, String p3, Int p4, String p5, Int p6, String p7, Int p8,\n"
        "        String p9) -> String { return p1 }\n"
        "}\n"}});
    project.compileTypes();
    EXPECT_TRUE(project.errors().empty()) << project.errors().front();

    const PropertyData* sum = project.member("root", "sum");
    ASSERT_NE(sum, nullptr);
    const MethodData* record = signatureOf(sum);
    ASSERT_NE(record, nullptr);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(record->returnType), 2u << 4);
    EXPECT_EQ(record->requiredCount, 1u);
    EXPECT_EQ(record->parameterCount, 1u);
    EXPECT_EQ(record->parameters()[0].typeWord, 2u << 4);
    const Typed type = closureOf(project, sum);
    ASSERT_EQ(type.kind, TypeKind::Closure);
    EXPECT_EQ(type.signature()->result, Typed::value(Ruda::ValueType::Int));
    ASSERT_EQ(type.signature()->formals.size(), 1u);
    ASSERT_EQ(type.signature()->optionals.size(), 1u);
    EXPECT_EQ(type.signature()->optionals[0].name.toStdString(), "label");
    EXPECT_EQ(type.signature()->optionals[0].type, Typed::value(Ruda::ValueType::String));
    EXPECT_EQ(type.signature()->optionals[0].word, 0u); // the first optional
    EXPECT_EQ(
        TypeRegistry::decodeTypeName(record->parameters()[0].name, project.compiler.imageBase()).toStdString(), "a");

    // Nothing to record: no signature at all.
    EXPECT_EQ(project.member("root", "nothing")->typeWord, 0u);
    // An asynchronous function without a declared type yields a task.
    const Typed later = closureOf(project, project.member("root", "later"));
    ASSERT_EQ(later.kind, TypeKind::Closure);
    EXPECT_EQ(later.signature()->result.kind, TypeKind::Task);
    // More parameters than the usual few: every name and type in its place.
    const PropertyData* wide = project.member("root", "wide");
    const MethodData* wideRecord = signatureOf(wide);
    ASSERT_NE(wideRecord, nullptr);
    ASSERT_EQ(wideRecord->parameterCount, 10u);
    const Typed wideType = closureOf(project, wide);
    ASSERT_EQ(wideType.kind, TypeKind::Closure);
    EXPECT_EQ(wideType.signature()->result, Typed::value(Ruda::ValueType::String));
    ASSERT_EQ(wideType.signature()->formals.size(), 10u);
    EXPECT_TRUE(wideType.signature()->optionals.empty());
    for (uint32_t i = 0; i < 10; ++i) {
        EXPECT_EQ(
            wideType.signature()->formals[i], Typed::value(i % 2 ? Ruda::ValueType::String : Ruda::ValueType::Int))
            << i;
        EXPECT_EQ(
            TypeRegistry::decodeTypeName(wideRecord->parameters()[i].name, project.compiler.imageBase()).toStdString(),
            "p" + std::to_string(i));
    }
    // The compiler's own record carries the same type word.
    Helium::Compiler::MetaObjectData* data = project.compiler.laidOutMetaObjectData(project.object("root"));
    ASSERT_FALSE(data->functions.empty());
    EXPECT_EQ(project.compiler.memberRecord(data->functions[0].declaration).typeWord, sum->typeWord);
}

// Parameter names that repeat from one signature to the next, names of one
// length and more distinct names than the pass keeps at hand each keep their
// own text.
TEST(MetaObjectTypePass, RepeatedParameterNames)
{
    const std::vector<std::vector<std::string>> signatures = {{"n", "xy"}, {"xy", "n"}, {"k0", "k1", "k2", "k3", "k4"},
        {"k5", "k6", "k7", "k8"}, {"n", "k0"}, {"yx", "xy"}, {"k8", "n", "k4"}};
    std::string text = "Probe as root {\n";
    for (size_t i = 0; i < signatures.size(); ++i) {
        text += "    function f" + std::to_string(i) + "(";
        for (size_t k = 0; k < signatures[i].size(); ++k)
            text += (k ? ", Int " : "Int ") + signatures[i][k];
        text += ") { }\n";
    }
    text += "}\n";
    Project project({{"p/Main.kivo", text}});
    project.compileTypes();
    EXPECT_TRUE(project.errors().empty()) << project.errors().front();
    for (size_t i = 0; i < signatures.size(); ++i) {
        SCOPED_TRACE(i);
        const MethodData* record = signatureOf(project.member("root", "f" + std::to_string(i)));
        ASSERT_NE(record, nullptr);
        ASSERT_EQ(record->parameterCount, signatures[i].size());
        for (size_t k = 0; k < signatures[i].size(); ++k) {
            EXPECT_EQ(TypeRegistry::decodeTypeName(record->parameters()[k].name, project.compiler.imageBase()),
                KString::fromUtf8(signatures[i][k]));
        }
    }
}

// Events get a signature only when they have parameters, a value type or
// the alternative form; an unresolvable parameter type is reported at it.
TEST(MetaObjectTypePass, EventSignatures)
{
    Project project({{"p/Main.kivo",
        "Probe as root {\n"
        "    event plain\n"
        "    event moved(Int x, Float y)\n"
        "    async event done()\n"
        "    event broken(Nowhere n)\n"
        "}\n"}});
    project.compileTypes();

    EXPECT_EQ(project.member("root", "plain")->typeWord, 0u);
    const PropertyData* moved = project.member("root", "moved");
    const MethodData* record = signatureOf(moved);
    ASSERT_NE(record, nullptr);
    EXPECT_EQ(record->returnType, nullptr);
    ASSERT_EQ(record->parameterCount, 2u);
    const char* image = project.compiler.imageBase();
    EXPECT_EQ(TypeRegistry::decodeTypeName(record->parameters()[0].name, image).toStdString(), "x");
    EXPECT_EQ(TypeRegistry::decodeTypeName(record->parameters()[1].name, image).toStdString(), "y");
    EXPECT_EQ(record->parameters()[1].typeWord, 5u << 4);
    EXPECT_EQ(closureOf(project, project.member("root", "done")).signature()->result.kind, TypeKind::Task);

    const std::vector<std::string> errors = project.errors();
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_EQ(errors[0], "5:18: Unknown type name 'Nowhere'");
}

// A property typed with a component laid out after the object gets its
// type word in the types phase; one whose component has no record is
// invalid, with the resolver's message.
TEST(MetaObjectTypePass, DeferredObjectTypes)
{
    Project project({
        {"p/Main.kivo",
            "Probe as root {\n    property Other other\n    property Array<Other> others\n    property Broken "
            "broken\n}\n"},
        {"p/Other.kivo", "Probe as otherRoot {\n    property Int level\n}\n"},
        {"p/Broken.kivo", "Nowhere {\n}\n"},
    });
    project.compileTypes({"p/Main.kivo", "p/Other.kivo", "p/Broken.kivo"});

    const PropertyData* other = project.member("root", "other");
    ASSERT_NE(other, nullptr);
    EXPECT_EQ(other->objectMetaObject(), project.metaObject("otherRoot"));
    EXPECT_FALSE(other->flags & Invalid);
    // A list keeps its element's type word.
    const PropertyData* others = project.member("root", "others");
    EXPECT_EQ(others->typeWord + uint64_t(reinterpret_cast<const char*>(others) - reinterpret_cast<const char*>(other)),
        other->typeWord);

    const PropertyData* broken = project.member("root", "broken");
    EXPECT_EQ(broken->flags, Invalid);
    Helium::Compiler::MetaObjectData* data = project.compiler.laidOutMetaObjectData(project.object("root"));
    EXPECT_TRUE(project.compiler.memberRecord(data->deferredTypeProperties.back()).flags & Invalid);
    int reports = 0;
    for (const std::string& e : project.errors())
        reports += e.find("'Broken'") != std::string::npos;
    EXPECT_EQ(reports, 1);
    EXPECT_TRUE(hasError(project.errors(), "4:14: Unknown type name 'Broken'"));
}

// Every record read back passes the VM's check and holds the members the
// compiler recorded for the declarations.
TEST(MetaObjectTypePass, RoundTrip)
{
    Project project({
        {"p/Main.kivo",
            "Probe as root {\n    property Other other\n    property String name\n    event moved(Int x)\n"
            "    function f(optional Int a) { }\n    alias w: root.width\n    static property Int s: 1\n}\n"},
        {"p/Other.kivo", "Probe as otherRoot {\n    property Int level\n    event plain\n}\n"},
    });
    project.compileTypes({"p/Main.kivo", "p/Other.kivo"});
    ASSERT_TRUE(project.errors().empty()) << project.errors().front();

    Helium::Compiler& compiler = project.compiler;
    std::unordered_map<uint64_t, bool> cache;
    for (const char* id : {"root", "otherRoot"}) {
        const MetaObject* meta = project.metaObject(id);
        const uint64_t offset = uint64_t(reinterpret_cast<const char*>(meta) - compiler.imageBase());
        EXPECT_TRUE(MetaObject::checkFrozen(compiler.imageBase(), compiler.image().size(), offset, cache)) << id;
        const Helium::IR::Object* object = project.object(id);
        std::vector<const void*> declarations;
        for (const auto* d : object->propertyDeclarations)
            declarations.push_back(d);
        for (const auto* d : object->signals)
            declarations.push_back(d);
        for (const auto* d : object->functions)
            declarations.push_back(d);
        for (const void* declaration : declarations) {
            const PropertyData& own = compiler.memberRecord(declaration);
            const PropertyData* read = meta->property(int(own.index));
            ASSERT_NE(read, nullptr);
            EXPECT_EQ(read->offset, own.offset);
            EXPECT_EQ(read->handleOps, own.handleOps);
            EXPECT_EQ(read->typeWord, own.typeWord);
            EXPECT_EQ(read->flags & ~AliasOff, own.flags & ~AliasOff);
        }
    }
}

// A native compile hook is called again in the types phase; its extra
// members get their final types, callable ones a signature with the names
// of the member they re-declare.
TEST(MetaObjectTypePass, ExtraMembersOfACompileHook)
{
    MetaPassTest::ProbeHook::phases().clear();
    Project project({{"p/Main.kivo", "Probe as root {\n    HookedProbe as hooked { }\n}\n"}});
    project.compileTypes();
    EXPECT_EQ(MetaPassTest::ProbeHook::phases(), (std::vector<uint32_t>{0, 1}));
    ASSERT_NE(project.metaObject("hooked"), nullptr);
    EXPECT_EQ(project.member("hooked", "level")->typeWord, 2u << 4);
    const PropertyData* go = project.member("hooked", "go");
    const MethodData* record = signatureOf(go);
    ASSERT_NE(record, nullptr);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(record->returnType), 1u << 4);
    ASSERT_EQ(record->parameterCount, 1u);
    EXPECT_EQ(record->parameters()[0].typeWord, 6u << 4);
    EXPECT_EQ(TypeRegistry::decodeTypeName(record->parameters()[0].name, project.compiler.imageBase()).toStdString(),
        "amount");
}

// Alias resolution: each case's alias in one component over Probe.
TEST(MetaObjectTypePass, AliasResolution)
{
    Project project({{"p/Main.kivo",
        "Probe as root {\n"
        "    property Int count: 3\n"
        "    alias whole: child\n"
        "    alias w: root.width\n"
        "    alias c: root.count\n"
        "    alias deep: root.content.size\n"
        "    alias moving: root.holder.size\n"
        "    alias typo: root.widht\n"
        "    alias hidden: root.secret\n"
        "    alias twice: root.w\n"
        "    readonly alias ev: root.clicked\n"
        "    alias nobody: missing.width\n"
        "    Probe as child { }\n"
        "}\n"}});
    project.compileTypes();
    const std::vector<Helium::Error> records = project.errorRecords();
    const std::vector<std::string> errors = project.errors();

    // An alias of a single id: a read-only reference to the object.
    const PropertyData* whole = project.member("root", "whole");
    EXPECT_EQ(whole->flags & 0x10c0u, 0x10c0u);
    EXPECT_EQ(whole->objectMetaObject(), Probe::staticMetaObject());
    // Member aliases take the target's flags and type.
    const PropertyData* w = project.member("root", "w");
    EXPECT_EQ(w->typeWord, 5u << 4);
    EXPECT_TRUE(w->flags & PropertyData::ValueProperty);
    const bool simple = Ruda::VM::TypeDescriptor::at(5).flags & Ruda::VM::TypeDescriptor::TypeSimple;
    EXPECT_EQ(bool(w->flags & 0x200000), simple);
    EXPECT_EQ(project.member("root", "c")->typeWord, project.member("root", "count")->typeWord);
    EXPECT_EQ(project.member("root", "deep")->typeWord, 5u << 4);
    // Every alias is switched on after the alias phase.
    for (const char* name : {"whole", "w", "c", "deep", "moving", "typo", "twice", "ev"})
        EXPECT_FALSE(project.member("root", name)->flags & AliasOff) << name;

    EXPECT_TRUE(hasError(errors, "7:31: Alias cannot target this property as its object can change")) << errors.size();
    EXPECT_TRUE(hasError(errors, "8:22: Unknown property; did you mean 'width'?"));
    EXPECT_TRUE(hasError(errors, "9:24: Unknown property; did you mean _secret?"));
    EXPECT_TRUE(hasError(errors, "10:18: Alias cannot target an alias"));
    EXPECT_TRUE(hasError(errors, "11:5: 'readonly' cannot be applied to events"));
    EXPECT_TRUE(hasError(errors, "12:19: Undeclared identifier"));
    EXPECT_EQ(errors.size(), 6u);
    for (const Helium::Error& e : records) {
        if (e.message().toStdString().find("'width'") != std::string::npos) {
            ASSERT_TRUE(e.hasFix());
            EXPECT_EQ(e.fix().text.toStdString(), "width");
            EXPECT_EQ(e.fix().length, 5);
        }
    }
    // Invalid aliases are left out of listings; a stopped one is not marked.
    EXPECT_TRUE(project.member("root", "typo")->flags & Invalid);
    EXPECT_TRUE(project.member("root", "twice")->flags & Invalid);
    EXPECT_FALSE(project.member("root", "moving")->flags & Invalid);

    // The target entries: the member index, or -1 for a whole object.
    Helium::Compiler::MetaObjectData* data = project.compiler.laidOutMetaObjectData(project.object("root"));
    ASSERT_EQ(data->aliasTargets.size(), data->aliasProperties.size());
    EXPECT_EQ(data->aliasTargets[0].propertyIndex, -1);
    EXPECT_EQ(
        data->aliasTargets[1].propertyIndex, int32_t(Probe::staticMetaObject()->findProperty(KString("width"))->index));
}

// An alias of an event shares the event's signature record; a placeholder
// target is a warning.
TEST(MetaObjectTypePass, CallableAliasesAndPlaceholders)
{
    Project project({{"p/Main.kivo",
        "Probe as root {\n"
        "    event moved(Int x)\n"
        "    alias onMove: root.moved\n"
        "    alias tap: root.clicked\n"
        "    alias later: \u00abtarget\u00bb\n"
        "}\n"}});
    project.compileTypes();
    EXPECT_EQ(signatureOf(project.member("root", "onMove")), signatureOf(project.member("root", "moved")));
    EXPECT_TRUE(project.member("root", "onMove")->flags & PropertyData::Event);
    EXPECT_EQ(closureOf(project, project.member("root", "tap")).kind, TypeKind::Closure);
    const std::vector<Helium::Error> errors = project.errorRecords();
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_EQ(errors[0].message().toStdString(), "Alias target required");
    EXPECT_EQ(errors[0].severity(), 1);
}

// In symbol-information mode the alias phase reports the object a path
// starts at and the properties it walks through, when they overlap the
// region asked about.
TEST(MetaObjectTypePass, SymbolInformationOfAliasPaths)
{
    struct Recorder : Helium::Compiler::SymbolInfoCallback {
        std::vector<std::string> found;
        void objectFound(const Helium::IR::Object* object) override
        {
            found.push_back("object " + object->objectId.toStdString());
        }
        void propertyFound(const MetaObject*, const PropertyData* property) override
        {
            found.push_back("property " + std::to_string(property->index));
        }
    };
    registerFixtureTypes();
    const std::string text = "FixtureItem as root {\n    alias w: inner.width\n    FixtureItem as inner { }\n}\n";
    PackFile pack;
    pack.appendData(KString("p/Main.kivo"), KString::fromUtf8(text).toUtf8(), 0);
    MemoryDrive* drive = new MemoryDrive(pack.image());
    const size_t inner = text.find("inner.width");
    for (const auto& [offset, expected] : std::vector<std::pair<size_t, std::vector<std::string>>>{
             {inner, {"object inner"}}, {inner + 6, {"property 0"}}, {text.find("FixtureItem as inner"), {}}}) {
        Recorder recorder;
        Helium::Compiler compiler;
        compiler.setOptions(Helium::Compiler::NoSuggestionPasses | Helium::Compiler::SuggestionMode |
            Helium::Compiler::SymbolInformation | Helium::Compiler::EnumFromInteger);
        compiler.setSymbolInfoCallback(&recorder, uint32_t(offset), 2);
        (void)compiler.compile(FS::Path(drive, KString("p/Main.kivo")));
        EXPECT_EQ(recorder.found, expected) << offset;
    }
    drive->release();
}
