// The combo box's native side without a display: items, titles, the
// selected index and what programs read ("value", "selected").
#include "ide/toolkit/kivo_combo_box.h"
#include "runtime/items/component_type_factory.h"
#include "vm/object/gc.h"

#include <gtest/gtest.h>

#include <string>

namespace {

std::string utf8(const KString& text)
{
    return text.toUtf8().toStdString();
}

struct Box {
    GC::Root<Object> root;
    KivoComboBox* box;
    Box()
    {
        box = static_cast<KivoComboBox*>(createComponentInstance<KivoComboBox>(nullptr, 0, 0));
        root = GC::Root<Object>(box);
    }
};

TEST(ComboBox, ItemsAndTheSelectedIndex)
{
    Box made;
    KivoComboBox* box = made.box;
    EXPECT_EQ(box->selectedProperty(), -1);
    EXPECT_EQ(utf8(box->value()), "");
    int changes = 0;
    box->selectionChanged().connect([&changes] { ++changes; });
    box->setItems({KString("a"), KString("b")}, 1);
    EXPECT_EQ(utf8(box->value()), "b");
    EXPECT_EQ(box->selectedProperty(), 1);
    EXPECT_EQ(changes, 0); // setItems emits nothing
    box->setSelectedIndex(1);
    EXPECT_EQ(changes, 0); // unchanged
    box->setSelectedIndex(0);
    EXPECT_EQ(changes, 1);
    EXPECT_EQ(utf8(box->value()), "a");
    EXPECT_EQ(box->selectedProperty(), 0);
    // Outside the items: the first one.
    box->setItems({KString("x"), KString("y"), KString("z")}, 7);
    EXPECT_EQ(box->selectedIndex(), 0);
    box->setSelectedIndex(2);
    box->setSelectedIndex(-3);
    EXPECT_EQ(box->selectedIndex(), 0);
    EXPECT_EQ(changes, 3);
    // An empty list: -1 and no text, whatever index came with it.
    box->setItems({}, 5);
    EXPECT_EQ(box->selectedIndex(), -1);
    EXPECT_EQ(box->selectedProperty(), -1);
    EXPECT_EQ(utf8(box->currentText()), "");
    EXPECT_EQ(utf8(box->value()), "");
}

TEST(ComboBox, TitlesOfAnotherLengthAreIgnored)
{
    Box made;
    KivoComboBox* box = made.box;
    box->setItems({KString("l"), KString("r")}, 0);
    box->setTitles({KString("Left")});
    box->setTitles({KString("Left"), KString("Right")});
    EXPECT_EQ(utf8(box->value()), "l"); // titles are the menu's only
    box->setItems({KString("l"), KString("r")}, 1);
    EXPECT_EQ(utf8(box->value()), "r");
}

// A receiver that destroys the box while its choice is handled: the box
// touches nothing of itself afterwards.
TEST(ComboBox, AReceiverMayDestroyTheBox)
{
    Box made;
    KivoComboBox* box = made.box;
    box->setItems({KString("a"), KString("b")}, 0);
    bool destroyed = false;
    box->selectionChanged().connect([box, &destroyed] {
        box->destroyCallback();
        destroyed = true;
    });
    box->setSelectedIndex(1);
    EXPECT_TRUE(destroyed);
}

} // namespace
