// A compound's interface digest covers what its importers read of it (its
// meta-objects, member layouts, parameter and member types): an edit inside
// a body keeps it, however long, and a changed property type or default
// value changes it.
#include "compiler/components/compiler.h"
#include "compiler/link/segment.h"
#include "support/project_compile.h"

#include <gtest/gtest.h>

#include <map>
#include <string>

namespace {

const char* const MainText = "FixtureItem as main {\n"
                             "    width: Card.shared + 2\n"
                             "    height: main.twice(3)\n"
                             "    function twice(Int n) -> Int { return n * 2 + Card.shared }\n"
                             "}\n";

std::string cardText(const std::string& type, const std::string& value, const std::string& body)
{
    return "FixtureItem as card {\n"
           "    static property Int shared: 3\n"
           "    property " +
        type + " count: " + value +
        "\n"
        "    width: 10\n"
        "    function label() -> String { " +
        body +
        " }\n"
        "}\n";
}

// The interface digest of Card's segment and of Main's import of it.
struct Interfaces {
    Helium::SegmentDigest card{};
    Helium::SegmentDigest imported{};
    bool found = false;
};

Interfaces interfacesOf(const std::string& card)
{
    const std::unique_ptr<CompiledProject> project =
        compileProjectWith({{"p/Main.kivo", MainText}, {"p/Card.kivo", card}}, "p/Main.kivo", 0,
            [](Helium::Compiler& compiler) { compiler.setKeepsSegments(true); });
    Interfaces result;
    if (project->module.isEmpty() || !project->compiler->segments())
        return result;
    for (const Helium::Segment& segment : *project->compiler->segments()) {
        const std::string name = segment.name.toStdString();
        if (name.find("Card.kivo#") != std::string::npos) {
            result.card = segment.interface;
            result.found = true;
        }
        for (const Helium::Segment::Import& import : segment.imports) {
            if (import.name.toStdString().find("Card.kivo#") != std::string::npos)
                result.imported = import.interface;
        }
    }
    return result;
}

TEST(InterfaceDigest, ABodyEditKeepsItATypeOrDefaultChangeChangesIt)
{
    registerFixtureTypes();
    const Interfaces base = interfacesOf(cardText("Int", "3", "return \"!\""));
    ASSERT_TRUE(base.found);
    EXPECT_EQ(base.imported, base.card) << "the importer records the interface it was compiled against";
    struct Row {
        const char* what;
        std::string card;
        bool changes;
    };
    const std::vector<Row> rows = {
        {"a constant inside a function body", cardText("Int", "3", "return \"?\""), false},
        {"a property's type", cardText("String", "\"3\"", "return \"!\""), true},
        // The code moves; words naming it count by place.
        {"a longer function body", cardText("Int", "3", "var a = \"!\" + \"?\"\n return a + a + a"), false},
        // An importer that instantiates the compound copies the value.
        {"a default value", cardText("Int", "4", "return \"!\""), true},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        const Interfaces edited = interfacesOf(row.card);
        ASSERT_TRUE(edited.found);
        EXPECT_EQ(edited.card != base.card, row.changes);
    }
}

} // namespace
