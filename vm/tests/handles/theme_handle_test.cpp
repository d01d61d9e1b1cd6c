/*
 * Checks that each notifyThemeChanged() call reaches every node linked to the shared theme handle
 * once.
 */
#include "vm/handles/handle_state.h"
#include "vm/interpreter/custom_program.h"
#include "vm/stdlib/theme_handle.h"

#include <gtest/gtest.h>

namespace {

struct Counter : CustomProgram {
    int runs = 0;
    void hook(Context*, void*) override { ++runs; }
};

TEST(ThemeHandle, NotifiesDependentsWithoutAValue)
{
    ThemeHandle::notifyThemeChanged(); // nobody depends yet
    Counter first;
    Counter second;
    HandleState::addDependent(&ThemeHandle::handle()->dependents, first.nodeWord(), nullptr);
    HandleState::addDependent(&ThemeHandle::handle()->dependents, second.nodeWord(), nullptr);
    ThemeHandle::notifyThemeChanged();
    ThemeHandle::notifyThemeChanged();
    EXPECT_EQ(first.runs, 2);
    EXPECT_EQ(second.runs, 2);
    // Unlinking one node must leave the rest of the list intact: the next notification takes
    // second from 2 to 3 while first stays at 2.
    first.node.unlink();
    ThemeHandle::notifyThemeChanged();
    EXPECT_EQ(first.runs, 2);
    EXPECT_EQ(second.runs, 3);
}

} // namespace
