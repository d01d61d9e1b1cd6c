#include "compiler/cache/compiler_cache.h"
#include "compiler/components/compiler.h"
#include "compiler/components/ir_program.h"
#include "compiler/components/name_scope.h"
#include "compiler/components/source_unit.h"
#include "compiler/components/type_reference.h"
#include "vm/object/memory_pool.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using Helium::IR::DynamicEnum;
using Helium::IR::NameScope;
using Helium::IR::Object;
using Mode = NameScope::Mode;

// Scopes: the file, the root object's, W's and Inner's. Elements open no
// scope of their own: wBody, hiddenHolder and everything they declare (E,
// Hidden, Inner, Same) belong to W's scope, deep to Inner's, and first's and
// second's Twin both to the root object's, where they conflict, as the
// element and the enum named Same conflict in W's.
const char* const Fixture = R"(Item {
    enum E { case One }
    enum Outer { case X }
    element W {
        Item as wBody {
            enum E { case Two }
            Item as hiddenHolder {
                element Hidden { Item { } }
            }
            element Inner {
                Item as deep { }
            }
            element Same { Item { } }
            enum Same { case A }
        }
    }
    Item as first { element Twin { Item { } } }
    Item as second { element Twin { Item { } } }
}
)";

class NameScopeFixture : public ::testing::Test {
protected:
    void SetUp() override
    {
        unit = cache.lookup(KString(Fixture), KString("/project/U.kivo"), 0, 0);
        ASSERT_NE(unit->program, nullptr);
        root = unit->program->rootScope;
    }

    const Object* find(const char* name) const
    {
        const KString wanted(name);
        std::vector<const Object*> stack(unit->program->roots.begin(), unit->program->roots.end());
        while (!stack.empty()) {
            const Object* object = stack.back();
            stack.pop_back();
            if (object->objectId == wanted || object->declarationName == wanted)
                return object;
            for (const Object* child = object->firstChild; child; child = child->nextSibling)
                stack.push_back(child);
        }
        return nullptr;
    }
    // The scope an object's members are declared in: its own when it opens
    // one (a component, the file's root object), else its component's.
    const NameScope* scopeOf(const char* name) const
    {
        for (const Object* object = find(name); object; object = object->enclosing) {
            if (object->scope)
                return object->scope;
        }
        return nullptr;
    }

    Helium::CompilerCache cache{Helium::CompilerCache::Internal{}, nullptr};
    Helium::SourceUnit* unit = nullptr;
    const NameScope* root = nullptr;
};

TEST_F(NameScopeFixture, ElementLookupsFollowTransparencyAndMode)
{
    const NameScope* rootObject = unit->program->roots.front()->scope;
    const Object* firstTwin = scopeOf("first")->elements.find(KString("Twin"));
    ASSERT_NE(firstTwin, nullptr);
    EXPECT_EQ(scopeOf("first"), rootObject);
    EXPECT_EQ(scopeOf("hiddenHolder"), scopeOf("W"));
    struct Row {
        const char* what;
        const NameScope* from;
        const char* name;
        Mode mode;
        const Object* expected;
    };
    const Row rows[] = {
        {"declared inside an element of W belongs to W, mode 0", scopeOf("W"), "Hidden", Mode::Own, find("Hidden")},
        {"the same in mode 1", scopeOf("W"), "Hidden", Mode::Declaring, find("Hidden")},
        {"the same in mode 2", scopeOf("W"), "Hidden", Mode::Outward, find("Hidden")},
        {"inside a named element, from that element's parent, mode 1", rootObject, "Inner", Mode::Declaring, nullptr},
        {"inside a named element, from a scope inside it, mode 2", scopeOf("deep"), "Inner", Mode::Outward,
            find("Inner")},
        {"mode 0 in a scope below stays in it", scopeOf("deep"), "Inner", Mode::Own, nullptr},
        {"two elements of one component declare it: the first stays", rootObject, "Twin", Mode::Declaring, firstTwin},
        {"the file scope sees through the anonymous root object", root, "W", Mode::Declaring, find("W")},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        ASSERT_NE(row.from, nullptr);
        EXPECT_EQ(row.from->findElement(KString(row.name), row.mode), row.expected);
    }
}

TEST_F(NameScopeFixture, EnumTypeAndOutwardLookups)
{
    const NameScope* rootObject = unit->program->roots.front()->scope;
    const NameScope* deep = scopeOf("deep");
    const DynamicEnum* outer = rootObject->enums.find(KString("Outer"));
    ASSERT_NE(outer, nullptr);
    EXPECT_EQ(deep->findEnum(KString("Outer"), Mode::Outward), outer);
    EXPECT_EQ(deep->findEnum(KString("Outer"), Mode::Own), nullptr);
    // The nearest declaration of E wins: the one in W's body, which is W's.
    EXPECT_EQ(deep->findEnum(KString("E"), Mode::Outward), scopeOf("W")->enums.find(KString("E")));
    EXPECT_NE(scopeOf("W")->enums.find(KString("E")), rootObject->enums.find(KString("E")));

    // The element named Same was registered first; the enum that conflicts
    // with it is not.
    const NameScope::TypeHit onW = scopeOf("W")->findType(KString("Same"));
    EXPECT_EQ(onW.element, find("Same"));
    EXPECT_EQ(onW.enumeration, nullptr);

    const NameScope::TypeHit outward = deep->findTypeOutward(KString("Outer"));
    EXPECT_EQ(outward.enumeration, outer);
    EXPECT_EQ(deep->findTypeOutward(KString("Nothing")).element, nullptr);
    EXPECT_EQ(deep->findTypeOutward(KString("Inner")).element, find("Inner"));
}

TEST_F(NameScopeFixture, ConflictingNamesAreReportedAtBoth)
{
    std::vector<std::string> messages;
    for (const Helium::Error& error : unit->errors)
        messages.push_back(std::to_string(error.line()) + " " + error.message().toStdString());
    EXPECT_EQ(messages,
        (std::vector<std::string>{"13 Conflicting element name", "14 Conflicting enum name",
            "17 Conflicting element name", "18 Conflicting element name"}));
}

TEST_F(NameScopeFixture, EnumsGetQualifiedNamesNewestFirst)
{
    Helium::Compiler compiler;
    std::vector<std::string> built;
    compiler.nameEnums(KString("U"), root, [&](DynamicEnum* declaration, const KString& name) {
        built.push_back(name.toStdString() + "=" + declaration->cases.front().toStdString());
    });
    EXPECT_EQ(built, (std::vector<std::string>{"U.Outer=X", "U.E=One", "U.W.Same=A", "U.W.E=Two"}));
}

TEST_F(NameScopeFixture, TypeNamesUsedRepeatedlyHaveOneEntry)
{
    // "Item" is written in every scope and resolved by none of them.
    EXPECT_EQ(unit->typeReferences.count(), 1);
    const Helium::TypeReference* item = unit->typeReferences.find(KString("Item"));
    ASSERT_NE(item, nullptr);
    EXPECT_EQ(item->name, KString("Item"));
}

TEST(NameScope, ChildScopesAndReplacedIds)
{
    MemoryPool pool;
    NameScope* parent = NameScope::createRoot(&pool, nullptr);
    parent->setChildTags(2);
    Object earlierOwner;
    Object laterOwner;
    NameScope* earlier = NameScope::createChild(&pool, parent, &earlierOwner);
    NameScope* later = NameScope::createChild(&pool, parent, &laterOwner);
    EXPECT_EQ(parent->firstChild(), later);
    EXPECT_EQ(later->nextSibling, earlier);
    EXPECT_EQ(earlier->nextSibling, nullptr);
    EXPECT_EQ(earlier->parent, parent);
    EXPECT_EQ(later->parent, parent);
    EXPECT_EQ(parent->childTags(), 2u);
    EXPECT_FALSE(parent->isTransparent());

    parent->objectIds.insert(KString("a"), &earlierOwner);
    parent->objectIds.insert(KString("a"), &laterOwner);
    EXPECT_EQ(parent->findObjectId(KString("a"), Mode::Own), &laterOwner);
    EXPECT_EQ(later->findObjectId(KString("a"), Mode::Outward), &laterOwner);
    EXPECT_EQ(later->findObjectId(KString("a"), Mode::Own), nullptr);
}

} // namespace
