// A seeded random run of the designer's edits over the parser fixtures: after
// each operation the replayed hooks give the source and the tree equals a
// fresh parse. KIVO_DOM_SEED and KIVO_DOM_OPERATIONS change the run by hand.

#include "compiler/ast/visitor.h"
#include "dom_check.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <random>
#include <sstream>

using namespace Silver;
using namespace Silver::AST;
namespace fs = std::filesystem;

namespace {

class Objects : public Visitor {
public:
    bool visit(UiObjectDefinition* node) override
    {
        // Objects written with a keyword (elements, for-each bodies) take
        // other members than the designer's; its edits go to plain objects.
        if (node->initializer && node->form == 0)
            found.push_back(node);
        return true;
    }
    std::vector<UiObjectDefinition*> found;
};

std::vector<UiObjectDefinition*> objectsOf(Dom& dom)
{
    Objects objects;
    if (dom.root())
        dom.root()->accept(&objects);
    return objects.found;
}

bool contains(Dom& dom, UiObjectDefinition* outer, UiObjectDefinition* inner)
{
    for (UiObjectDefinition* o = inner; o; o = Dom::findOuterObject(dom.root(), o)) {
        if (o == outer)
            return true;
    }
    return false;
}

uint32_t seedFromEnvironment()
{
    const char* text = std::getenv("KIVO_DOM_SEED");
    return text ? uint32_t(std::strtoul(text, nullptr, 10)) : 20261219u;
}

int operationsFromEnvironment()
{
    const char* text = std::getenv("KIVO_DOM_OPERATIONS");
    return text ? std::atoi(text) : 1000;
}

} // namespace

TEST(DomRandom, DesignerEditsOverTheFixturesStayInStep)
{
    const uint32_t seed = seedFromEnvironment();
    std::mt19937 random(seed);
    std::vector<std::unique_ptr<RecordingDom>> documents;
    for (const auto& entry : fs::directory_iterator(fs::path(KIVO_FIXTURES_DIR) / "parser" / "program")) {
        if (entry.path().extension() != ".txt")
            continue;
        std::ifstream in(entry.path(), std::ios::binary);
        std::stringstream text;
        text << in.rdbuf();
        auto dom = std::make_unique<RecordingDom>(KString::fromUtf8(text.str()), Dom::Strict);
        if (dom->program() && !objectsOf(*dom).empty())
            documents.push_back(std::move(dom));
    }
    ASSERT_GE(documents.size(), 3u);

    static const char* const numberNames[] = {"x", "y", "width", "height", "opacity", "a.b"};
    static const char* const boolNames[] = {"visible", "clip", "enabled"};
    static const char* const strings[] = {"", "plain", "quote\" and \\", "line\nbreak", "`tick`", "``"};
    static const char* const conditions[] = {"", "", "pressed"};
    static const char* const ids[] = {"", "first", "second", "box"};
    auto pick = [&](int n) { return int(random() % uint32_t(n)); };

    const int operations = operationsFromEnvironment();
    for (int step = 0; step < operations; ++step) {
        RecordingDom& dom = *documents[size_t(pick(int(documents.size())))];
        std::vector<UiObjectDefinition*> objects = objectsOf(dom);
        if (objects.empty())
            continue;
        UiObjectDefinition* object = objects[size_t(pick(int(objects.size())))];
        const KString before = dom.source();
        dom.clearRecord();
        const int operation = pick(12);
        const KString condition = KString(conditions[pick(3)]);
        Dom::Result result;
        switch (operation) {
        case 0:
            result = dom.setInt(object, KString(numberNames[pick(6)]), condition, pick(2000) - 1000);
            break;
        case 1:
            result = dom.setDouble(object, KString(numberNames[pick(6)]), condition, (pick(20000) - 10000) / 7.0);
            break;
        case 2:
            result = dom.setBool(object, KString(boolNames[pick(3)]), condition, pick(2));
            break;
        case 3:
            result = dom.setString(object, KString("text"), condition, KString(strings[pick(6)]), pick(2));
            break;
        case 4:
            result = dom.setColor(object, KString("color"), condition, pick(2) ? KString("#102030") : KString());
            break;
        case 5:
            result = dom.setObjectId(object, KString(ids[pick(4)]));
            break;
        case 6: {
            int count = 0;
            for (UiObjectMemberList* cell = object->initializer->members; cell; cell = cell->next)
                ++count;
            if (count) {
                UiObjectMemberList* cell = object->initializer->members;
                for (int i = pick(count); i > 0; --i)
                    cell = cell->next;
                if (cell->member)
                    result = dom.removeMember(object, cell->member);
            }
            break;
        }
        case 7: {
            UiObjectDefinition* target = objects[size_t(pick(int(objects.size())))];
            UiObjectDefinition* outer = Dom::findOuterObject(dom.root(), object);
            if (!contains(dom, object, target) && outer && outer->form == 0)
                result = dom.moveObject(object, dom, target);
            break;
        }
        case 8: {
            std::vector<Dom::Anchor> anchors;
            for (int i = pick(3); i > 0; --i) {
                Dom::Anchor anchor;
                anchor.axis = 1 + pick(2);
                anchor.edge = 1 << pick(5);
                anchor.target = pick(2) ? KString("parent") : KString("other");
                anchor.targetEdge = anchor.edge;
                anchor.multiplier = pick(3) ? 1.0 : 2.5;
                anchor.offset = pick(3) - 1;
                anchors.push_back(anchor);
            }
            result = dom.setAnchors(object, anchors);
            break;
        }
        case 9:
            result =
                dom.setStaticConfig(object, pick(2) ? KString("name") : KString(), KString(strings[pick(6)]), pick(2));
            break;
        case 10:
            result = dom.setBindingText(object, KString(numberNames[pick(6)]), condition, KString("a + 1"));
            break;
        case 11: {
            UiObjectDefinition* target = objects[size_t(pick(int(objects.size())))];
            UiObjectMemberList* cell = object->initializer->members;
            if (cell && cell->member && cell->member->kind != Node::Kind_UiObjectDefinition &&
                !contains(dom, object, target))
                result = dom.moveMember(object, cell->member, dom, target);
            break;
        }
        }
        (void)result;
        const std::string failure = checkEdit(dom, before, true);
        ASSERT_EQ(failure, "") << "seed " << seed << ", step " << step << ", operation " << operation
                               << ", source before:\n"
                               << before.toUtf8().toStdString();
    }
}
