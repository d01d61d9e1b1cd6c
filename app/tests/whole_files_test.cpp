// Every whole component file among the fixtures goes through the whole
// pipeline with the built-in types registered: none may crash or report an
// internal error, the clean ones give a module the VM accepts, and the ones
// rightly refused give exactly the messages listed here.

#include "compiler/common/error.h"
#include "compiler/components/compiler.h"
#include "compiler/parser/script_tokenizer.h"
#include "compiler/tests/support/project_compile.h"
#include "core/fs/path.h"
#include "ide/project/drives/ide_drive.h"
#include "runtime/gestures/touch_area.h"
#include "runtime/input/drag_and_drop.h"
#include "runtime/registry/builtin_component_types.h"
#include "vm/object/component_type_registry.h"
#include "vm/object/kivo_module.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

// Every compile goes through here first, so the registrations are in place before the first
// compiler is built, whichever file or test asks first. Calling it again costs only the check of
// the static below.
void prepareProcess()
{
    // The work runs as the initializer of a function-local static, so the language makes it happen
    // once per process, on the first call. Adding a registration outside the lambda would repeat
    // it for every fixture file.
    static const bool prepared = [] {
        Silver::registerScriptTokenizer();
        BuiltinComponentTypes::install();
        ComponentTypeRegistry::registerBuiltins();
        // The compile fixtures build on the test type FixtureItem; the run
        // fixtures on the environment's own types, as the test runner has them.
        registerFixtureTypes();
        TouchArea::registerType();
        DragAndDrop::registerTypes();
        // The value carries no meaning: the lambda has to return something for the static to hold,
        // and the cast to void after it keeps the compiler from warning about an unused variable.
        return true;
    }();
    (void)prepared;
}

// The folders whose component files are compiled, each file as the main file
// of its folder's project.
const char* const kFolders[] = {
    "front_end_samples",
    "front_end",
    "compile_types",
    "projects",
    "run",
    "compile_project",
};

// What one compile left behind, in plain strings and a flag, so that it can be compared after the
// compiler is gone. The two fields are independent: a compile may report errors and still hand
// back an image, and it may hand back nothing without reporting an error.
struct Outcome {
    // True as soon as the compiler returned a non-empty image. It does not say that the VM took
    // the module; a refusal there shows up as an extra entry in the errors while this stays true.
    bool hasModule = false;
    // "line:column: message" of every error above severity 3, in order.
    std::vector<std::string> errors;
};

// Runs one file through its own compiler and, when nothing was reported, through the module loader
// as well. Failures of either stage come back as text in the outcome; nothing is asserted here, so
// the caller decides whether a message was expected.
Outcome compileFile(const fs::path& file)
{
    prepareProcess();
    FS::Drive* drive = KivoIDEDrive::shared();
    // This reference is held across the whole compile and given back by the release below. The
    // inner block ends before that release, so the compiler is destroyed while the drive is still
    // retained; keep that order when moving code.
    drive->retain();
    Outcome outcome;
    // Declared outside the block because the image has to outlive the compiler: it is loaded into
    // the VM only after the compiler has been destroyed.
    KString image;
    {
        // A new compiler for each file keeps the error list of one file from running into the
        // next, which the exact comparison in the test depends on.
        Helium::Compiler compiler;
        image = compiler.compile(FS::Path(drive, KString::fromUtf8(file.string())));
        for (const Helium::Error& error : compiler.errors()) {
            // Level 3 is the only severity left out. An error with any other value is recorded,
            // and the file that causes it then has to be listed in refusedFiles().
            if (error.severity() == 3)
                continue;
            outcome.errors.push_back(std::to_string(error.line()) + ":" + std::to_string(error.column()) + ": " +
                error.message().toUtf8().toStdString());
        }
    }
    drive->release();
    // An empty image is how a compile without a result is recognized. The flag is set whether or
    // not there were errors.
    outcome.hasModule = !image.isEmpty();
    // A file with recorded errors is not loaded even if it has an image, so the lists in the table
    // hold compiler messages only. An empty image with no errors skips this step too and is caught
    // by the test's check of hasModule.
    if (outcome.hasModule && outcome.errors.empty()) {
        // The module of a clean compile must be one the VM accepts.
        KivoModule* module = KivoModule::create(image);
        // A null module becomes an ordinary error entry, without a position, so the comparison in
        // the test fails and prints it. A module that was created is released at once, since only
        // its acceptance matters.
        if (!module)
            outcome.errors.push_back("the module was refused");
        else
            module->release();
    }
    return outcome;
}

// The files rightly refused, by path below the fixtures folder, with the
// messages they give. Every other file compiles without an error. The
// compile fixtures build on FixtureItem, which has no default property, so
// their children are refused; the new-file templates other than the drawing
// name built-in types whose native classes are not built yet; the front-end
// fixtures hold deliberate mistakes.
const std::map<std::string, std::vector<std::string>>& refusedFiles()
{
    // Built on the first call and shared by all later ones. Each list is compared as a whole, so
    // order and repeats count: "compile_types/recursive_use/B.kivo" needs its "2:5: Child objects
    // not allowed" twice, around the recursion message. Keys are paths with forward slashes, and a
    // path may appear only once, since the map keeps a single entry per key.
    static const std::map<std::string, std::vector<std::string>> table = {
        {"compile_types/aliases/Main.kivo",
            {
                "6:23: Unknown property; did you mean 'width'?",
                "7:22: Unknown property; did you mean _hidden?",
                "8:31: Alias cannot target this property as its object can change",
                "9:18: Alias cannot target an alias",
                "10:5: 'readonly' cannot be applied to functions",
                "11:19: Undeclared identifier",
                "12:5: Child objects not allowed",
            }},
        {"compile_types/derived/Main.kivo",
            {
                "2:5: Child objects not allowed",
            }},
        {"compile_types/duplicate_attachment/Main.kivo",
            {
                "2:5: Child objects not allowed",
                "5:5: Duplicate attachment",
                "5:5: Child objects not allowed",
            }},
        {"compile_types/environment/Main.kivo",
            {
                "2:5: Child objects not allowed",
                "3:5: Child objects not allowed",
                "9:5: Child objects not allowed",
            }},
        {"compile_types/global_behavior/Main.kivo",
            {
                "3:1: Illegal global behavior",
            }},
        {"compile_types/implicit_components/Main.kivo",
            {
                "3:33: Invalid argument types 'Int' and 'undefined' to binary expression",
                "4:23: Cast from 'Int' to 'Cast' is not allowed",
                "3:23: Cannot return type 'Int' from a function expecting 'undefined'",
            }},
        {"compile_types/implicit_components/Other.kivo",
            {
                "3:23: Cannot return type 'Int' from a function expecting 'undefined'",
            }},
        {"compile_types/member_checks/Main.kivo",
            {
                "2:18: Property name must start with a lowercase letter",
                "3:18: Property name already exists",
                "5:11: Event name already exists",
                "6:5: 'static' cannot be applied to aliases",
                "7:28: Duplicate argument name",
                "7:35: Duplicate argument name",
            }},
        {"compile_types/members/Main.kivo",
            {
                "10:5: Child objects not allowed",
            }},
        {"compile_types/missing_body/Main.kivo",
            {
                "2:5: Missing element body",
                "2:5: Child objects not allowed",
                "3:5: Child objects not allowed",
            }},
        {"compile_types/object_expected/Main.kivo",
            {
                "1:1: Object expected",
            }},
        {"compile_types/recursive_use/B.kivo",
            {
                "2:5: Child objects not allowed",
                "2:5: Recursive type usage",
                "2:5: Child objects not allowed",
            }},
        {"compile_types/recursive_use/Main.kivo",
            {
                "2:5: Recursive type usage",
                "2:5: Child objects not allowed",
                "2:5: Child objects not allowed",
            }},
        {"compile_types/sub_element/Main.kivo",
            {
                "2:5: Child objects not allowed",
                "3:9: Child objects not allowed",
                "6:9: Child objects not allowed",
            }},
        {"compile_types/unresolved/Main.kivo",
            {
                "2:5: Unknown type name 'Nope'",
                "2:5: Child objects not allowed",
                "3:5: Unknown type name 'Nope'",
                "3:5: Child objects not allowed",
                "4:14: Unknown type name 'Nope'",
                "5:21: Unknown element type",
            }},
        {"front_end/basic.kivo",
            {
                "1:8: Import is not an element",
                "3:14: Unknown type name 'int'",
                "5:23: Unknown type name 'string'",
                "6:18: Unknown type name 'int'",
                "7:24: Special property 'count' is not accessible",
                "9:11: Unknown state",
                "9:20: Cannot assign to 'Color' from incompatible type 'String'",
                "10:5: Unknown property",
                "11:5: Unknown property",
                "12:11: Unknown property",
                "13:5: Unknown property",
                "15:8: Not an event",
                "16:26: Unknown element type",
                "17:5: Unknown type name 'Extra'",
                "18:22: Undeclared identifier",
            }},
        {"front_end/behaviors.kivo",
            {
                "2:17: Unknown property",
                "3:9: Unknown property",
                "4:9: Unknown property",
                "5:9: Unknown property; did you mean 'easing'?",
                "8:11: State name expected",
                "9:18: Device conditional expected",
                "9:5: Unknown property; did you mean 'scale'?",
            }},
        {"front_end/components.kivo",
            {
                "2:13: Conflicting element name",
                "3:13: Conflicting element name",
                "4:10: Conflicting enum name",
                "5:10: Conflicting enum name",
                "6:10: Conflicting enum name",
                "7:5: Not an element type",
                "8:5: Not an element type",
                "9:8: State name not allowed",
                "10:5: Element name required",
                "11:8: Cannot assign to 'Float' from incompatible type 'Item'",
            }},
        {"front_end/dollar_identifiers.kivo",
            {
                "3:13: Invalid object identifier",
                "5:5: Unknown type name '$Local'",
                "6:14: Unknown type name '$Val'",
            }},
        {"front_end/empty.kivo",
            {
                "-1:-1: Main file is empty",
            }},
        {"front_end/errors.kivo",
            {
                "2:13: Duplicate object identifier",
                "3:13: Duplicate object identifier",
                "4:13: Duplicate object identifier",
                "5:13: Invalid object identifier",
                "7:5: Property value set multiple times",
                "8:12: Unknown state",
                "9:12: Expected device list",
                "10:29: Duplicate device list",
                "11:14: Unknown conditional",
                "12:7: Unknown conditional",
                "13:5: 'readonly' cannot be applied to functions",
                "14:12: Duplicate modifier",
                "14:28: Unknown type name 'int'",
                "15:5: 'readonly' cannot be applied to events",
                "16:8: Unknown event; did you mean 'e'?",
                "17:8: Event handler defined multiple times",
                "17:8: Unknown event; did you mean 'e'?",
                "18:8: Unknown event; did you mean 'e'?",
                "19:5: Unknown property",
                "20:5: Group defined multiple times",
                "21:15: Illegal group statement",
                "21:5: Unknown property",
                "22:15: Expected element definition",
                "22:5: Unknown property",
                "24:5: Unknown property",
                "25:16: Invalid alias target",
                "26:29: Unknown element type",
                "27:5: Element does not support configuration",
                "28:5: Static configuration declared multiple times",
                "30:8: enums may only be declared in the root object of a named type",
                "30:38: enums may only be declared in the root object of a named type",
            }},
        {"front_end/imports.kivo",
            {
                "1:8: Element name expected",
                "2:21: Invalid identifier",
                "2:8: Import is not an element",
                "3:8: Import is not an element",
                "4:1: Element name expected",
                "5:5: Unknown type name 'Good.Other'",
            }},
        {"front_end/lenient.kivo",
            {
                "2:1: Element declaration expected",
            }},
        {"front_end/structure_only.kivo",
            {
                "4:14: Unknown type name 'int'",
                "9:8: Unknown event; did you mean 'focusChangedEvent'?",
                "10:17: Unknown property",
            }},
        {"front_end/top_level.kivo",
            {
                "1:1: Element declaration expected",
                "2:4: Unknown event name",
            }},
        {"projects/broken/App.kivo",
            {
                "4:1: Syntax error; unexpected '}'",
                "2:11: Syntax error; expression expected",
            }},
        {"projects/broken/Badge.kivo",
            {
                "4:1: Syntax error; unexpected '}'",
            }},
        {"projects/broken/Card.kivo",
            {
                "2:11: Syntax error; expression expected",
            }},
        {"projects/machines/App.kivo",
            {
                "5:15: Duplicate state name",
                "7:52: Error in transition time",
                "8:43: Invalid to ref",
                "13:15: Duplicate state name",
                "2:29: enum case must begin with an uppercase letter",
                "2:41: Duplicate name",
                "5:68: Error in transition condition",
            }},
        {"projects/machines/Panel.kivo",
            {
                "2:29: enum case must begin with an uppercase letter",
                "2:41: Duplicate name",
                "5:68: Error in transition condition",
            }},
        {"projects/duplicate_ids/App.kivo",
            {
                "2:13: Duplicate object identifier",
                "4:17: Duplicate object identifier",
                "6:21: Duplicate object identifier",
                "10:17: Duplicate object identifier",
                "12:13: Duplicate object identifier",
            }},
        {"projects/empty_component/App.kivo", {"1:1: Element declaration expected"}},
        {"projects/empty_component/Empty.kivo", {"-1:-1: Main file is empty"}},
        {"run/animation_tween_string/App.kivo", {"5:17: Invalid property reference type 'String'"}},
        // A project style file is read by the compile of its project, not compiled as a component.
        {"run/context_fonts/project.style.kivo",
            {"1:1: Unknown type name 'System.Kivo.Font'", "2:1: Unknown type name 'System.Kivo.Font'",
                "3:1: Unknown type name 'System.Kivo.Font'"}},
        {"run/unshown_types/App.kivo", {"9:25: Values of type 'Input.KeyNavigation.NavigateEvent' cannot be compared"}},
        {"run/controls_module_unknown/App.kivo", {"5:5: Unknown type name 'Apple.Nothing'"}},
        {"run/broken/App.kivo",
            {
                "2:25: Cannot assign to 'Int' from incompatible type 'String'",
                "4:5: Unknown property; did you mean 'size'?",
                "8:16: Undeclared identifier",
            }},
        {"run/unknown_type_named/App.kivo",
            {
                "5:9: Unknown type name 'NoSuchPage'",
                "7:14: Unknown type name 'NoSuchValue'",
                "8:14: Unknown type name 'NoSuchRow'",
                "9:19: Unknown type name 'NoSuchArgument'",
            }},
    };
    // Returned by reference, so every call gives the same map. The test relies on this when it
    // compares an iterator from one call with the end() of another.
    return table;
}

// Collects the full paths of the files to compile from all the listed folders, subfolders
// included, in sorted order. A new fixture is picked up by being placed there; it needs a table
// entry only if it is meant to be refused.
std::vector<fs::path> componentFiles()
{
    const fs::path root = fs::path(KIVO_FIXTURES_DIR);
    std::vector<fs::path> files;
    for (const char* folder : kFolders) {
        // This form of the iterator throws when the folder cannot be opened, so a renamed or
        // deleted fixture folder makes the test fail instead of quietly shrinking the list.
        for (const fs::directory_entry& entry : fs::recursive_directory_iterator(root / folder)) {
            // A states file is compiled with its component, not on its own.
            const std::string name = entry.path().filename().string();
            // The extension is only the last suffix, so "project.style.kivo" counts as ".kivo" and
            // is compiled, and a name such as "Panel.states.kivo" would pass as well; the search
            // for ".states." is what drops it. The regular-file check keeps out a directory whose
            // name ends the same way.
            if (entry.is_regular_file() && entry.path().extension() == ".kivo" &&
                name.find(".states.") == std::string::npos)
                files.push_back(entry.path());
        }
    }
    // Directory iteration has no specified order. Sorting makes the files compile in the same
    // sequence on every machine, which matters as they all share one process and its
    // registrations.
    std::sort(files.begin(), files.end());
    return files;
}

} // namespace

// Checks both ways: each file found must behave as the table says, and each table entry must
// belong to a file found. Inside the loop only EXPECT checks are used, so one run reports every
// file that differs.
TEST(WholeFiles, EveryComponentFileCompilesOrIsRightlyRefused)
{
    // This has to be the same root that componentFiles() searches, because the table keys are the
    // paths relative to it.
    const fs::path root = fs::path(KIVO_FIXTURES_DIR);
    const std::vector<fs::path> files = componentFiles();
    // Stops here when nothing was found; going on would compile nothing and then report every
    // table entry as missing.
    ASSERT_FALSE(files.empty());
    std::map<std::string, std::vector<std::string>> seen;
    for (const fs::path& file : files) {
        // The generic form uses forward slashes on every platform, as the keys do: the file
        // empty.kivo in the folder front_end becomes "front_end/empty.kivo".
        const std::string name = fs::relative(file, root).generic_string();
        // Adds the file's name to any failure reported in this pass of the loop; without it, the
        // checks below would not tell which fixture they were about.
        SCOPED_TRACE(name);
        const Outcome outcome = compileFile(file);
        for (const std::string& error : outcome.errors) {
            // Made for listed files too, so an internal error fails the test even if its message
            // had been copied into the table.
            EXPECT_EQ(error.find("Internal error"), std::string::npos) << error;
        }
        const auto expected = refusedFiles().find(name);
        if (expected == refusedFiles().end()) {
            // Needed beside the comparison below: a compile that returns nothing and reports
            // nothing has an empty error list and would otherwise pass.
            EXPECT_TRUE(outcome.hasModule);
            // Comparing with an empty vector, rather than asking whether the list is empty, makes
            // a failure print the unexpected messages.
            EXPECT_EQ(outcome.errors, std::vector<std::string>());
        } else {
            // Whether a refused file also produced an image is not checked; only its messages
            // count. A message that disappears fails here just as a new one does, so an improved
            // compiler means updating the table.
            EXPECT_EQ(outcome.errors, expected->second);
        }
        // Recorded whether or not the checks above passed, so a file with wrong messages is not
        // reported a second time as missing by the loop below.
        seen[name] = outcome.errors;
    }
    // A listed file that is gone would hide a refusal nobody checks.
    for (const auto& [name, messages] : refusedFiles())
        EXPECT_TRUE(seen.count(name)) << name << " is listed but not among the fixtures";
}
