#include "compiler/components/editor_files_hook.h"
#include "compiler/components/ir_program_builder.h"
#include "compiler/components/project_record.h"
#include "compiler/components/project_style.h"
#include "compiler/components/source_unit.h"

#include "support/map_drive.h"

#include <gtest/gtest.h>

#include <string>

using Helium::ProjectRecord;

namespace {

std::string text(const KString& s)
{
    return s.toUtf8().toStdString();
}

ProjectRecord parsed(const char* source)
{
    ProjectRecord record;
    record.parse(KString::fromCString(source));
    return record;
}

} // namespace

TEST(ProjectRecord, WritesOnlyWhatIsSet)
{
    ProjectRecord record;
    EXPECT_EQ(text(record.toText()), "Project {\n    statusBar: 0\n}\n");
    record.setName(KString("Demo"));
    record.setMain(KString("App.kivo"));
    EXPECT_EQ(text(record.toText()), "Project {\n    name: \"Demo\"\n    main: \"App.kivo\"\n    statusBar: 0\n}\n");

    record.setTestControl(KString("T.kivo"));
    record.setMapboxAccessToken(KString("pk.x"));
    record.setSyntaxVersion(2);
    record.setIsSampleProject(true);
    record.setSupportedSizes(ProjectRecord::iPhone58 | ProjectRecord::iPhone35);
    record.setSupportedOrientations(ProjectRecord::Landscape);
    record.setSupportedInterfaceStyles(ProjectRecord::Dark);
    record.setStatusBar(2);
    EXPECT_EQ(text(record.toText()),
        "Project {\n    name: \"Demo\"\n    main: \"App.kivo\"\n    testControl: \"T.kivo\"\n"
        "    mapboxAccessToken: \"pk.x\"\n    syntaxVersion: 2\n    isSampleProject: true\n"
        "    supportedSizes: \"iPhone35,iPhone58\"\n    supportedOrientations: \"Landscape\"\n"
        "    supportedInterfaceStyles: \"Dark\"\n    statusBar: 2\n}\n");

    ProjectRecord back;
    back.parse(record.toText());
    EXPECT_EQ(text(back.toText()), text(record.toText()));
}

TEST(ProjectRecord, AllSizesAndAllBits)
{
    // Every size but one: all names but "Flexible", in bit order.
    ProjectRecord record;
    record.setSupportedSizes(0xFFFF);
    EXPECT_NE(text(record.toText())
                  .find("\"iPhone35,iPhone40,iPhone47,iPhone54,iPhone55,iPhone58,iPhone61,iPhone65,iPhone67,"
                        "iPad97,iPad105,iPad11,iPad129,AndroidGeneric,TV720,TV1080\""),
        std::string::npos);

    const ProjectRecord every = parsed("Project { supportedSizes: \"iPhone35,iPhone40,iPhone47,iPhone54,iPhone55,"
                                       "iPhone58,iPhone61,iPhone65,iPhone67,iPad97,iPad105,iPad11,iPad129,"
                                       "AndroidGeneric,TV720,TV1080,Flexible\" }");
    EXPECT_EQ(every.supportedSizes(), 0x1FFFFu);

    record.setSupportedSizes(0x1FFFF);
    record.setSupportedOrientations(3);
    record.setSupportedInterfaceStyles(3);
    EXPECT_EQ(text(record.toText()), "Project {\n    statusBar: 0\n}\n");
    EXPECT_EQ(record.supportedSizes(), 0x1FFFFu);
    EXPECT_EQ(record.supportedOrientations(), 3u);
    EXPECT_EQ(record.supportedInterfaceStyles(), 3u);
}

TEST(ProjectRecord, ReadsLenientlyAndIgnoresWrongForms)
{
    struct Case {
        const char* source;
        const char* expected; // toText of what was read
    };
    const Case cases[] = {
        // Exact names only: a space after the comma drops the second size.
        {"Project { supportedSizes: \"iPhone58, iPad11\" }",
            "Project {\n    supportedSizes: \"iPhone58\"\n    statusBar: 0\n}\n"},
        {"Project { supportedOrientations: \"Landscape,,portrait,Portrait\" }",
            "Project {\n    supportedOrientations: \"Portrait,Landscape\"\n    statusBar: 0\n}\n"},
        {"Project { statusBar: 3 }", "Project {\n    statusBar: 0\n}\n"},
        {"Project { statusBar: 1; syntaxVersion: -4 }", "Project {\n    syntaxVersion: -4\n    statusBar: 1\n}\n"},
        // Wrong value forms, conditional values and nested elements are ignored.
        {"Project { name: 5; main: App; syntaxVersion: \"3\"; isSampleProject: 1; statusBar: 1.0 }",
            "Project {\n    statusBar: 0\n}\n"},
        {"// any root type\nThing { Item { name: \"inner\" } other: 4; name: \"Outer\" }",
            "Project {\n    name: \"Outer\"\n    statusBar: 0\n}\n"},
        {"Project { isSampleProject: false; syntaxVersion: 0 }", "Project {\n    statusBar: 0\n}\n"},
        // Text that does not parse cleanly leaves every default.
        {"Project { name: \"A\"; main: ", "Project {\n    statusBar: 0\n}\n"},
        {"\x01\xff\xfe garbage {{", "Project {\n    statusBar: 0\n}\n"},
        {"", "Project {\n    statusBar: 0\n}\n"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(text(parsed(c.source).toText()), c.expected) << c.source;
}

TEST(ProjectRecord, EscapedNameRoundTrips)
{
    ProjectRecord record;
    const KString name = KString::fromCString("Say \"hi\" \\ caf\xc3\xa9\tend");
    record.setName(name);
    EXPECT_NE(text(record.toText()).find("name: \"Say \\\"hi\\\" \\\\ caf\\u00E9\\tend\""), std::string::npos)
        << text(record.toText());
    ProjectRecord back;
    back.parse(record.toText());
    EXPECT_TRUE(back.name() == name) << text(back.name());
    EXPECT_TRUE(back.displayName(KString("x")) == name);
    EXPECT_TRUE(ProjectRecord().displayName(KString("Folder")) == KString("Folder"));
}

TEST(ProjectRecord, StatusBarOverride)
{
    ProjectRecord record;
    record.setStatusBar(2);
    EXPECT_EQ(record.statusBarFor(1), 1);
    EXPECT_EQ(record.statusBarFor(2), 2);
    EXPECT_EQ(record.statusBarFor(3), 0);
    EXPECT_EQ(record.statusBarFor(0), 2);
    EXPECT_EQ(record.statusBarFor(7), 2);
}

namespace {
int g_flushes = 0;
}

TEST(ProjectRecord, FilesOnADrive)
{
    auto* drive = new MapDrive;
    const FS::Path folder(drive, KString("/p/Proj"));
    const FS::Path recordPath = Helium::projectRecordPath(folder);
    EXPECT_EQ(text(recordPath.path()), "/p/Proj/project.kivometa");
    EXPECT_EQ(recordPath.drive(), drive);

    // A missing record gives the defaults and no main file.
    EXPECT_TRUE(Helium::mainFileForProject(recordPath).isNull());

    Helium::setFlushEditorFilesHook([] { ++g_flushes; });
    Helium::setProjectMainFile(recordPath, FS::Path(drive, KString("/p/Proj/screens/Main.kivo")));
    Helium::setFlushEditorFilesHook(nullptr);
    EXPECT_EQ(g_flushes, 1);
    EXPECT_EQ(
        drive->files["/p/Proj/project.kivometa"], "Project {\n    main: \"screens/Main.kivo\"\n    statusBar: 0\n}\n");
    const FS::Path main = Helium::mainFileForProject(recordPath);
    EXPECT_EQ(main.drive(), drive);
    EXPECT_EQ(text(main.path()), "/p/Proj/screens/Main.kivo");

    // Outside the folder, including a sibling whose name extends the folder's, main is cleared.
    for (const char* outside : {"/p/Project2/App.kivo", "/q/App.kivo"}) {
        Helium::setProjectMainFile(recordPath, FS::Path(drive, KString("/p/Proj/App.kivo")));
        Helium::setProjectMainFile(recordPath, FS::Path(drive, KString(outside)));
        EXPECT_EQ(drive->files["/p/Proj/project.kivometa"], "Project {\n    statusBar: 0\n}\n") << outside;
    }

    // Other settings survive a change of main; non-ASCII text is written escaped.
    drive->files["/p/Proj/project.kivometa"] = "Project { name: \"Caf\xc3\xa9\"; statusBar: 2 }";
    Helium::setProjectMainFile(recordPath, FS::Path(drive, KString("/p/Proj/App.kivo")));
    EXPECT_EQ(drive->files["/p/Proj/project.kivometa"],
        "Project {\n    name: \"Caf\\u00E9\"\n    main: \"App.kivo\"\n    statusBar: 2\n}\n");

    // A record without a folder part joins nothing.
    ProjectRecord bare;
    bare.setMain(KString("./a/../App.kivo"));
    EXPECT_EQ(text(bare.mainFilePath(FS::Path(drive, KString("project.kivometa"))).path()), "App.kivo");
    drive->release();
}

TEST(ProjectRecord, UnusableFilesAndMainPaths)
{
    auto* drive = new MapDrive;
    const FS::Path recordPath(drive, KString("/p/Proj/project.kivometa"));
    struct Case {
        const char* main;
        const char* expected; // empty: the null path
    };
    const Case cases[] = {
        {"App.kivo", "/p/Proj/App.kivo"},
        {"a/./b/../App.kivo", "/p/Proj/a/App.kivo"},
        {"a/../../Proj/App.kivo", ""},
        {"../Other/App.kivo", ""},
        {"", ""},
    };
    for (const Case& c : cases) {
        ProjectRecord record;
        record.setMain(KString(c.main));
        const FS::Path path = record.mainFilePath(recordPath);
        EXPECT_EQ(text(path.path()), c.expected) << c.main;
        EXPECT_EQ(path.isNull(), *c.expected == 0) << c.main;
    }

    // Garbage and a huge file read as the defaults.
    drive->files["/p/Proj/project.kivometa"] = std::string("\0\xff\x80 Project {", 13);
    ProjectRecord record;
    record.setName(KString("kept?"));
    record.load(recordPath);
    EXPECT_EQ(text(record.toText()), "Project {\n    statusBar: 0\n}\n");
    std::string huge = "Project { name: \"Big\" }\n";
    huge.append(10 * 1024 * 1024, ' ');
    drive->files["/p/Proj/project.kivometa"] = huge;
    record.load(recordPath);
    EXPECT_TRUE(record.name().isEmpty());
    drive->release();
}

namespace {

Helium::ProjectStyle styleOf(const char* source)
{
    Helium::IrProgramBuilder parser;
    const KString code = KString::fromCString(source);
    Helium::SourceUnit unit(KString("project.style.kivo"), KStringRef(&code, 0, code.length()));
    EXPECT_TRUE(parser.parse(code, unit.path, &unit)) << source;
    unit.program = parser.program();
    Helium::ProjectStyle style;
    Helium::collectProjectStyle(style, unit);
    return style;
}

} // namespace

TEST(ProjectStyle, CollectsColoursThenFonts)
{
    const Helium::ProjectStyle style = styleOf(R"(
System.Kivo.Font { name: "Title"; font: "Serif"; size: 18.5; color: #Brand }
System.Kivo.Font { name: "Neg"; font: "Sans"; size: -2; color: #00FF00 }
System.Kivo.Font { name: "Dyn"; font: "Sans"; size: 3; color: #Glow }
System.Kivo.Font { name: "Str"; font: "Sans"; size: "12"; color: #00FF00 }
System.Vude.Color { name: "Brand"; color: #FF0000 }
System.Vude.Color { name: "Brand"; color: #0000FF }
System.Vude.Color { name: "Off"; color: #112233; dynamic: false }
System.Vude.Color { name: "Glow"; color: #445566; dynamic: true }
System.Vude.Color { name: "NoColour" }
Color { name: "Other"; color: #FFFFFF }
System.Vude.Color { name: "Outer"; color: #010203; Item { System.Vude.Color { name: "Nested"; color: #FFFFFF } } }
)");
    ASSERT_EQ(style.colors.size(), 4u);
    EXPECT_EQ(text(style.colors[0].name), "Brand");
    EXPECT_EQ(style.colors[0].color, 0xFF0000u);
    EXPECT_EQ(style.colors[1].color, 0x0000FFu);
    EXPECT_EQ(text(style.colors[2].name), "Off");
    EXPECT_EQ(text(style.colors[3].name), "Outer");
    ASSERT_EQ(style.dynamicColors.size(), 1u);
    EXPECT_EQ(text(style.dynamicColors[0].name), "Glow");
    EXPECT_EQ(style.dynamicColors[0].color, 0x445566u);

    ASSERT_EQ(style.fonts.size(), 3u);
    EXPECT_EQ(text(style.fonts[0].name), "Title");
    EXPECT_EQ(text(style.fonts[0].fontName), "Serif");
    EXPECT_FLOAT_EQ(style.fonts[0].size, 18.5f);
    EXPECT_EQ(style.fonts[0].color, 0xFF0000u); // the first "Brand"
    EXPECT_FLOAT_EQ(style.fonts[1].size, -2.0f);
    EXPECT_EQ(style.fonts[1].color, 0x00FF00u);
    EXPECT_EQ(text(style.fonts[2].name), "Dyn");
    EXPECT_EQ(style.fonts[2].color, 0u); // dynamic colours are not looked up
}

TEST(ProjectStyle, DefaultTint)
{
    Helium::ProjectStyle empty;
    Helium::ensureDefaultTint(empty);
    Helium::ensureDefaultTint(empty);
    ASSERT_EQ(empty.colors.size(), 1u);
    EXPECT_EQ(text(empty.colors[0].name), "Apple.Tint");
    EXPECT_EQ(empty.colors[0].color, 0x00007AFFu);

    Helium::ProjectStyle own = styleOf("System.Vude.Color { name: \"Apple.Tint\"; color: #123456 }");
    Helium::ensureDefaultTint(own);
    ASSERT_EQ(own.colors.size(), 1u);
    EXPECT_EQ(own.colors[0].color, 0x123456u);

    Helium::ProjectStyle dynamic = styleOf("System.Vude.Color { name: \"Apple.Tint\"; color: #123456; dynamic: true }");
    Helium::ensureDefaultTint(dynamic);
    ASSERT_EQ(dynamic.colors.size(), 1u);
    EXPECT_EQ(dynamic.colors[0].color, 0x00007AFFu);
    EXPECT_EQ(dynamic.dynamicColors.size(), 1u);

    Helium::SourceUnit noProgram(KString("x"), KStringRef());
    Helium::collectProjectStyle(empty, noProgram);
    EXPECT_EQ(empty.colors.size(), 1u);
}
