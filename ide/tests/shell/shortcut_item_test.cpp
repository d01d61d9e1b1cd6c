// The shortcut recorder without a display: the engine's key decision for
// the keys whose characters need no keyboard layout, and the recorders'
// lifetimes (a second recorder cancels the first; the edited action
// destroyed while recording stops it).
#include "ide/shell/shortcut_item.h"
#include "ide/toolkit/vaz_action.h"
#include "ide/toolkit/vaz_shortcut_recorder.h"
#include "ide/toolkit/vaz_window.h"
#include "runtime/items/component_type_factory.h"
#include "vm/object/gc.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

namespace {

using S = VazShortcut;

struct Recorder {
    GC::Root<Object> root;
    VazShortcutItem* item;
    std::vector<std::pair<bool, S>> reports;
    explicit Recorder(VazAction* action)
    {
        item = static_cast<VazShortcutItem*>(createComponentInstance<VazShortcutItem>(nullptr, 0, 0));
        root = GC::Root<Object>(item);
        item->setWidth(220);
        item->setHeight(30);
        item->setAction(action);
        item->shortcutChange().connect(
            [this](VazAction*, bool enabled, VazShortcut s) { reports.emplace_back(enabled, s); });
    }
};

// Each row: the press, whether it is swallowed, whether recording goes on,
// whether it rang and what was reported (none, or enabled and the key).
TEST(ShortcutRecorder, TheKeyDecision)
{
    struct Row {
        const char* what;
        unsigned modifiers;
        uint32_t keyCode;
        bool swallowed;
        bool recording;
        bool rings;
        int reports; // 0 none, 1 recorded, 2 cleared
    };
    const Row rows[] = {
        {"Tab goes on to the window", 0, 48, false, true, false, 0},
        {"Escape cancels", 0, 53, true, false, false, 0},
        {"Command+W cancels and goes on", S::Command, 13, false, false, false, 0},
        {"Command+Q cancels and goes on", S::Command, 12, false, false, false, 0},
        {"Delete clears", 0, 51, true, false, false, 2},
        {"Forward Delete clears", 0, 117, true, false, false, 2},
        {"F5 alone is taken", 0, 96, true, false, false, 1},
        {"Shift+F5 is taken", S::Shift, 96, true, false, false, 1},
        {"Shift+Escape rings", S::Shift, 53, false, true, true, 0},
        {"a key outside the table does nothing", S::Command, S::NoKeyCode, false, true, false, 0},
    };
    for (const Row& row : rows) {
        VazAction action(KString("Edited"), S(S::Command, KChar('k')));
        Recorder recorder(&action);
        recorder.item->setRecording(true);
        ASSERT_TRUE(recorder.item->isRecording()) << row.what;
        const uint64_t beeps = VazShortcutRecorder::beepCount();
        EXPECT_EQ(VazShortcutRecorder::keyPressed(row.modifiers, row.keyCode), row.swallowed) << row.what;
        EXPECT_EQ(recorder.item->isRecording(), row.recording) << row.what;
        EXPECT_EQ(VazShortcutRecorder::current() != nullptr, row.recording) << row.what;
        EXPECT_EQ(VazShortcutRecorder::beepCount() - beeps, row.rings ? 1u : 0u) << row.what;
        ASSERT_EQ(recorder.reports.size(), row.reports ? 1u : 0u) << row.what;
        if (row.reports == 1) {
            EXPECT_TRUE(recorder.reports[0].first) << row.what;
            EXPECT_EQ(recorder.reports[0].second.keyCode(), row.keyCode) << row.what;
        } else if (row.reports == 2) {
            // Cleared: disabled, with the shortcut shown before.
            EXPECT_FALSE(recorder.reports[0].first) << row.what;
            EXPECT_EQ(recorder.reports[0].second, S(S::Command, KChar('k'))) << row.what;
        }
        recorder.item->setRecording(false);
    }
}

TEST(ShortcutRecorder, AnotherSystemShortcutsCombinationIsRefused)
{
    VazAction edited(KString("Edited"));
    VazAction other(KString("Other"), S::fromEvent(S::Command, 96));
    VazWindow::addSystemShortcut(&other);
    EXPECT_TRUE(VazShortcutRecorder::isTaken(S::fromEvent(S::Command, 96), &edited));
    // The edited action's own combination, and a disabled one's, are free.
    EXPECT_FALSE(VazShortcutRecorder::isTaken(S::fromEvent(S::Command, 96), &other));
    other.setEnabled(false);
    EXPECT_FALSE(VazShortcutRecorder::isTaken(S::fromEvent(S::Command, 96), &edited));
}

TEST(ShortcutRecorder, ASecondRecorderOrTheActionsEndStopsRecording)
{
    auto action = std::make_unique<VazAction>(KString("First"));
    VazAction second(KString("Second"));
    Recorder one(action.get()), two(&second);
    one.item->setRecording(true);
    two.item->setRecording(true);
    EXPECT_FALSE(one.item->isRecording());
    EXPECT_TRUE(two.item->isRecording());
    one.item->setRecording(true);
    EXPECT_FALSE(two.item->isRecording());
    action.reset();
    EXPECT_FALSE(one.item->isRecording());
    EXPECT_EQ(one.item->action(), nullptr);
    EXPECT_EQ(VazShortcutRecorder::current(), nullptr);
    // Without an action nothing starts.
    one.item->setRecording(true);
    EXPECT_FALSE(one.item->isRecording());
    EXPECT_TRUE(one.reports.empty());
    EXPECT_TRUE(two.reports.empty());
}

} // namespace
