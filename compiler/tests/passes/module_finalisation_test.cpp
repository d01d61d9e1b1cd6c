/*
 * Checks the end of a compile: a small project is compiled, finishModule turns the result into an
 * image, KivoModule::create loads that image, and the static object is read back through
 * HandleOps::dispatch. The property offsets and dispatchers for those reads come from the
 * compiler's own member records, so the tests also show that the compiler and the loaded module
 * agree on the layout. The fixture and Object types are registered before a project is compiled.
 * Each loaded module has its static part dropped before its reference is released.
 */
#include "compiler/components/compiler.h"
#include "compiler/components/compound_unit.h"
#include "compiler/components/meta_object_data.h"
#include "compiler/passes/meta_object_resolve_pass.h"
#include "compiler/tests/support/project_compile.h"
#include "vm/handles/handle_ops.h"
#include "vm/object/component_type.h"
#include "vm/object/component_type_registry.h"
#include "vm/object/context.h"
#include "vm/object/kivo_module.h"
#include "vm/object/object.h"
#include "vm/object/type_registry.h"

#include <gtest/gtest.h>

#include <cstring>
#include <new>

using Helium::Compiler;

namespace {

// The order and the values matter: the font test expects Title in the first table entry, with size
// 18.5 and colour 0xFF0000.
const char* const StyleFile = "System.Kivo.Font { name: \"Title\"; font: \"Serif\"; size: 18.5; color: #FF0000 }\n"
                              "System.Kivo.Font { name: \"Body\"; font: \"Sans\"; size: 11; color: #00FF00 }\n";

// Copies the bytes out, so the offset need not be aligned. There is no bounds check: the caller
// must pass an offset with four bytes left in the image.
uint32_t word32(const KString& image, size_t at)
{
    uint32_t value = 0;
    std::memcpy(&value, image.constData() + at, 4);
    return value;
}

uint64_t word64(const KString& image, size_t at)
{
    uint64_t value = 0;
    std::memcpy(&value, image.constData() + at, 8);
    return value;
}

// The member reference of the root's first static property.
MemberReference staticMember(Compiler& compiler)
{
    // Takes the last compound in the order as the one whose root declares the static properties.
    const Helium::CompoundUnit* unit = compiler.compoundOrder().back();
    const Compiler::MetaObjectData* data = compiler.laidOutMetaObjectData(unit->roots.front());
    // With no static initialiser there is no declaration to look up; the caller asserts a non-zero
    // dispatcher before it reads through the result.
    if (!data || data->staticInitialisers.empty())
        return MemberReference();
    const MetaObject::PropertyData& record = compiler.memberRecord(data->staticInitialisers.front().declaration);
    return MemberReference{record.offset, record.handleOps, 0};
}

// The registry's concrete Object type, which the item layer registers in
// the product; the static object is one.
void registerObjectType()
{
    static const bool registered = [] {
        // Objects go with their context and have no public destructor: the
        // probe lives in a buffer that is never torn down.
        alignas(Object) static unsigned char buffer[sizeof(Object)];
        const Object* probe = new (buffer) Object();
        // A type already registered for this class is kept, so a second one is not added beside
        // it.
        if (TypeRegistry::infoForObject(probe))
            return true;
        // Static because the registry is handed its address, which must stay valid after this
        // lambda returns.
        static ComponentType type;
        type.name = KString::fromLiteral("Object");
        type.metaObject = probe->metaObject();
        // The vtable pointer is taken from the start of a constructed object, which is why a live
        // probe is needed and the meta-object alone would not do.
        std::memcpy(&type.vtable, probe, sizeof type.vtable);
        type.instanceSize = sizeof(Object);
        ComponentTypeRegistry::instance()->add(&type);
        return true;
    }();
    (void)registered;
}

} // namespace

TEST(ModuleFinalisation, ZeroedTablesAreTaggedAndEmptyForNoEntries)
{
    FrozenImageWriter writer;
    const size_t before = writer.size();
    EXPECT_EQ(Compiler::allocateZeroedTable(writer, 0), 0u);
    EXPECT_EQ(writer.size(), before);
    // Three entries take 3 * 32 = 96 bytes. The returned word is the table's offset with 2 in its
    // low two bits, so masking those bits off gives the writer's size from before the call.
    const uint64_t table = Compiler::allocateZeroedTable(writer, 3);
    EXPECT_EQ(table & 3, 2u);
    EXPECT_EQ(table & ~uint64_t(3), before);
    EXPECT_EQ(writer.size(), before + 96);
    for (size_t i = 0; i < 96; ++i)
        EXPECT_EQ(writer.image().constData()[before + i], 0) << i;
}

TEST(ModuleFinalisation, FontsAndStaticPartMakeALoadableModule)
{
    registerFixtureTypes();
    registerObjectType();
    auto project = compileProject(
        {{"p/Main.kivo", "FixtureItem {\n    static property Int s: 5\n}\n"}, {"p/project.style.kivo", StyleFile}},
        "p/Main.kivo", Compiler::NoSuggestionPasses);
    ASSERT_TRUE(project->compiler->errors().empty());
    const std::optional<KString> image = project->compiler->finishModule();
    ASSERT_TRUE(image.has_value());

    // The font table: two 32-byte entries in the style file's order.
    EXPECT_EQ(word32(*image, FrozenImageWriter::FontCountOffset), 2u);
    // This offset is used without masking, so the tag bit must be clear. Within an entry the
    // colour is at 16 and the size, a float, at 24.
    const uint64_t table = word64(*image, FrozenImageWriter::FontTableOffset);
    EXPECT_EQ(table & 2, 0u);
    float size = 0;
    std::memcpy(&size, image->constData() + table + 24, 4);
    EXPECT_EQ(size, 18.5f);
    // Read as a full 64-bit word, so the check also requires the bytes above the colour's 24 bits
    // to be zero.
    EXPECT_EQ(word64(*image, table + 16), 0xFF0000u);

    KivoModule* module = KivoModule::create(*image);
    ASSERT_NE(module, nullptr);
    EXPECT_EQ(module->fontFile(KString("Title")), KString("Serif"));
    EXPECT_EQ(module->fontFile(KString("Body")), KString("Sans"));

    // A static property whose initialiser was never compiled keeps its
    // default and has no binding.
    Object* statics = module->staticObject();
    ASSERT_NE(statics, nullptr);
    const MemberReference member = staticMember(*project->compiler);
    ASSERT_NE(member.dispatcher, 0u);
    // The property must lie past the Object header, or writing it would overwrite the object's own
    // fields.
    EXPECT_GE(member.offset, sizeof(Object));
    // Starts at a value other than the expected default, so a read that writes nothing fails the
    // test.
    int32_t value = -1;
    HandleOps::dispatch(HandleOps::Read, statics, &member, &value);
    EXPECT_EQ(value, 0);
    EXPECT_EQ(HandleOps::dispatch(HandleOps::BindingInstance, statics, &member), nullptr);
    module->dropStatic();
    module->release();
}

TEST(ModuleFinalisation, StaticInitialisersRunWhenTheStaticContextIsMade)
{
    registerFixtureTypes();
    registerObjectType();
    // The first initialiser is a constant expression and the second uses the undefined name nope;
    // compileProject still reports no errors, since the initialisers are compiled only by the pass
    // run below.
    auto project = compileProject(
        {{"p/Main.kivo",
            "FixtureItem {\n    static property Int s: 7 * 3 + 1\n    static property Int t: \"x\" * nope\n}\n"}},
        "p/Main.kivo", Compiler::NoSuggestionPasses);
    ASSERT_TRUE(project->compiler->errors().empty());
    Compiler& compiler = *project->compiler;
    Helium::CompoundUnit* unit = compiler.compoundOrder().back();
    compiler.setCurrentCompound(unit);
    // The pass must run before finishModule: it fills in the initialisers' functions, which the
    // previous test leaves uncompiled. The compound is made current first.
    Helium::MetaObjectResolvePass::run(&compiler, unit);

    const Compiler::MetaObjectData* data = compiler.laidOutMetaObjectData(unit->roots.front());
    ASSERT_NE(data, nullptr);
    ASSERT_EQ(data->staticInitialisers.size(), 2u);
    EXPECT_FALSE(data->staticInitialisers[0].function.isNull());
    // The second initialiser does not compile: it gets no binding.
    EXPECT_TRUE(data->staticInitialisers[1].function.isNull());

    const std::optional<KString> image = compiler.finishModule();
    ASSERT_TRUE(image.has_value());
    KivoModule* module = KivoModule::create(*image);
    ASSERT_NE(module, nullptr);
    Object* statics = module->staticObject();
    ASSERT_NE(statics, nullptr);
    // Looks up the reference by the initialiser's position, so 0 is s and 1 is t.
    auto member = [&](size_t i) {
        const MetaObject::PropertyData& record = compiler.memberRecord(data->staticInitialisers[i].declaration);
        return MemberReference{record.offset, record.handleOps, 0};
    };
    const MemberReference s = member(0), t = member(1);
    int32_t value = 0;
    HandleOps::dispatch(HandleOps::Read, statics, &s, &value);
    // 7 * 3 + 1 = 22: the binding has already run by the time the static object is first read.
    EXPECT_EQ(value, 22);
    EXPECT_NE(HandleOps::dispatch(HandleOps::BindingInstance, statics, &s), nullptr);
    // Reset so that the 0 expected for t must come from the read and not from an earlier value.
    value = -1;
    HandleOps::dispatch(HandleOps::Read, statics, &t, &value);
    EXPECT_EQ(value, 0);
    EXPECT_EQ(HandleOps::dispatch(HandleOps::BindingInstance, statics, &t), nullptr);
    module->dropStatic();
    module->release();
}
