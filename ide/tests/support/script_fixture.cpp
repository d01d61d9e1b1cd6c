/*
 * Turns a fixture folder into a live object tree. The files are copied to a scratch folder,
 * App.kivo there is compiled to an image, the image becomes a module, and a context made from the
 * module's root record yields the root object. The component types are registered before the
 * compiler runs, and an empty image, a null module or a failed context gives null.
 */
#include "support/script_fixture.h"

#include "compiler/components/compiler.h"
#include "ide/items/ide_item_module.h"
#include "ide/project/drives/ide_drive.h"
#include "runtime/registry/builtin_component_types.h"
#include "support/ide_test_support.h"
#include "vm/object/component_type_registry.h"
#include "vm/object/context.h"
#include "vm/object/context_record.h"
#include "vm/object/kivo_module.h"

#include <cstdio>
#include <filesystem>
#include <string>

#include <unistd.h>

namespace IdeTest {

Object* compileScriptFixture(const std::string& fixture)
{
    namespace fs = std::filesystem;
    // One folder per process: tests that compile the same fixture run at once.
    const std::string folder = scratch("script_fixture_" + fixture + "_" + std::to_string(::getpid()));
    // The copy is flat: a missing fixture folder, or a subfolder inside it, makes these calls
    // throw instead of giving null.
    for (const auto& entry : fs::directory_iterator(std::string(KIVO_FIXTURES_DIR) + "/" + fixture))
        fs::copy_file(
            entry.path(), folder + "/" + entry.path().filename().string(), fs::copy_options::overwrite_existing);
    BuiltinComponentTypes::install();
    ComponentTypeRegistry::registerBuiltins();
    Helium::Compiler compiler;
    compiler.addNativeLibrary(registerIdeItemTypes());
    const FS::Path main = KivoProjectDrive::forLocalPath(k(folder)).child(KString("App.kivo"));
    const KString image = compiler.compile(main);
    for (const Helium::Error& error : compiler.errors())
        std::fprintf(stderr, "compile: %s\n", s(error.toString()).c_str());
    if (image.isEmpty())
        return nullptr;
    KivoModule* module = KivoModule::create(image, main.drive(), {}, nullptr);
    if (!module)
        return nullptr;
    const CompiledContextRecord record = module->rootRecord();
    KResult<Context*> context = Context::tryCreate(module, &record);
    return context.ok() ? context.value()->rootObject() : nullptr;
}

} // namespace IdeTest
