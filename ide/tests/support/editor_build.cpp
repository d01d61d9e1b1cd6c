/*
 * Compiles one component as App.kivo in a scratch folder and returns the module with its debug
 * data, errors, path and source text. The source is the given text or, when that is null, the
 * named fixture. A failed compile is not checked here: callers look at the errors.
 */
#include "support/editor_build.h"

#include "compiler/components/compiler.h"
#include "ide/project/drives/ide_drive.h"
#include "runtime/registry/builtin_component_types.h"
#include "support/ide_test_support.h"
#include "vm/debug/debug_data.h"
#include "vm/object/component_type_registry.h"

#include <gtest/gtest.h>

namespace IdeTest {

EditorBuild compileEditorBuild(const std::string& fixture, const std::string* text)
{
    // A folder per test: CTest runs the tests that compile one fixture side
    // by side, and each scratch folder starts empty.
    const testing::TestInfo* test = testing::UnitTest::GetInstance()->current_test_info();
    const std::string folder = scratch(
        "editor_build_" + fixture + (test ? std::string("_") + test->test_suite_name() + "_" + test->name() : ""));
    const std::string source = text ? *text : readFile(std::string(KIVO_FIXTURES_DIR) + "/editor_build/" + fixture);
    writeFile(folder + "/App.kivo", source);
    BuiltinComponentTypes::install();
    // The built-in types are registered before the compiler runs, so that it can resolve them.
    ComponentTypeRegistry::registerBuiltins();
    EditorBuild build;
    build.data = std::make_shared<Helium::Debug::Data>(KString("build:test"));
    const FS::Path main = KivoProjectDrive::forLocalPath(k(folder)).child(KString("App.kivo"));
    Helium::Compiler compiler;
    build.module = compiler.compile(main, build.data.get());
    build.errors = compiler.errors();
    build.path = main.path();
    // Taken from the same string that was written to App.kivo, so the text matches what was
    // compiled.
    build.text = KString::fromUtf8(source.data(), int(source.size()));
    return build;
}

} // namespace IdeTest
