#include "compiler/components/compiler.h"
#include "core/fs/memory_drive.h"
#include "core/fs/pack_file.h"
#include "ide/items/ide_item_module.h"
#include "ide/shell/process_environment.h"
#include "ide/shell/shell_item_module.h"
#include "runtime/gestures/gesture.h"
#include "runtime/items/item.h"
#include "runtime/items/item_focus.h"
#include "runtime/items/text_edit_validator.h"
#include "runtime/registry/builtin_component_types.h"
#include "support/ide_test_support.h"
#include "vm/object/component_type_registry.h"
#include "vm/object/meta_object.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

using IdeTest::k;

namespace {
// Any KString as UTF-8 (names and messages may be held as UTF-16).
std::string s(const KString& text)
{
    return text.toUtf8().toStdString();
}
} // namespace

namespace {

// The table as the data file holds it, read here on its own.
struct DefRow {
    const char* name;
    const char* kind;
    const char* parent;
    bool shell;
};
const DefRow kDefRows[] = {
#define KIVO_IDE_ITEM_TYPE(row, name, cls, base, kind, parent, spaces)                                                 \
    {name, #kind, parent, std::string(#spaces) == "IdeAndShell"},
#include "ide/items/ide_item_types.def"
#undef KIVO_IDE_ITEM_TYPE
};

// The registry is process-wide and registration happens once: each case
// runs in a child process of its own, where a failed check prints its line
// and makes the exit status non-zero.
int g_failures = 0;
void check(bool ok, const std::string& what)
{
    if (!ok) {
        std::fprintf(stderr, "check failed: %s\n", what.c_str());
        ++g_failures;
    }
}

#define IN_CHILD(body)                                                                                                 \
    EXPECT_EXIT(                                                                                                       \
        {                                                                                                              \
            body;                                                                                                      \
            std::fflush(stderr);                                                                                       \
            std::_Exit(g_failures ? 1 : 0);                                                                            \
        },                                                                                                             \
        ::testing::ExitedWithCode(0), "")

// The errors of compiling text as "/App.kivo", with the given native names.
std::string compileErrors(const std::string& text, const std::vector<const ComponentTypeNameTable*>& libraries)
{
    PackFile pack;
    pack.appendData(KString("/App.kivo"), k(text), PackFile::Plain);
    auto* drive = new MemoryDrive(pack.image());
    Helium::Compiler compiler;
    for (const ComponentTypeNameTable* names : libraries)
        compiler.addNativeLibrary(names);
    const KString data = compiler.compile(FS::Path(drive, KString("/App.kivo")));
    drive->release();
    std::string errors;
    for (const Helium::Error& error : compiler.errors())
        errors += s(error.toString()) + "\n";
    if (data.isEmpty() && errors.empty())
        errors = "no module";
    return errors;
}

const MetaObject* kindBase(const std::string& kind)
{
    if (kind == "Item")
        return Item::staticMetaObject();
    if (kind == "Gesture")
        return Gesture::staticMetaObject();
    if (kind == "Validator")
        return TextEditValidator::staticMetaObject();
    if (kind == "Extension")
        return ExtObject::staticMetaObject();
    return Object::staticMetaObject();
}

} // namespace

// The data file and the registry agree on every row: name, order, kind and
// language parent; markers and rows whose class is not built have no
// factories; a second call registers nothing.
TEST(IdeItemModule, TheNamespaceHoldsTheTablesRowsInOrder)
{
    IN_CHILD({
        BuiltinComponentTypes::registerAll();
        ComponentTypeRegistry* registry = ComponentTypeRegistry::instance();
        const uint32_t before = registry->typeCount();
        ComponentTypeNamespace* names = registerIdeItemTypes();
        const uint32_t after = registry->typeCount();
        check(std::size(kDefRows) == 44 && IdeItemTypes::RowCount == 44, "44 rows");
        check(names->size() == 44, "44 names, got " + std::to_string(names->size()));
        uint32_t lastIndex = before;
        uint32_t fresh = 0;
        for (uint32_t i = 0; i < std::size(kDefRows); ++i) {
            const DefRow& row = kDefRows[i];
            const std::string at = std::string(row.name);
            check(IdeItemTypes::row(i).name == row.name, at + ": the registrar's row");
            auto found = names->find(KString(row.name));
            if (found == names->end()) {
                check(false, at + ": not in the namespace");
                continue;
            }
            ComponentType* type = found->second;
            const MetaObject* meta = type->metaObject;
            check(meta && meta->parent() && s(meta->parent()->name()) == row.parent, at + ": parent");
            check(meta && meta->inherits(kindBase(row.kind)), at + ": kind " + row.kind);
            if (std::string(row.kind) == "Marker" || !IdeItemTypes::isBuilt(i))
                check(!type->create && !type->freeze && !type->vtable, at + ": no factories");
            else
                check(type->create && type->freeze && type->vtable, at + ": factories");
            // New descriptors follow each other in table order; "Mouse" is
            // the built-in record of its class ("$Mouse").
            if (type->parentNames == names) {
                check(type->index >= lastIndex && type->index < after, at + ": index in order");
                lastIndex = type->index;
                ++fresh;
            } else {
                check(at == "Mouse" && type == registry->find(KString("$Mouse")), at + ": kept a root record");
            }
        }
        check(fresh == 43 && after - before == 43, "43 new descriptors");
        // A row of a later part of the environment: a name and a parent only.
        const std::string sketchClass = s(names->at(KString("SketchCanvas"))->metaObject->name());
        check(sketchClass == "SketchCanvas", "abstract row's class: " + sketchClass);
        check(registerIdeItemTypes() == names, "the same namespace");
        check(registry->typeCount() == after, "nothing registered twice");
    });
}

// The shell's namespace registers its classes first; the IDE namespace's
// later descriptors are the ones found by meta-object.
TEST(IdeItemModule, AClassInBothNamespacesIsFoundByItsIdeDescriptor)
{
    IN_CHILD({
        BuiltinComponentTypes::registerAll();
        shellItemModule();
        ComponentTypeNamespace* names = registerIdeItemTypes();
        ComponentType* ide = names->at(KString("Item.$FocusInfo"));
        check(ComponentTypeRegistry::instance()->findByMetaObject(ItemFocusInfo::staticMetaObject()) == ide,
            "Item.$FocusInfo by meta-object");
        check(ide->parentNames == names, "registered in the IDE namespace");
    });
}

// User projects do not see the names; the environment's compiles do, and a
// row without a class is refused like any abstract type.
TEST(IdeItemModule, OnlyCompilesGivenTheNamespaceSeeItsNames)
{
    IN_CHILD({
        BuiltinComponentTypes::registerAll();
        ComponentTypeNamespace* names = registerIdeItemTypes();
        const std::string file = "Object {\n    property Object payload: DragAndDrop.File { }\n}\n";
        const std::string unknownFile = compileErrors(file, {});
        check(unknownFile.find("Unknown type name 'DragAndDrop.File'") != std::string::npos,
            "user: [" + unknownFile + "]");
        check(compileErrors(file, {names}).empty(), "environment: " + compileErrors(file, {names}));
        const std::string graph = compileErrors("Item {\n    FPSGraph { }\n}\n", {});
        check(graph.find("Unknown type name 'FPSGraph'") != std::string::npos, "user: [" + graph + "]");
        const std::string tabKeys = "Item {\n    with TabKeys { }\n}\n";
        const std::string unknownTabKeys = compileErrors(tabKeys, {});
        check(unknownTabKeys.find("Unknown type name 'TabKeys'") != std::string::npos, "user: " + unknownTabKeys);
        const std::string sketch = compileErrors("Item {\n    SketchCanvas { }\n}\n", {names});
        check(sketch.find("Cannot create abstract element") != std::string::npos, "abstract: " + sketch);
    });
}

// In debug mode the names go to the root names, which every compile sees.
TEST(IdeItemModule, DebugModeRegistersIntoTheRootNames)
{
    IN_CHILD({
        BuiltinComponentTypes::registerAll();
        setDebugMode(true);
        ComponentTypeNamespace* names = registerIdeItemTypes();
        check(names->empty(), "an empty namespace");
        ComponentType* file = ComponentTypeRegistry::instance()->find(KString("DragAndDrop.File"));
        check(file && file->parentNames == &ComponentTypeRegistry::instance()->root(), "a root name");
        const std::string errors =
            compileErrors("Object {\n    property Object payload: DragAndDrop.File { }\n}\n", {});
        check(errors.empty(), "user: " + errors);
        const std::string graph = compileErrors("Item {\n    FPSGraph { }\n}\n", {});
        check(graph.empty(), "user, FPSGraph: " + graph);
    });
}
