// The type matrix of component types: for every component type the run time
// registers that a program can instantiate, a generated project declares a
// component file over it with a stored and a computed property, instantiates
// it with a value for the stored one, and prints the computed one before and
// after a write (its two properties have names no built-in type uses, since
// redeclaring a member of the type is an error). Items are children of the
// root item, item extensions are attached with "with" (validators to a text
// field), other objects are the value of a property.

#include "app/tests/support/project_runner.h"
#include "runtime/gestures/touch_area.h"
#include "runtime/input/drag_and_drop.h"
#include "runtime/items/item.h"
#include "runtime/items/item_extension.h"
#include "runtime/items/text_edit_validator.h"
#include "vm/object/component_type.h"
#include "vm/object/component_type_registry.h"
#include "vm/object/meta_object.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <utility>
#include <vector>

namespace {

struct Instantiable {
    std::string name; // as a program writes it
    const ComponentType* type;
};

// Every named type that makes instances, by its full name (nested names
// after their type's, as "Effect.Tint").
void collect(const ComponentTypeNameTable& table, const std::string& prefix, std::vector<Instantiable>& out)
{
    for (const auto& [name, type] : table) {
        if (!type)
            continue;
        const std::string full = prefix + name.toStdString();
        if (type->create && type->freeze && type->metaObject)
            out.push_back({full, type});
        collect(type->ownNames, full + ".", out);
    }
}

// The root object of the project, which the component's instance goes in.
std::string projectRoot(const Instantiable& entry)
{
    // Validators are extensions of a text field.
    return entry.type->metaObject->inherits(TextEditValidator::staticMetaObject()) ? "TextEdit" : "Item";
}

std::string projectUse(const Instantiable& entry)
{
    const MetaObject* meta = entry.type->metaObject;
    if (meta->inherits(TextEditValidator::staticMetaObject()))
        return "    with Badge as badge { badgeCount: 3 }\n";
    if (meta->inherits(ItemExtension::staticMetaObject()))
        return "    with Badge as badge { badgeCount: 3 }\n";
    if (meta->inherits(Item::staticMetaObject()))
        return "    Badge as badge { badgeCount: 3 }\n";
    return "    property Object held: Badge as badge { badgeCount: 3 }\n";
}

} // namespace

TEST(ComputedMembers, EveryInstantiableTypeTakesADeclaredComputedProperty)
{
    KivoTest::prepareRunTime();
    // With the environment's own types, as the runner registers them.
    TouchArea::registerType();
    DragAndDrop::registerTypes();
    std::vector<Instantiable> types;
    collect(ComponentTypeRegistry::instance()->root(), "", types);
    ASSERT_GT(types.size(), 50u);

    const std::filesystem::path folder =
        std::filesystem::temp_directory_path() / ("kivo-computed-" + std::to_string(::getpid()));
    for (const Instantiable& entry : types) {
        SCOPED_TRACE(entry.name);
        std::filesystem::remove_all(folder);
        std::filesystem::create_directories(folder);
        {
            std::ofstream badge(folder / "Badge.kivo");
            badge << entry.name << " {\n"
                  << "    property Int badgeCount: 0\n"
                  << "    property String badgeText: \"n=\" + badgeCount\n"
                  << "}\n";
            std::ofstream app(folder / "App.kivo");
            app << projectRoot(entry) << " as app {\n"
                << projectUse(entry) << "}\n\n"
                << "on start {\n"
                << "    System.log(badge.badgeText)\n"
                << "    badge.badgeCount = 4\n"
                << "    System.log(badge.badgeText)\n"
                << "}\n";
        }
        KivoTest::RunOptions options;
        options.mainFile = KString::fromUtf8((folder / "App.kivo").string());
        // Generous: the time limit only stops a program that hangs, and the
        // machine may be busy with other tests.
        options.timeLimitMs = 10000;
        std::FILE* err = std::tmpfile();
        testing::internal::CaptureStdout();
        const int status = KivoTest::runProject(options, err);
        const std::string out = testing::internal::GetCapturedStdout();
        std::string errors;
        std::rewind(err);
        for (int c; (c = std::fgetc(err)) != EOF;)
            errors += char(c);
        std::fclose(err);
        EXPECT_EQ(status, 0) << errors;
        EXPECT_EQ(out, "n=3\nn=4\n") << errors;
    }
    std::filesystem::remove_all(folder);
}
