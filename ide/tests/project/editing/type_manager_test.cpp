// The type manager over a project folder with the fixture modules mounted:
// what words name from a file, in the order the lookup tries them.

#include "core/eventloop/event_loop.h"
#include "ide/project/drives/ide_drive.h"
#include "ide/project/editing/editor_file.h"
#include "ide/project/editing/project_source.h"
#include "ide/project/editing/type_manager.h"
#include "runtime/registry/builtin_component_types.h"
#include "support/fixed_project_source.h"
#include "support/ide_test_support.h"
#include "support/project_test_setup.h"
#include "vm/object/component_type_registry.h"

#include <gtest/gtest.h>

using IdeTest::k;
using IdeTest::s;

namespace {

// Each test gets a new scratch folder, seen through a project drive with three modules mounted,
// and a project source whose file list the test fills. The order is add(), then start(), then
// info(): the manager does not exist before start().
class TypeManager : public ::testing::Test {
protected:
    void SetUp() override
    {
        folder = IdeTest::setUpProjectTest("type_manager_");
        disk = new KivoIDEDrive();
        drive = new KivoProjectDrive(KString("Cards"), FS::Path(disk, k(folder)),
            KivoProjectDrive::CoreModule | KivoProjectDrive::AppleModule | KivoProjectDrive::MaterialModule);
        project.root = FS::Path(drive, k(folder));
    }
    void TearDown() override
    {
        // The manager goes first, while the project and both drives it works over still exist. The
        // two releases then give up the fixture's own references; the paths kept in the project
        // source still name the project drive.
        manager.reset();
        drive->release();
        disk->release();
    }
    // Writes the file to disk and also lists it in the project source, since the source is a fixed
    // list and does not scan the folder. The returned path is on the project drive, so it can
    // serve as the context of a lookup.
    FS::Path add(const std::string& name, const std::string& text)
    {
        IdeTest::writeFile(folder + "/" + name, text);
        project.files.push_back(FS::Path(drive, k(folder + "/" + name)));
        return project.files.back();
    }
    // The signal is emitted after the manager is built; emitted earlier, it would find no manager
    // to hear it.
    void start()
    {
        manager = std::make_unique<KivoTypeManager>(nullptr, &project);
        project.currentProjectChanged.emit();
    }
    // Looks a word up with only a file as context and no object of the source model. A word that
    // names nothing comes back as kind 0.
    KivoTypeManager::TypeInfo info(const FS::Path& file, const std::string& word)
    {
        return manager->typeInfo(KivoTypeManager::Context(file), k(word));
    }

    std::string folder;
    KivoIDEDrive* disk = nullptr;
    KivoProjectDrive* drive = nullptr;
    IdeTest::FixedProjectSource project;
    std::unique_ptr<KivoTypeManager> manager;
};

} // namespace

TEST_F(TypeManager, WordsResolveRelativeToTheFileThenOutwards)
{
    const FS::Path deck = add("Cards.Deck.kivo", "Item {\n    enum Suit { case Hearts\n case Spades }\n}\n");
    add("Cards.Card.kivo", "Rectangle { }\n");
    add("Card.kivo", "Item { }\n");
    add("Chain.kivo", "Cards.Card { }\n");
    add("Ping.kivo", "Pong { }\n");
    add("Pong.kivo", "Ping { }\n");
    start();
    // The list holds the modules' types only: none of the six files added above is in it, and a
    // type outside the core module carries its module's name as prefix.
    EXPECT_EQ(manager->moduleTypeNames(),
        (std::vector<KString>{KString("Text"), KString("Apple.Button"), KString("Material.Button")}));

    struct Case {
        const char* word;
        // As the rows show, 0 is nothing found, 1 a native type, 2 a component from a file, 4 a
        // value type, 7 an enumeration and 8 one of its values.
        int kind;
        const char* name;
        const char* path; // file name, empty for built-in things
        const char* detail;
        bool fromModule;
    };
    // The same word can mean different files: from Cards.Deck.kivo a bare Card gives
    // Cards.Card.kivo, while the prefix Project starts at the outermost names and gives Card.kivo.
    // The prefix alone names nothing.
    const Case cases[] = {
        // Cards.Deck.Card, then Cards.Card (the winner), then Card.
        {"Card", 2, "Cards.Card", "Cards.Card.kivo", "", false},
        {"Project.Card", 2, "Card", "Card.kivo", "", false},
        {"Apple.Button", 2, "Apple.Button", "Button.kivo", "", true},
        {"Rectangle", 1, "Rectangle", "", "", false},
        {"Chain", 2, "Chain", "Chain.kivo", "", false},
        {"Math", 5, "Math", "", "", false},
        {"Math.PI", 6, "Math.PI", "", "", false},
        {"Color", 4, "Color", "", "", false},
        {"Suit", 7, "Suit", "Cards.Deck.kivo", "", false},
        {"Suit.Spades", 8, "Suit.Spades", "Cards.Deck.kivo", "Spades", false},
        {"Math.Foo", 0, "", "", "", false},
        {"button1", 0, "", "", "", false},
        {"Suit.Spades.W", 0, "", "", "", false},
        // Two types that name each other as base types end.
        {"Ping", 2, "Ping", "Ping.kivo", "", false},
        {"Nothing", 0, "", "", "", false},
        {"Project", 0, "", "", "", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.word);
        const KivoTypeManager::TypeInfo found = info(deck, c.word);
        EXPECT_EQ(found.kind, c.kind);
        EXPECT_EQ(s(found.name), c.name);
        EXPECT_EQ(s(found.detail), c.detail);
        const std::string path = s(found.path);
        // Only the file name is compared, because the folder differs from run to run:
        // "/x/Card.kivo" becomes "Card.kivo". An empty path stays empty.
        EXPECT_EQ(path.empty() ? "" : path.substr(path.rfind('/') + 1), c.path);
        EXPECT_EQ(found.fromModule, c.fromModule);
    }
    // A component's range is its root object's.
    const KivoTypeManager::TypeInfo card = info(deck, "Card");
    EXPECT_EQ(card.offset, 0);
    // "Rectangle { }" is 9 + 1 + 1 + 1 + 1 = 13 characters, so the newline after it is not
    // counted. The other candidate, "Item { }", would give 8.
    EXPECT_EQ(card.length, 13);
    // Chain is based on Cards.Card, which is based on Rectangle, so the meta object is reached
    // through two files before a native type supplies it.
    EXPECT_NE(info(deck, "Chain").metaObject, nullptr);
}

TEST_F(TypeManager, NativeEnumerationsAndTheirValues)
{
    const FS::Path app = add("App.kivo", "Item { }\n");
    start();
    EXPECT_EQ(info(app, "ScrollView").kind, 1);
    const auto e = info(app, "ScrollView.IndicatorStyle");
    EXPECT_EQ(e.kind, 7);
    EXPECT_TRUE(e.hasHelp());
    const auto v = info(app, "ScrollView.IndicatorStyle.White");
    EXPECT_EQ(v.kind, 8);
    // A native value reports the enumeration as its name and the value as its detail. An
    // enumeration declared in a file differs: there Suit.Spades keeps the whole word as its name.
    EXPECT_EQ(s(v.name), "ScrollView.IndicatorStyle");
    EXPECT_EQ(s(v.detail), "White");
    // A value has no members, so one part too many finds nothing. An unknown value finds nothing
    // either; the lookup does not fall back to the enumeration.
    EXPECT_TRUE(info(app, "ScrollView.IndicatorStyle.White.W").isNull());
    EXPECT_TRUE(info(app, "ScrollView.IndicatorStyle.Diagonal").isNull());
    // A nested value type name.
    EXPECT_EQ(info(app, "ScrollView.ScrollEvent").kind, 4);
}

// Words and chains far beyond anything written end, with nothing found.
TEST_F(TypeManager, LongWordsAndDeepBaseChainsEndBounded)
{
    // T0 is based on T1, T1 on T2 and so on up to T1999, whose base T2000 has no file. The chain
    // therefore never arrives at a native type.
    for (int i = 0; i < 2000; ++i)
        add("T" + std::to_string(i) + ".kivo", "T" + std::to_string(i + 1) + " { }\n");
    const FS::Path first = project.files.front();
    start();
    std::string word = "Project";
    // Gives a word of 10001 parts. Project is a prefix the lookup treats specially, so this word
    // and the plain one below put different paths under load.
    for (int i = 0; i < 10000; ++i)
        word += ".Project";
    EXPECT_TRUE(info(first, word).isNull());
    std::string parts = "A";
    for (int i = 0; i < 10000; ++i)
        parts += ".A";
    EXPECT_TRUE(info(first, parts).isNull());
    const KivoTypeManager::TypeInfo chain = info(first, "T0");
    EXPECT_EQ(chain.kind, 2);
    // The type itself is found, as its own file is enough for that. Only the meta object, which
    // needs the end of the base chain, is null.
    EXPECT_EQ(chain.metaObject, nullptr);
}

// Editing a type's file drops its parsed unit; the next lookup reads the
// editor's text.
TEST_F(TypeManager, AnEditDropsTheParsedUnit)
{
    const FS::Path app = add("App.kivo", "Item { }\n");
    const FS::Path card = add("Card.kivo", "Item { }\n");
    start();
    // This lookup is what gets Card.kivo parsed. Without it the check after the edit could pass
    // with no unit ever dropped.
    EXPECT_EQ(info(app, "Card").kind, 2);
    EXPECT_TRUE(manager->isParsed(card));
    KivoEditorFile file;
    file.open(card);
    file.setText(k("Item {\n    enum Face { case Up }\n}\n"));
    EXPECT_FALSE(manager->isParsed(card));
    // Face exists only in the text given to setText, so finding it shows that the new text was
    // parsed. The word goes through three levels: component, enumeration, value.
    const auto face = info(app, "Card.Face.Up");
    EXPECT_EQ(face.kind, 8);
    EXPECT_EQ(s(face.detail), "Up");
    file.setText(k("Item { }\n"));
    // Flushed while the folder and the drives are still there, before the fixture is torn down.
    file.flush();
}

// An object of the source model resolves through its type name, or through
// the object whose id that name is; native types carry one cached instance.
TEST_F(TypeManager, ObjectsResolveThroughTheirTypeNames)
{
    const FS::Path app = add("App.kivo", "Item { }\n");
    add("Card.kivo", "Rectangle { }\n");
    start();
    KivoDom::Document document(KString("Item {\n    Card { }\n    element Badge { Card { } }\n    Badge { }\n"
                                       "    Badge.Inner { }\n    enum Suit { case Up }\n    Suit { }\n}\n"));
    const KivoDom::Object root = document.rootObject();
    ASSERT_TRUE(root.isValid());
    // The document is built from a string and is not the text of App.kivo. The context joins its
    // root object with that file, so ids come from the document and types such as Card from the
    // project.
    const KivoTypeManager::Context context(root, app);
    const KivoTypeManager::TypeInfo item = manager->objectTypeInfo(context, root);
    EXPECT_EQ(item.kind, 1);
    EXPECT_EQ(s(item.name.toUtf8()), "Item");
    // An assertion that stops the test, since two null instances would make the equality below
    // pass for nothing.
    ASSERT_NE(item.instance, nullptr);
    // One instance per native type.
    EXPECT_EQ(info(app, "Item").instance, item.instance);
    EXPECT_NE(info(app, "Rectangle").instance, nullptr);
    EXPECT_NE(info(app, "Rectangle").instance, item.instance);

    std::vector<std::string> found;
    // The enum declaration is not among the children, so the document's seven members give five
    // entries.
    for (const KivoDom::Object& child : root.children()) {
        const KivoTypeManager::TypeInfo type = manager->objectTypeInfo(context, child);
        found.push_back(
            s(child.typeName().toUtf8()) + " -> " + std::to_string(type.kind) + " " + s(type.name.toUtf8()));
    }
    // The element is a component object; Badge names it; a dotted id and an
    // enumeration name no type.
    EXPECT_EQ(found,
        (std::vector<std::string>{"Card -> 2 Card", "System.Component -> 1 System.Component",
            "Badge -> 1 System.Component", "Badge.Inner -> 0 ", "Suit -> 0 "}));
    // An invalid object is accepted and gives the empty result.
    EXPECT_EQ(manager->objectTypeInfo(context, KivoDom::Object()).kind, 0);
}
