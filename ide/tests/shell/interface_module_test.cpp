// The contract between the controller and the interface module: the
// checkout's ide/ui compiles over the environment's item types, and every
// name the controller and the placeholder editors read, write, call or
// connect is there with its kind.
#include "compiler/components/compiler.h"
#include "ide/items/ide_item_module.h"
#include "ide/project/drives/ide_drive.h"
#include "ide/shell/shell_item_module.h"
#include "runtime/items/item.h"
#include "runtime/registry/builtin_component_types.h"
#include "vm/interpreter/native_bridge.h"
#include "vm/object/component_type_registry.h"
#include "vm/object/context.h"
#include "vm/object/context_record.h"
#include "vm/object/kivo_module.h"
#include "vm/object/meta_object.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

// What expectNames demands of a member's flags: Property wants neither bit, Function wants Method
// alone, and Event wants Method and Event together.
enum Kind {
    Property,
    Event,
    Function
};

struct Name {
    const char* name;
    Kind kind;
};

// The owner text serves only the messages. An ASSERT here returns from this function alone, so the
// first missing name ends this list while checkContract goes on to the next object. A wrong kind
// is reported without stopping. An empty list checks only that the object exists.
void expectNames(Object* object, const char* owner, const std::vector<Name>& names)
{
    ASSERT_NE(object, nullptr) << "no " << owner;
    for (const Name& name : names) {
        const MetaObject::PropertyData* member = object->metaObject()->findProperty(KString(name.name));
        ASSERT_NE(member, nullptr) << owner << "." << name.name << ": missing";
        const bool method = member->flags & MetaObject::PropertyData::Method;
        const bool event = member->flags & MetaObject::PropertyData::Event;
        // An event is callable too: its flags hold both bits.
        EXPECT_EQ(event, name.kind == Event) << owner << "." << name.name;
        EXPECT_EQ(method, name.kind != Property) << owner << "." << name.name;
    }
}

// Calls a function without arguments and passes the result through castTo with Item's meta object
// before the static_cast. Callers may hand a null result straight to expectNames, which reports it
// as "no" and the owner's name.
Item* callItem(Object* object, const char* function)
{
    // A fresh cache for each call, so nothing remembered for one object and function name is used
    // for another.
    Kivo::I::CallSiteCache site;
    return static_cast<Item*>(
        Object::castTo(Kivo::I::kivoCallRVItem(site, object, function), Item::staticMetaObject()));
}

// Runs in the child process. It returns void because the ASSERT macros need that. They end it
// early, and the caller learns of it through HasFailure rather than a result.
void checkContract()
{
    // The built-in types are registered before the compiler exists, so they are already in place
    // when the interface sources are compiled.
    BuiltinComponentTypes::registerAll();
    ComponentTypeRegistry::registerBuiltins();
    Helium::Compiler compiler;
    compiler.addNativeLibrary(registerIdeItemTypes());
    compiler.addNativeLibrary(shellItemModule());
    compiler.setOption(Helium::CompileOptionBits::EnumFromInteger, true);
    // The drive is rooted at ide/ui and App.kivo is its child. The same drive is handed to
    // KivoModule::create below.
    const FS::Path main =
        KivoProjectDrive::forLocalPath(KString(KIVO_CHECKOUT_DIR "/ide/ui")).child(KString("App.kivo"));
    // Errors are added as non-fatal failures, so all of them are printed before the empty-image
    // check can end the function.
    const KString image = compiler.compile(main);
    for (const Helium::Error& error : compiler.errors())
        ADD_FAILURE() << error.toString().toUtf8().toStdString();
    ASSERT_FALSE(image.isEmpty());
    KivoModule* module = KivoModule::create(image, main.drive(), {}, nullptr);
    ASSERT_NE(module, nullptr);
    // A named local because tryCreate takes its address. It stays alive until after the context is
    // destroyed at the end.
    const CompiledContextRecord record = module->rootRecord();
    KResult<Context*> context = Context::tryCreate(module, &record);
    ASSERT_TRUE(context.ok());
    Object* app = context.value()->rootObject();

    // Of these five, only "ide" and "simulator" are called further down; the other three are
    // checked for presence and kind alone.
    expectNames(app, "module",
        {{"ide", Function}, {"simulator", Function}, {"codeEditor", Function}, {"kivoEditor", Function},
            {"codeEditorOutline", Function}});
    Item* root = callItem(app, "ide");
    expectNames(root, "root",
        {{"editorStack", Property}, {"browserStack", Property}, {"scopeInfoStack", Property},
            {"toolboxStack", Property}, {"errorsStack", Property}, {"quickOpenOverlay", Property},
            {"menuControl", Property}, {"closeUpdated", Event}, {"releaseNotes", Event}, {"zoomWindow", Event},
            {"activityWindowActivated", Event}, {"saveLayout", Event}, {"sideBarRightClicked", Event},
            {"sheetDismissed", Event}, {"isScopeMode", Property}, {"collapsedToolbox", Property},
            {"collapsibleSides", Property}, {"leftPanelPinned", Property}, {"rightPanelPinned", Property},
            {"showDebugFeatures", Property}, {"darkMode", Property}, {"font", Property}, {"fontSize", Property},
            {"hideTitleBarWarnings", Property}, {"showUpdated", Property}, {"showLivePanel", Property},
            {"showCustomPanel", Property}, {"openFile", Property}, {"openProject", Property},
            {"showUserProjects", Property}, {"showShareProjects", Property}, {"leftPanelWidth", Property},
            {"rightPanelWidth", Property}, {"consoleHeight", Property}, {"customPanelHeight", Property},
            {"toolboxPanelHeight", Property}, {"sidebarColor", Property}, {"sheetMessage", Property},
            {"busyTask", Property}, {"sheetButton", Property}, {"crashEditor", Function}, {"noEditor", Function},
            {"noProjectEditor", Function}, {"dirEditor", Function}, {"unavailablePanel", Function},
            {"shareDownload", Function}, {"dialogName", Property}, {"warnings", Property}, {"validBuild", Property}});
    // expectNames has already reported a null root, but its ASSERT left only that function. This
    // one stops before root is read and called.
    ASSERT_NE(root, nullptr);
    Kivo::I::CallSiteCache stackSite;
    // The stack is the value of a property, not the result of a function, so it is read with
    // kivoRead instead of callItem.
    expectNames(Kivo::I::kivoRead<Item*>(stackSite, root, "editorStack"), "editorStack", {{"takeFocus", Function}});
    expectNames(callItem(root, "crashEditor"), "crashEditor",
        {{"watchdog", Property}, {"contactUs", Event}, {"keepWorking", Event}, {"resetKivo", Event}});
    // No names are required here; the call only has to yield an item.
    expectNames(callItem(root, "noEditor"), "noEditor", {});
    expectNames(callItem(root, "noProjectEditor"), "noProjectEditor",
        {{"newProject", Event}, {"openProject", Event}, {"openShare", Event}, {"learnKivo", Event},
            {"learnKivoReference", Event}});
    expectNames(callItem(root, "dirEditor"), "dirEditor", {{"path", Property}});
    expectNames(callItem(root, "unavailablePanel"), "unavailablePanel", {{"title", Property}, {"file", Property}});
    expectNames(callItem(root, "shareDownload"), "shareDownload",
        {{"text", Property}, {"progress", Property}, {"cancel", Event}});
    // Called on the module's root object, like "ide", and not on the item that "ide" returned.
    expectNames(callItem(app, "simulator"), "simulator", {{"title", Property}});
    // The context was created from the module, so it is destroyed before the module's reference is
    // given up.
    Context::destroyExplicitly(context.value());
    module->release();
}

// The type registries are process-wide: the module compiles in a child,
// whose failures print there and make its status 1.
TEST(InterfaceModule, OffersEveryNameTheControllerUses)
{
    // Only a normal exit with status 0 passes, so a crash in the child fails the test as well.
    // _Exit runs no exit handlers or static destructors and need not flush stdio, which is why
    // fflush comes first; otherwise buffered failure messages could be lost.
    EXPECT_EXIT(
        {
            checkContract();
            std::fflush(nullptr);
            std::_Exit(::testing::Test::HasFailure() ? 1 : 0);
        },
        ::testing::ExitedWithCode(0), "");
}

} // namespace
