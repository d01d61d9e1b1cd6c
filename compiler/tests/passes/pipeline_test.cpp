/*
 * Compiles small in-memory projects and checks what comes out: a link between two meta objects in
 * the image, and a flag the debug data keeps for each source file. Each test hands compileProject
 * pairs of path and text plus the main path, then reads the result through the project's compiler
 * or the Data object it passed in. The second test also changes the process-wide item class for
 * the length of one compile.
 */
#include "compiler/components/compiler.h"
#include "compiler/components/compound_unit.h"
#include "compiler/components/ir_program.h"
#include "compiler/components/meta_object_data.h"
#include "compiler/components/source_unit.h"
#include "compiler/tests/support/project_compile.h"
#include "vm/debug/debug_data.h"
#include "vm/object/component_type.h"
#include "vm/object/component_type_registry.h"
#include "vm/object/meta_object.h"

#include <gtest/gtest.h>

using Helium::Compiler;

namespace {

// The inner FixtureItem becomes the root of a separate compound unit, reached through the
// attachment of the file's own unit.
const char* const AttachedProject = "FixtureItem {\n"
                                    "    property Int own\n"
                                    "    __attached {\n"
                                    "        FixtureItem {\n"
                                    "            property Int extra\n"
                                    "        }\n"
                                    "    }\n"
                                    "}\n";

} // namespace

TEST(Pipeline, TheRootMetaObjectPointsAtTheAttachedObjects)
{
    const auto project =
        compileProject({{"p/Main.kivo", AttachedProject}}, "p/Main.kivo", Compiler::NoSuggestionPasses);
    Compiler& compiler = *project->compiler;
    ASSERT_TRUE(compiler.errors().empty());
    const Helium::CompoundUnit* file = compiler.fileUnitOf(compiler.mainUnit());
    ASSERT_NE(file, nullptr);
    ASSERT_NE(file->attachment, nullptr);
    const Compiler::MetaObjectData* own = compiler.metaObjectData(file->roots.front());
    const Compiler::MetaObjectData* attached = compiler.metaObjectData(file->attachment->roots.front());
    ASSERT_NE(own, nullptr);
    ASSERT_NE(attached, nullptr);
    const uint64_t at = own->frozenMetaObject.offset();
    // The word 8 bytes into the frozen meta object holds a distance from that object's start; its
    // two low bits are masked off before comparing. With own at 0x100 and attached at 0x180, the
    // masked word must be 0x80.
    const uint64_t word = compiler.image().readWord(size_t(at + 8));
    EXPECT_EQ(word & ~uint64_t(3), attached->frozenMetaObject.offset() - at);
}

TEST(Pipeline, FilesWhoseRootsAreItemsAreFlaggedInTheDebugData)
{
    // The item class is the fixture's base for this test only.
    MetaObject* saved = MetaObject::itemClass();
    // Registration has to come before the lookup, whose result is dereferenced at once.
    registerFixtureTypes();
    MetaObject::setItemClass(ComponentTypeRegistry::instance()->find(KString("FixtureItem"))->metaObject);
    Helium::Debug::Data data;
    const auto project = compileProject(
        {
            {"p/Main.kivo", "FixtureItem {\n    property Int a\n    Plain { }\n}\n"},
            {"p/Plain.kivo", "Nothing {\n    property Int b\n}\n"},
        },
        "p/Main.kivo", Compiler::NoSuggestionPasses, &data);
    // Restored ahead of the ASSERTs, since a failing one returns from the test and would leave the
    // fixture's class set for later tests.
    MetaObject::setItemClass(saved);
    const uint16_t main = data.sourceFileId(KString("p/Main.kivo"));
    const uint16_t plain = data.sourceFileId(KString("p/Plain.kivo"));
    ASSERT_NE(data.sourceFile(main), nullptr);
    ASSERT_NE(data.sourceFile(plain), nullptr);
    EXPECT_TRUE(data.sourceFile(main)->flags & Helium::Debug::SourceFile::ItemRoot);
    EXPECT_FALSE(data.sourceFile(plain)->flags & Helium::Debug::SourceFile::ItemRoot);
}
