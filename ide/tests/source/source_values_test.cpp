// Handle operations the fixture scripts do not reach: constraints, a
// behaviour's target, enum values, object values and array elements. Each
// edit is checked against a fresh parse and, through the bound buffer, one
// undo step.

#include "support/dom_check.h"
#include "support/source_operations.h"
#include "vm/object/enum_type.h"

#include <gtest/gtest.h>

namespace {

using KivoDom::Object;
using KivoDom::Property;

// Expects the last edit to be one undo step, with before as the text just ahead of it. The text
// after is taken from the buffer once it is known to match the tree, then undo and redo must move
// exactly between the two. They change the buffer behind the edit's back, hence the refresh at the
// end; callers that go on fetch their handles again.
void expectInStep(SourceSession& session, const std::string& before)
{
    EXPECT_EQ(checkDocument(*session.document().mainDom()), "");
    EXPECT_EQ(session.mainBuffer().text().toStdString(), session.document().source().toStdString());
    const std::string after = session.mainBuffer().text().toStdString();
    session.undoStack().undo();
    EXPECT_EQ(session.mainBuffer().text().toStdString(), before);
    session.undoStack().redo();
    EXPECT_EQ(session.mainBuffer().text().toStdString(), after);
    session.refresh();
}

TEST(SourceValues, ConstraintsAreReplacedAsAWhole)
{
    const std::string before = "Item {\n    Item {\n        width: 1\n    }\n}\n";
    SourceSession session(before, "", false);
    Object child = session.document().rootObject().firstChild();
    Silver::Dom::Anchor anchor;
    anchor.axis = 1;
    anchor.edge = Silver::Dom::Anchor::Start;
    anchor.target = KString("parent");
    anchor.targetEdge = Silver::Dom::Anchor::Start;
    anchor.offset = 8;
    child.setConstraint(anchor);
    // run returns a list of failures, so size 0 means that the setter sent the notifications named
    // in the script.
    EXPECT_EQ(session.run("notifications objectChanged,changesFinished").size(), 0u);
    // The handle was taken before the edit and must still read the new constraint from the changed
    // tree.
    ASSERT_EQ(child.constraints().size(), 1u);
    EXPECT_EQ(child.constraints()[0].offset, 8);
    expectInStep(session, before);
}

TEST(SourceValues, ABehaviourTargetIsReplacedAndReparsed)
{
    const std::string before = "Item {\n    behavior on * {\n    }\n}\n";
    SourceSession session(before, "", false);
    Object root = session.document().rootObject();
    // The first member of the root's initializer is the behavior block, reached through the syntax
    // tree and turned back into a handle.
    Object behavior = session.document().objectForMember(root.node()->initializer->members->member);
    ASSERT_TRUE(behavior.isBehavior());
    EXPECT_EQ(behavior.behaviorTarget().toStdString(), "*");
    EXPECT_TRUE(behavior.setBehaviorTarget(KString("x, y")));
    EXPECT_EQ(behavior.behaviorTarget().toStdString(), "x, y");
    // The root is a plain Item and has no target to set. The refused call must leave no step
    // either, or the single undo below would not give back the text before.
    EXPECT_FALSE(root.setBehaviorTarget(KString("x")));
    expectInStep(session, before);
}

TEST(SourceValues, EnumValuesReadAndWrite)
{
    // The values are left = 0 and center = 1. The text spells them in the short form ".left" and
    // the full form "Text.Align.center", while ".middle" names neither. The fallback -1 is not a
    // value of the type, so a failed read cannot look like a match.
    EnumType align(1, KString("Text.Align"), false);
    align.addValue(KString("left"), 0);
    align.addValue(KString("center"), 1);
    const std::string before = "Text {\n    align: .left\n    other: Text.Align.center\n    bad: .middle\n}\n";
    SourceSession session(before, "", false);
    Object text = session.document().rootObject();
    EXPECT_EQ(text.property(KString("align")).enumValue(&align, KString(), -1), 0);
    EXPECT_EQ(text.property(KString("other")).enumValue(&align, KString(), -1), 1);
    EXPECT_FALSE(text.property(KString("bad")).hasEnumValue(&align, KString()));
    Property property = text.property(KString("align"));
    EXPECT_TRUE(property.setEnumValue(&align, KString(), 1));
    EXPECT_EQ(property.enumValue(&align, KString(), -1), 1);
    expectInStep(session, before);
}

TEST(SourceValues, ObjectValuesAndArrayElements)
{
    const std::string before = "Item {\n    resources: [Timer { }, Animation { }]\n    effect: 3\n}\n";
    SourceSession session(before, "", false);
    Object root = session.document().rootObject();
    Object value = session.document().newObject(KString("Blur"));
    // The number 3 is replaced by an object that was made outside the tree. The handle then has to
    // belong to the main document, which the tree comparison below checks.
    EXPECT_TRUE(root.property(KString("effect")).setObjectValue(KString(), value));
    EXPECT_EQ(root.property(KString("effect")).objectValue(KString()).typeName().toStdString(), "Blur");
    EXPECT_TRUE(value.tree() == session.document().mainDom());
    expectInStep(session, before);

    root = session.document().rootObject();
    Property resources = root.property(KString("resources"));
    // The cast relies on the text above, where resources is bound to an array. A binding that is
    // not found stays null through the cast and is caught by the assertion.
    auto* array = static_cast<Silver::AST::UiArrayBinding*>(
        Silver::Dom::findBinding(root.node(), KString("resources"), KString(), false));
    ASSERT_TRUE(array && array->members && array->members->next);
    // Both elements get their handles before either is removed, because a removal changes the list
    // that these pointers walk.
    Object timer =
        session.document().objectForNode(static_cast<Silver::AST::UiObjectDefinition*>(array->members->member));
    Object animation =
        session.document().objectForNode(static_cast<Silver::AST::UiObjectDefinition*>(array->members->next->member));
    // Taking detaches the element but keeps it usable: its type can still be read and it has no
    // parent. Removing, as done with the timer, gives no object back.
    Object taken = resources.takeArrayObject(KString(), animation);
    ASSERT_FALSE(taken.isNull());
    EXPECT_EQ(taken.typeName().toStdString(), "Animation");
    EXPECT_TRUE(taken.parent().isNull());
    EXPECT_TRUE(resources.removeArrayObject(KString(), timer));
    EXPECT_EQ(checkDocument(*session.document().mainDom()), "");
    EXPECT_EQ(session.mainBuffer().text().toStdString(), session.document().source().toStdString());
    EXPECT_EQ(session.mainBuffer().text().toStdString().find("Timer"), std::string::npos);
    // The taken object can go back in.
    EXPECT_TRUE(resources.appendArrayObject(KString(), taken));
    EXPECT_NE(session.mainBuffer().text().toStdString().find("Animation"), std::string::npos);
    EXPECT_EQ(checkDocument(*session.document().mainDom()), "");
}

} // namespace
