#include "compiler/components/compiler.h"
#include "core/fs/memory_drive.h"
#include "core/fs/pack_file.h"
#include "ide/shell/shell_item_module.h"
#include "ide/shell/shell_items.h"
#include "ide/shell/shortcut_item.h"
#include "ide/shell/ui_modules.h"
#include "ide/toolkit/kivo_combo_box.h"
#include "ide/toolkit/kivo_style_info.h"
#include "runtime/gestures/touch_area.h"
#include "runtime/input/mouse_area.h"
#include "runtime/items/item.h"
#include "runtime/items/item_focus.h"
#include "runtime/registry/builtin_component_types.h"
#include "support/ide_test_support.h"
#include "vm/debug/debug_data.h"
#include "vm/object/component_type_registry.h"
#include "vm/object/context.h"
#include "vm/object/kivo_module.h"
#include "vm/object/module_fonts.h"
#include "vm/object/object.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <sstream>
#include <string>
#include <sys/wait.h>

using IdeTest::k;
using IdeTest::s;

namespace {

// The errors of compiling text as "/App.kivo" on a drive of its own, with
// or without the shell's names.
std::string compileErrors(const std::string& text, bool withShell)
{
    PackFile pack;
    pack.appendData(KString("/App.kivo"), k(text), PackFile::Plain);
    auto* drive = new MemoryDrive(pack.image());
    Helium::Compiler compiler;
    if (withShell)
        compiler.addNativeLibrary(shellItemModule());
    const KString data = compiler.compile(FS::Path(drive, KString("/App.kivo")));
    drive->release();
    std::string errors;
    for (const Helium::Error& error : compiler.errors())
        errors += s(error.toString()) + "\n";
    if (data.isEmpty() && errors.empty())
        errors = "no module";
    return errors;
}

struct EnvironmentRun {
    int status = -1;
    std::string out, err;
};

// The real executable without arguments (the environment's start), with
// KIVO_SOURCE_ROOT naming the checkout.
EnvironmentRun runEnvironment(const std::string& executable, const std::string& sourceRoot, const std::string& name)
{
    // Each run's own folder: the tests run side by side.
    const std::string dir = IdeTest::scratch(name);
    // No display: the start ends after the module, before any window.
    const std::string command = "cd '" + dir + "' && env -u DISPLAY XDG_CONFIG_HOME='" + dir + "' KIVO_SOURCE_ROOT='" +
        sourceRoot + "' '" + executable + "' > '" + dir + "/out' 2> '" + dir + "/err'";
    EnvironmentRun run;
    const int raw = std::system(command.c_str());
    run.status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
    run.out = IdeTest::readFile(dir + "/out");
    run.err = IdeTest::readFile(dir + "/err");
    return run;
}

} // namespace

TEST(ShellItemModule, EveryBuiltRowNamesItsClassesOneRecord)
{
    BuiltinComponentTypes::registerAll();
    ComponentTypeRegistry* registry = ComponentTypeRegistry::instance();
    ComponentTypeScope* scope = shellItemModule();
    const uint32_t types = registry->typeCount();
    // Made once: a second call registers nothing.
    EXPECT_EQ(shellItemModule(), scope);
    EXPECT_EQ(registry->typeCount(), types);

    struct Row {
        const char* name;
        const MetaObject* meta;
    };
    const Row rows[] = {
        {"TouchArea", TouchArea::staticMetaObject()},
        {"Mouse", MouseArea::staticMetaObject()},
        {"Item.$FocusInfo", ItemFocusInfo::staticMetaObject()},
        {"ComboBoxImpl", KivoComboBox::staticMetaObject()},
        {"StyleInfo", KivoStyleInfo::staticMetaObject()},
        {"ClearButton", VazClearButton::staticMetaObject()},
        {"ShortcutItem", VazShortcutItem::staticMetaObject()},
        {"PopoverWindow", KivoPopoverWindow::staticMetaObject()},
        {"ScrollBarArrow", KivoScrollBarArrow::staticMetaObject()},
        {"WindowDragBlocker", KivoWindowDragBlocker::staticMetaObject()},
        {"TabKeys", KivoTabKeys::staticMetaObject()},
        {"TabKeysGroup", KivoTabKeysGroup::staticMetaObject()},
    };
    for (const Row& row : rows) {
        const auto found = scope->find(KString(row.name));
        ASSERT_NE(found, scope->end()) << row.name;
        // The registry's record of the class is the scope's.
        EXPECT_EQ(found->second, registry->findByMetaObject(row.meta)) << row.name;
        size_t records = 0;
        for (uint32_t i = 0; i < registry->typeCount(); ++i)
            records += registry->typeAt(i)->metaObject == row.meta;
        EXPECT_EQ(records, 1u) << row.name;
    }
    // MouseArea keeps its built-in record.
    EXPECT_EQ(scope->at(KString("Mouse")), registry->find(KString("$Mouse")));
    EXPECT_EQ(scope->size(), 12u);
    uint32_t count = 0;
    const ShellItemRow* table = shellItemRows(&count);
    ASSERT_EQ(count, 12u);
    const char* const order[] = {"TouchArea", "Mouse", "Item.$FocusInfo", "StyleInfo", "ClearButton", "ShortcutItem",
        "ComboBoxImpl", "PopoverWindow", "ScrollBarArrow", "WindowDragBlocker", "TabKeys", "TabKeysGroup"};
    for (uint32_t i = 0; i < count; ++i)
        EXPECT_STREQ(table[i].name, order[i]);
    for (uint32_t i = 0; i < count; ++i)
        EXPECT_NE(table[i].record, nullptr) << table[i].name;
}

TEST(ShellItemModule, ItsNamesReachOnlyTheCompilesThatSearchIt)
{
    BuiltinComponentTypes::registerAll();
    // The shell's own record of a class.
    const std::string focus = "Item {\n    with Item.$FocusInfo { }\n}\n";
    EXPECT_EQ(compileErrors(focus, true), "");
    EXPECT_EQ(compileErrors(focus, false), "/App.kivo:2:5:Unknown type name 'Item.$FocusInfo'\n");
    // The built-in record of MouseArea under the shell's name.
    EXPECT_EQ(compileErrors("Item {\n    with Mouse { }\n}\n", true), "");
    // The combo box with its members.
    EXPECT_EQ(compileErrors("Item {\n    ComboBoxImpl { $leftMargin: 4; $rightMargin: 2 }\n}\n", true), "");
    // The focus record lives in the shell's scope, not among the root names.
    EXPECT_EQ(ComponentTypeRegistry::instance()->find(KString("Item.$FocusInfo")), nullptr);
}

TEST(UIModules, TheCheckoutsIdeModuleIsCompiledOnceAndHelpDataWaits)
{
    IdeTest::useFixtureSourceRoot();
    KResult<Context*> ide = loadUIModule(0);
    ASSERT_TRUE(ide.ok()) << s(ide.error().message());
    Context* context = ide.value();
    ASSERT_NE(context, nullptr);
    EXPECT_TRUE(context->flags & Context::DesktopTextEditing);
    EXPECT_NE(Object::castTo(context->rootObject(), Item::staticMetaObject()), nullptr);
    // Compiled with debug records, from the checkout's sources.
    ASSERT_NE(context->module, nullptr);
    EXPECT_NE(context->module->debugData(), nullptr);
    // Printed, its root names its class and where it is written.
    std::ostringstream printed;
    printed << static_cast<const Object*>(context->rootObject());
    EXPECT_EQ(printed.str(), "App (App.kivo:3:1)");
    // Its texts may name the internal fonts and Avenir Next.
    EXPECT_EQ(context->module->fonts()->flags(),
        TextGlyphCache::LookupContext::AvenirSubstitution | TextGlyphCache::LookupContext::InternalNames);
    // Later calls answer the cached context.
    KResult<Context*> again = loadUIModule(0);
    ASSERT_TRUE(again.ok());
    EXPECT_EQ(again.value(), context);

    // Its debug records name its main file; a name they do not hold has none.
    const std::shared_ptr<Helium::Debug::Data>& records = context->module->debugData();
    const Helium::Debug::SourceFile* main = records->sourceFile(1);
    ASSERT_NE(main, nullptr);
    EXPECT_EQ(moduleDebugData(main->path, nullptr), records);
    EXPECT_EQ(moduleDebugData(KString("/nowhere/Other.kivo"), context), nullptr);
    EXPECT_EQ(moduleDebugData(KString(), context), nullptr);

    KResult<Context*> help = loadUIModule(1);
    ASSERT_FALSE(help.ok());
    EXPECT_EQ(s(help.error().message()), "Unable to load HelpData Module");
    KResult<Context*> none = loadUIModule(7);
    ASSERT_FALSE(none.ok());
    EXPECT_EQ(s(none.error().message()), "No UI module has the id 7");
}

TEST(UIModules, TheEnvironmentEndsWithStatus255WithoutItsIdeModule)
{
    const std::string empty = IdeTest::scratch("ui_modules_empty_checkout");
    const EnvironmentRun missing = runEnvironment(KIVO_EXECUTABLE, empty + "/", "ui_modules_run_missing");
    EXPECT_EQ(missing.status, 255);
    EXPECT_NE(missing.err.find("Unable to load IDE Module\n"), std::string::npos) << missing.err;

    // A module that does not compile: the compiler's place of each error too.
    const std::string broken = IdeTest::scratch("ui_modules_broken_checkout");
    IdeTest::writeFile(broken + "/ide/ui/App.kivo", "Item {\n    width: 10 +\n}\n");
    const EnvironmentRun failed = runEnvironment(KIVO_EXECUTABLE, broken + "/", "ui_modules_run_broken");
    EXPECT_EQ(failed.status, 255);
    EXPECT_NE(failed.err.find("Unable to load IDE Module\n"), std::string::npos) << failed.err;
    EXPECT_NE(failed.out.find(broken + "/ide/ui/App.kivo:3:1:"), std::string::npos) << failed.out;

    // With the module's sources the start goes on to the window, which needs
    // a display.
    const EnvironmentRun found = runEnvironment(KIVO_EXECUTABLE, KIVO_FIXTURES_DIR "/", "ui_modules_run_found");
    EXPECT_EQ(found.status, 1) << found.err;
    EXPECT_EQ(found.err.find("Unable to load"), std::string::npos) << found.err;
    EXPECT_NE(found.err.find("cannot open X display"), std::string::npos) << found.err;
    EXPECT_NE(found.out.find("UI modules: HelpData is not loaded: it needs the help engine"), std::string::npos)
        << found.out;
}

TEST(UIModules, AnInstalledBundleGivesTheIdeModuleWithoutTheCheckout)
{
    // An installation: bin/kivo, whose bundle share/kivo/kivo.fs its own
    // -buildbundle writes from a checkout (the module objects must come from
    // the same build).
    const std::string prefix = IdeTest::scratch("ui_modules_installed");
    std::filesystem::create_directories(prefix + "/bin");
    std::error_code failure;
    std::filesystem::create_hard_link(KIVO_EXECUTABLE, prefix + "/bin/kivo", failure);
    if (failure)
        std::filesystem::copy_file(KIVO_EXECUTABLE, prefix + "/bin/kivo", failure);
    ASSERT_FALSE(failure) << failure.message();
    const std::string checkout = IdeTest::scratch("ui_modules_checkout");
    IdeTest::writeFile(checkout + "/ide/ui/App.kivo", "Item {\n    Item { }\n}\n");
    const std::string build = "KIVO_SOURCE_ROOT='" + checkout + "/' '" + prefix + "/bin/kivo' -buildbundle > '" +
        checkout + "/build.txt' 2>&1";
    // The checkout has no viewer pack, which the tool writes after the bundle.
    (void)std::system(build.c_str());
    ASSERT_TRUE(std::filesystem::exists(prefix + "/share/kivo/kivo.fs")) << IdeTest::readFile(checkout + "/build.txt");

    const std::string empty = IdeTest::scratch("ui_modules_no_checkout");
    const EnvironmentRun run = runEnvironment(prefix + "/bin/kivo", empty + "/", "ui_modules_run_bundle");
    EXPECT_EQ(run.status, 1) << run.err;
    EXPECT_EQ(run.err.find("Unable to load"), std::string::npos) << run.err;
    EXPECT_NE(run.err.find("cannot open X display"), std::string::npos) << run.err;

    // A bundle without the record is the same failure as a checkout without sources.
    IdeTest::writeFile(prefix + "/share/kivo/kivo.fs", s(PackFile().image()));
    const EnvironmentRun bare = runEnvironment(prefix + "/bin/kivo", empty + "/", "ui_modules_run_bare");
    EXPECT_EQ(bare.status, 255);
    EXPECT_NE(bare.err.find("Unable to load IDE Module\n"), std::string::npos) << bare.err;
}
