/*
 * Drives compile units through creation, use and finishing, and checks the names, tree links,
 * image slots and debug records they gain on the way. compileUnit runs a callback on a unit, and
 * new units that the callback hands to useUnit get their own run after it returns. The name and
 * parent of a unit made inside a callback depend on the unit being compiled at that moment, so the
 * callbacks branch on the unit they are given and the order of calls matters.
 */
#include "compiler/components/compiler.h"
#include "compiler/components/compound_unit.h"
#include "compiler/components/ir_program.h"
#include "compiler/components/source_unit.h"
#include "vm/debug/debug_data.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using Helium::Compiler;
using Helium::CompoundUnit;
using Helium::IR::Object;

std::vector<std::string> namesOf(const std::vector<CompoundUnit*>& units)
{
    std::vector<std::string> names;
    for (const CompoundUnit* unit : units)
        names.push_back(unit->name.toStdString());
    return names;
}

class CompoundUnits : public ::testing::Test {
protected:
    CompoundUnits() : source(KString("/p/E.kivo"), KStringRef()) { source.componentName = {KString("E")}; }

    // The object comes from the compiler's own pool, so the tests do not delete it. Its source
    // pointer ties the unit made for it to /p/E.kivo, the path used for lookups by name.
    Object* declaration(const char* name)
    {
        Object* object = compiler.pool()->make<Object>();
        object->kind = Object::Element;
        object->declarationName = KString(name);
        object->source = &source;
        return object;
    }

    Compiler compiler;
    Helium::SourceUnit source;
};

TEST_F(CompoundUnits, KindsAnswerTheirOwnCast)
{
    CompoundUnit plain(&compiler);
    Compiler::ElementCompoundUnit* element = compiler.elementUnitFor(&source);
    Compiler::ComponentCompoundUnit* component = compiler.componentUnitFor(declaration("A"));
    EXPECT_EQ(plain.asElement(), nullptr);
    EXPECT_EQ(plain.asComponent(), nullptr);
    EXPECT_EQ(element->asElement(), element);
    EXPECT_EQ(element->asComponent(), nullptr);
    EXPECT_EQ(component->asComponent(), component);
    EXPECT_EQ(component->asElement(), nullptr);
    // A const pointer picks the const form of the cast, which the calls above do not reach.
    const CompoundUnit* constant = component;
    EXPECT_EQ(constant->asComponent(), component);
    EXPECT_EQ(component->stateMachine, -1);
    EXPECT_EQ(component->location.offset, -1);
    EXPECT_EQ(component->location.length, -1);
    // Looked up before one is made.
    EXPECT_EQ(compiler.elementUnitFor(&source), element);
}

TEST_F(CompoundUnits, NamesComeFromTheUnitBeingCompiled)
{
    Compiler::ElementCompoundUnit* element = compiler.elementUnitFor(&source);
    Object* a = declaration("A");
    Object* b = declaration("b");
    Object* c = declaration("c");
    Object* hidden = declaration("H");
    Object* d = declaration("d");
    std::vector<CompoundUnit*> made;
    // The callback runs for E, A, b and H in that order. c and d are made but not handed to
    // useUnit, so they get no run of their own, yet they still have names and can be looked up.
    // The vector therefore fills as A, b, H, c, d, and the indices used below depend on that.
    compiler.compileUnit(element, [&](CompoundUnit* unit) {
        if (unit == element) {
            made.push_back(compiler.componentUnitFor(a));
            EXPECT_EQ(made.back()->namePrefix, KString("E.A"));
            // As if A's qualified name were A alone.
            made.back()->namePrefix = KString("A");
            compiler.useUnit(made.back());
        } else if (unit->name == KString("A")) {
            made.push_back(compiler.componentUnitFor(b));
            compiler.useUnit(made.back());
            made.push_back(compiler.componentUnitFor(hidden));
            // Set once H has its own name and before d is made: H stays "A.H", while d skips it
            // and becomes "A.d" instead of "A.H.d".
            made.back()->flags |= CompoundUnit::HiddenFromNaming;
            compiler.useUnit(made.back());
        } else if (unit->name == KString("A.b")) {
            made.push_back(compiler.componentUnitFor(c));
        } else if (unit->name == KString("A.H")) {
            made.push_back(compiler.componentUnitFor(d));
        }
    });
    std::vector<std::string> named;
    for (const CompoundUnit* unit : made)
        named.push_back(unit->namePrefix.toStdString() + " " + unit->name.toStdString());
    EXPECT_EQ(named, (std::vector<std::string>{"A A", "A.b A.b", "A.H A.H", "A.b.c A.b.c", "A.d A.d"}));
    // Units made while A compiled hang below it, the later first.
    CompoundUnit* unitA = made[0];
    EXPECT_EQ(unitA->firstChild(), made[2]);
    EXPECT_EQ(made[2]->nextSibling, made[1]);
    EXPECT_EQ(made[1]->nextSibling, nullptr);
    std::vector<CompoundUnit*> nested;
    // The walk leaves out unitA itself and lists a unit ahead of its children. The hidden flag
    // affects names but not the tree: d still hangs below H, which is why A.d comes between A.H
    // and A.b.
    Compiler::collectNestedCompounds(unitA, nested);
    EXPECT_EQ(namesOf(nested), (std::vector<std::string>{"A.H", "A.d", "A.b", "A.b.c"}));
    EXPECT_EQ(compiler.compoundOfUnitByName(KString("/p/E.kivo"), KString("A.b.c")), made[3]);
    EXPECT_EQ(compiler.compoundOfUnitByName(KString("/p/E.kivo"), KString("E")), element);
    EXPECT_EQ(compiler.compoundOfUnitByName(KString("/p/E.kivo"), KString("Z")), nullptr);
    EXPECT_EQ(compiler.compoundOfUnitByName(KString("/p/F.kivo"), KString("A")), nullptr);
    EXPECT_EQ(compiler.compoundOfNode(b), made[1]);
    // Each unit's serial is also written in its slot of the main image.
    for (CompoundUnit* unit : made) {
        // No null check is needed, because the vector is filled from componentUnitFor alone.
        auto* component = unit->asComponent();
        EXPECT_EQ(compiler.image().readWord(size_t(component->mainSlot)), uint64_t(unit->serial));
    }
}

TEST_F(CompoundUnits, DebugRecordsFollowTheUnits)
{
    Helium::Debug::Data data;
    Compiler::ElementCompoundUnit* element = compiler.elementUnitFor(&source);
    EXPECT_EQ(element->debug, nullptr); // made before the compile kept debug data
    compiler.setDebugData(&data);
    CompoundUnit* outer = nullptr;
    CompoundUnit* inner = nullptr;
    compiler.compileUnit(element, [&](CompoundUnit* unit) {
        if (unit == element) {
            outer = compiler.componentUnitFor(declaration("A"));
            compiler.useUnit(outer);
        } else if (unit == outer) {
            inner = compiler.componentUnitFor(declaration("b"));
        }
    });
    // inner is set only if the run for outer took place. The fatal form of the check stops the
    // test here, before the lines below dereference the pointer.
    ASSERT_NE(inner, nullptr);
    ASSERT_NE(inner->debug, nullptr);
    EXPECT_EQ(data.compound(uint32_t(inner->serial)), inner->debug);
    EXPECT_EQ(inner->debug->parent, outer->debug);
    EXPECT_EQ(outer->debug->parent, nullptr); // its outer, the element unit, has no record
    EXPECT_EQ(inner->debug->flags, Helium::Debug::Compound::ComponentDefinition);
}

TEST_F(CompoundUnits, FinishedInOrderEachOnce)
{
    Compiler::ElementCompoundUnit* e = compiler.elementUnitFor(&source);
    // Made outside any callback, so no enclosing unit adds to the names: Z stays "Z" although X is
    // the one that uses it.
    CompoundUnit* x = compiler.componentUnitFor(declaration("X"));
    CompoundUnit* y = compiler.componentUnitFor(declaration("Y"));
    CompoundUnit* z = compiler.componentUnitFor(declaration("Z"));
    std::vector<std::string> recursive;
    compiler.compileUnit(e, [&](CompoundUnit* unit) {
        auto use = [&](CompoundUnit* other) {
            if (compiler.useUnit(other) == Compiler::UnitUse::Recursive)
                recursive.push_back(unit->name.toStdString() + "->" + other->name.toStdString());
        };
        // E finishes before X starts, so X using E is not recursive, and neither is Z using X. X
        // using itself is the one use that meets a unit still compiling. Z, requested by X, runs
        // ahead of Y, which E had requested earlier, and the second request for X adds no second
        // run.
        if (unit == e) {
            use(x);
            use(y);
            use(x);
        } else if (unit == x) {
            use(z);
            use(e); // finished already
            use(x); // itself, while compiling
        } else if (unit == z) {
            use(x);
            use(e);
        }
    });
    EXPECT_EQ(namesOf(compiler.finishedUnits()), (std::vector<std::string>{"E", "X", "Z", "Y"}));
    EXPECT_EQ(recursive, (std::vector<std::string>{"X->X"}));
    // The cast gives the braced list a single element type; without it, e has the derived type and
    // deduction fails.
    for (CompoundUnit* unit : {static_cast<CompoundUnit*>(e), x, y, z})
        EXPECT_EQ(unit->flags, CompoundUnit::Started | CompoundUnit::Finished);
    compiler.compileUnit(x, [](CompoundUnit*) { FAIL() << "compiled twice"; });
    EXPECT_EQ(compiler.finishedUnits().size(), 4u);
}

} // namespace
