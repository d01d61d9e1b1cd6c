#include "support/editor_build.h"

#include "compiler/components/compiler.h"
#include "ide/project/drives/ide_drive.h"
#include "runtime/items/builtin_component_types.h"
#include "support/ide_test_support.h"
#include "vm/debug/debug_data.h"
#include "vm/object/component_type_registry.h"

namespace IdeTest {

EditorBuild compileEditorBuild(const std::string& fixture, const std::string* text)
{
    const std::string folder = scratch("editor_build_" + fixture);
    const std::string source = text ? *text : readFile(std::string(KIVO_FIXTURES_DIR) + "/editor_build/" + fixture);
    writeFile(folder + "/App.kivo", source);
    BuiltinComponentTypes::install();
    ComponentTypeRegistry::registerBuiltins();
    EditorBuild build;
    build.data = std::make_shared<Helium::Debug::Data>(KString("build:test"));
    const FS::Path main = KivoProjectDrive::forLocalPath(k(folder)).child(KString("App.kivo"));
    Helium::Compiler compiler;
    build.module = compiler.compile(main, build.data.get());
    build.errors = compiler.errors();
    build.path = main.path();
    build.text = KString::fromUtf8(source.data(), int(source.size()));
    return build;
}

} // namespace IdeTest
