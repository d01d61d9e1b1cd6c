// `new` of element definitions in compiled projects: the arguments checked
// against the parameters, stored by the constructor code and read by the new
// instance's bindings on the VM.

#include "compiler/components/compiler.h"
#include "compiler/components/compound_unit.h"
#include "compiler/tests/support/project_compile.h"
#include "compiler/tests/support/running_module.h"
#include "vm/containers/list_cell.h"
#include "vm/handles/handle_ops.h"
#include "vm/interpreter/js_context.h"
#include "vm/interpreter/native_call.h"
#include "vm/interpreter/runtime.h"
#include "vm/interpreter/system_component.h"
#include "vm/object/component_type.h"
#include "vm/object/context.h"
#include "vm/object/context_record.h"
#include "vm/object/kivo_module.h"
#include "vm/object/meta_object.h"
#include "vm/object/object.h"
#include "vm/types/type_descriptor.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <cstring>
#include <string>

using Helium::Compiler;

#pragma GCC diagnostic ignored "-Winvalid-offsetof"

namespace {

// A root type whose default property is a list that takes element
// declarations, so that definitions can be written inside it.
struct Tray : Object {
    // The list is a plain member, because the property below reaches it by its byte offset within
    // the object.
    Ruda::VM::List<Object*, 0> items;
    MetaObject* classMetaObject() const override { return staticMetaObject(); }
    static MetaObject* staticMetaObject()
    {
        // The static local makes the lambda run once, on the first call. Later calls return the
        // same meta object, so the property is added a single time.
        static MetaObject* meta = [] {
            MetaObject* m = MetaObject::createNative(Object::staticMetaObject(), KString("ConstructionTray"));
            MetaObject::PropertyData data;
            data.offset = offsetof(Tray, items);
            data.handleOps = Ruda::VM::TypeDescriptor::at(8).listCellOps;
            // The low four bits hold 8 and the bits above them the type index of Object; an index
            // of 3 would give 3 * 16 + 8 = 56. The cast widens the index before it is multiplied.
            data.typeWord = uint64_t(Object::staticMetaObject()->typeIndex()) * 16 + 8;
            data.flags = 0x2 | 0x8 | 0x40;
            m->setDefaultPropertyIndex(m->addProperty(KString("items"), data)->index);
            return m;
        }();
        return meta;
    }
};
// Has static storage because its address is used twice: as the registered type and as a template
// argument of freezeFixture.
ComponentType g_tray;

std::unique_ptr<CompiledProject> compileTray(const std::string& source)
{
    // Registration has to happen before the first project is compiled, and once per process. The
    // static local gives both, whichever test runs first and however many follow.
    static const bool registered = [] {
        registerFixtureTypes();
        registerLayoutType(&g_tray, KString("ConstructionTray"), Tray::staticMetaObject(), vtableOfClass<Tray>(),
            &freezeFixture<Tray, &g_tray>, sizeof(Tray));
        return true;
    }();
    (void)registered;
    return compileProject({{"p/Main.kivo", source}}, "p/Main.kivo", 0);
}

// Finds a property by name through the object's meta object. A null object or an unknown name
// records a test failure and yields an empty reference; the test itself goes on, so callers have
// to cope with that.
MemberReference member(Object* object, const char* name)
{
    const MetaObject* meta = object ? object->metaObject() : nullptr;
    const MetaObject::PropertyData* data = meta ? meta->findProperty(KString(name)) : nullptr;
    EXPECT_NE(data, nullptr) << name;
    return data ? MemberReference{data->offset, data->handleOps, 0} : MemberReference();
}

// Reads a property through the handle operations of its type. The value is written through an
// untyped pointer, so T has to match the property: int32_t for Int, KString for String, Object*
// for Object.
template <class T>
T read(Object* object, const char* name)
{
    const MemberReference reference = member(object, name);
    T value{};
    // A missing property has no dispatcher. The read is skipped then, and the caller gets the zero
    // or empty value from above.
    if (reference.dispatcher)
        HandleOps::dispatch(HandleOps::Read, object, &reference, &value);
    return value;
}

using Running = RunningModule;

// make() adds the root's offset of 1 before it calls new. make(3) therefore passes n = 4 and gives
// twice = 8, and make(20) passes 21 and gives 42; both texts are "hi!".
const char* const CardProject = "ConstructionTray as app {\n"
                                "    element Card(Int n, String label) {\n"
                                "        Object {\n"
                                "            property Int twice: n * 2\n"
                                "            property String text: label + \"!\"\n"
                                "        }\n"
                                "    }\n"
                                "    property Int offset: 1\n"
                                "    function make(Int v) -> Object { return new Card(v + offset, \"hi\") }\n"
                                "    property Object first: make(3)\n"
                                "    property Object second: make(20)\n"
                                "}\n";

} // namespace

TEST(ElementConstruction, NewRunsTheConstructorCodeOfTheDefinition)
{
    // Covers the whole path: the definition is compiled with constructor code, the module is run,
    // and the bindings of two instances show that each one stored its own arguments.
    auto project = compileTray(CardProject);
    ASSERT_TRUE(project->compiler->errors().empty()) << errorText(*project->compiler);

    // The definition keeps its constructor code, listed for context creation.
    Helium::ComponentCompoundUnit* card = nullptr;
    for (Helium::CompoundUnit* compound : project->compiler->compoundOrder()) {
        // Card is recognised by its two parameters, as the project declares no other element.
        // Compounds that are not components give null from asComponent() and are passed over.
        if (Helium::ComponentCompoundUnit* unit = compound->asComponent())
            card = unit->parameters.size() == 2 ? unit : card;
    }
    ASSERT_NE(card, nullptr);
    EXPECT_GE(card->constructorCode, 4u);

    Running run(project->module);
    ASSERT_NE(run.root(), nullptr);
    Object* first = read<Object*>(run.root(), "first");
    Object* second = read<Object*>(run.root(), "second");
    ASSERT_NE(first, nullptr);
    ASSERT_NE(second, nullptr);
    // Two calls have to make two objects; a shared instance could not hold 8 and 42 at the same
    // time.
    EXPECT_NE(first, second);
    // The function reads its object's own property too.
    EXPECT_EQ(read<int32_t>(first, "twice"), 8);
    EXPECT_EQ(read<int32_t>(second, "twice"), 42);
    EXPECT_EQ(read<KString>(first, "text").toStdString(), "hi!");
}

TEST(ElementConstruction, ArgumentsAreCheckedAgainstTheParameters)
{
    struct Row {
        const char* call;
        const char* message;
    };
    // Each row breaks one rule: too few arguments, too many, or a wrong type. In the last row the
    // count is right and "b" fits label, so the message can only be about n. The first message
    // also covers the singular "was".
    const Row rows[] = {
        {"new Card(1)", "Expected 2 arguments, but 1 was provided"},
        {"new Card(1, \"a\", 3)", "Expected 2 arguments, but 3 were provided"},
        {"new Card(\"a\", \"b\")", "Expression has incompatible type 'String'; expected 'Int'"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.call);
        const std::string source = std::string("ConstructionTray as app {\n"
                                               "    element Card(Int n, String label) {\n"
                                               "        Object { property Int twice: n * 2 }\n"
                                               "    }\n"
                                               "    function make() -> Object { return ") +
            row.call + " }\n}\n";
        auto project = compileTray(source);
        const std::string errors = errorText(*project->compiler);
        EXPECT_NE(errors.find(row.message), std::string::npos) << errors;
        // An error in the body of make() leaves no module at all, so there is nothing that could
        // be run by accident.
        EXPECT_TRUE(project->module.isEmpty());
    }
}

TEST(ElementConstruction, StaticCodeCannotReachAnEnclosedDefinition)
{
    // Card is declared inside app, and a static function has no surrounding object through which
    // to reach it. The same call in a function that is not static compiles, as CardProject shows.
    auto project = compileTray("ConstructionTray as app {\n"
                               "    element Card(Int n) {\n"
                               "        Object { property Int twice: n * 2 }\n"
                               "    }\n"
                               "    static function make() -> Object { return new Card(1) }\n"
                               "}\n");
    const std::string errors = errorText(*project->compiler);
    EXPECT_NE(errors.find("Internal error: type is not isolated within a static function"), std::string::npos)
        << errors;
}

// Component references come from module data: one outside the module, or not
// on a record boundary, makes nothing; so does `new` of a value that is not a
// component.
TEST(ElementConstruction, BadComponentReferencesMakeNothing)
{
    auto project = compileTray(CardProject);
    ASSERT_TRUE(project->compiler->errors().empty()) << errorText(*project->compiler);
    Running run(project->module);
    ASSERT_NE(run.context(), nullptr);
    // A hand-made frame stands in for running code: it gets the module's context and root object,
    // so createStatic() can be called directly with any reference.
    Ruda::VM::JSContext frame(Ruda::VM::Runtime::instance());
    frame.context = run.context();
    frame.self = run.root();
    const uint64_t size = run.module()->imageSize();
    // size + 64 and 1 << 40 lie beyond the image, while size - 8 is inside it with only eight
    // bytes left. The low 32 bits of 1 << 40 are zero, so a check on a shortened value would not
    // see how large it is.
    for (const uint64_t reference : {uint64_t(0), uint64_t(4), size - 8, size + 64, uint64_t(1) << 40, uint64_t(12)}) {
        SCOPED_TRACE(reference);
        EXPECT_EQ(SystemComponent::createStatic(reference, &frame), nullptr);
    }
    // Tries both kinds of wrong value: first none at all, then the root, which is a live object
    // but not a component.
    EXPECT_EQ(Ruda::VM::NativeCall::newComponent(&frame, nullptr, nullptr, 0), nullptr);
    EXPECT_EQ(Ruda::VM::NativeCall::newComponent(&frame, run.root(), nullptr, 0), nullptr);
}

// `new T { ... }` instantiates the unnamed definition around the written
// object: from the objects around the body in instance code, as a unit of
// its own (compiled, not run here) in static code.
TEST(ElementConstruction, NewWithABodyMakesItsOwnInstance)
{
    // make() is called by the made property, so its object exists once the module runs. build()
    // has no caller; it is there to show that a body in static code compiles without an error.
    auto project = compileTray("ConstructionTray as app {\n"
                               "    function make() -> Object { return new Object { property Int seven: 7 } }\n"
                               "    static function build() -> Object { return new Object { property Int eight: 8 } }\n"
                               "    property Object made: make()\n"
                               "}\n");
    ASSERT_TRUE(project->compiler->errors().empty()) << errorText(*project->compiler);
    Running run(project->module);
    ASSERT_NE(run.root(), nullptr);
    Object* made = read<Object*>(run.root(), "made");
    ASSERT_NE(made, nullptr);
    // The new object has to be separate from the root around it, or the body's property would have
    // ended up on the wrong object.
    EXPECT_NE(made, run.root());
    EXPECT_EQ(read<int32_t>(made, "seven"), 7);
}

// The program's start handler builds an element too.
TEST(ElementConstruction, TheStartHandlerBuildsAnElement)
{
    // made starts as null, so a value found there can only come from the handler, which reaches
    // the root by its name app and passes 21. The property is read right after the module is set
    // up, so the handler has to have run by then.
    auto project = compileTray("ConstructionTray as app {\n"
                               "    element Card(Int n) {\n"
                               "        Object { property Int twice: n * 2 }\n"
                               "    }\n"
                               "    property Object made: null\n"
                               "}\n"
                               "on start {\n"
                               "    app.made = new Card(21)\n"
                               "}\n");
    ASSERT_TRUE(project->compiler->errors().empty()) << errorText(*project->compiler);
    Running run(project->module);
    ASSERT_NE(run.root(), nullptr);
    Object* made = read<Object*>(run.root(), "made");
    ASSERT_NE(made, nullptr);
    EXPECT_EQ(read<int32_t>(made, "twice"), 42);
}

// A definition's record lives in the compound that holds it; code in a
// compound nested inside that one reaches it through its environment, from a
// binding and from a `new T { }` body alike.
TEST(ElementConstruction, NestedCompoundsReachAnOuterDefinition)
{
    // Card is used from two depths. The binding of made is inside Holder, one compound in from the
    // root, and passes 5. The body in deeper() adds an unnamed compound inside Holder and passes
    // 7. Looking for Card only in the nearest compound would fail for both.
    auto project = compileTray("ConstructionTray as app {\n"
                               "    element Card(Int n) {\n"
                               "        Object { property Int twice: n * 2 }\n"
                               "    }\n"
                               "    element Holder() {\n"
                               "        Object {\n"
                               "            property Object made: new Card(5)\n"
                               "            function deeper() -> Object {\n"
                               "                return new Object { property Object inner: new Card(7) }\n"
                               "            }\n"
                               "            property Object wrapped: deeper()\n"
                               "        }\n"
                               "    }\n"
                               "    property Object holder: new Holder()\n"
                               "}\n");
    ASSERT_TRUE(project->compiler->errors().empty()) << errorText(*project->compiler);
    Running run(project->module);
    ASSERT_NE(run.root(), nullptr);
    // The reads follow the nesting: holder from the root, made and wrapped from holder, inner from
    // wrapped. Each step is asserted to be non-null before the next one uses it.
    Object* holder = read<Object*>(run.root(), "holder");
    ASSERT_NE(holder, nullptr);
    Object* made = read<Object*>(holder, "made");
    ASSERT_NE(made, nullptr);
    EXPECT_EQ(read<int32_t>(made, "twice"), 10);
    Object* wrapped = read<Object*>(holder, "wrapped");
    ASSERT_NE(wrapped, nullptr);
    Object* inner = read<Object*>(wrapped, "inner");
    ASSERT_NE(inner, nullptr);
    // 7 * 2 = 14, against 10 for the instance made in the binding, so the two Card objects have
    // kept their own arguments.
    EXPECT_EQ(read<int32_t>(inner, "twice"), 14);
}

// An untyped parameter has no cell type: the definition is refused at the
// parameter, whether or not its body reads it.
TEST(ElementConstruction, UntypedParametersAreRefusedLoudly)
{
    // The two definitions differ in one point: the body of Row reads r, while the body of Unused
    // ignores u. Both have to be refused, so the check cannot depend on a parameter being read.
    auto project = compileTray("ConstructionTray as app {\n"
                               "    element Row(var r, Int k) {\n"
                               "        Object { property Int sum: r + k }\n"
                               "    }\n"
                               "    element Unused(var u) {\n"
                               "        Object { }\n"
                               "    }\n"
                               "}\n");
    const std::string errors = errorText(*project->compiler);
    // Column 17 is the start of "var r": four spaces and "element Row(" fill the 16 columns before
    // it. The typed parameter k in the same list is not what the message names.
    EXPECT_NE(errors.find("p/Main.kivo:2:17:Internal error: untyped element parameters are not supported yet ('r')"),
        std::string::npos)
        << errors;
    // Finding this message as well shows that one refused definition does not stop the compiler
    // from reporting the next.
    EXPECT_NE(errors.find("Internal error: untyped element parameters are not supported yet ('u')"), std::string::npos)
        << errors;
    // Both refusals count as compile errors, so no module is produced.
    EXPECT_TRUE(project->module.isEmpty());
}
