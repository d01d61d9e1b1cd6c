// Actions, shortcut texts, the shortcut dispatch and the edit interfaces,
// without a display (the key codes a layout gives are the menu tests').
#include "ide/toolkit/vaz_action.h"
#include "ide/toolkit/vaz_edit_interface.h"
#include "ide/toolkit/vaz_menu.h"
#include "ide/toolkit/vaz_window.h"
#include "ide/toolkit/vaz_window_private.h"
#include "runtime/input/key_event.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

namespace {

// Turns a KString into a std::string so that it compares with plain literals and a failed check
// prints readable text.
std::string utf8(const KString& text)
{
    return text.toUtf8().toStdString();
}

class ActionsTest : public testing::Test {
protected:
    // Runs before each test body, so no window or shortcut made there finds a keyboard layout. The
    // expectations of NoKeyCode for looked-up characters depend on this.
    void SetUp() override { unsetenv("DISPLAY"); }
};

TEST_F(ActionsTest, TheKeyTableGoesBothWaysOneToOne)
{
    // Code 0 is a real key here (X11 key 38), so 0 cannot mean "no key" in that direction and
    // NoKeyCode does. In the X11 direction 0 is free and marks a code without a key.
    const struct {
        uint32_t x11, code;
    } cases[] = {{38, 0}, {39, 1}, {24, 12}, {45, 40}, {23, 48}, {22, 51}, {9, 53}, {71, 96}};
    for (const auto& c : cases) {
        EXPECT_EQ(VazShortcut::fromX11KeyCode(c.x11), c.code) << c.x11;
        EXPECT_EQ(VazShortcut::toX11KeyCode(c.code), c.x11) << c.code;
    }
    // Indexed by X11 key code, which fits in eight bits, so 256 counters are enough.
    std::vector<int> seen(256, 0);
    for (uint32_t code = 0; code < 128; ++code) {
        const uint32_t x11 = VazShortcut::toX11KeyCode(code);
        if (!x11)
            continue;
        EXPECT_EQ(VazShortcut::fromX11KeyCode(x11), code);
        // The count catches two codes that share one X11 key, and its message names that key.
        EXPECT_EQ(++seen[x11], 1) << "X11 key " << x11 << " named twice";
    }
    // Values outside the table have to come back as "none" in both directions, including ones far
    // too large to index with.
    EXPECT_EQ(VazShortcut::fromX11KeyCode(255), VazShortcut::NoKeyCode);
    EXPECT_EQ(VazShortcut::fromX11KeyCode(100000), VazShortcut::NoKeyCode);
    EXPECT_EQ(VazShortcut::toX11KeyCode(0xFFFFFFFFu), 0u);
}

TEST_F(ActionsTest, KeyNamesAndCharactersOfTheFixedKeys)
{
    EXPECT_EQ(VazShortcut::keyName(VazShortcut::NoKeyCode), KString());
    EXPECT_EQ(utf8(VazShortcut::keyName(49)), "Space");
    // This name is a single character outside ASCII, so its code unit is compared instead of a
    // text.
    EXPECT_EQ(VazShortcut::keyName(36).at(0).ucs, 0x21A9);
    EXPECT_EQ(utf8(VazShortcut::keyName(82)), "0");
    EXPECT_EQ(utf8(VazShortcut::keyName(92)), "9");
    EXPECT_EQ(utf8(VazShortcut::keyName(96)), "F5");
    EXPECT_EQ(utf8(VazShortcut::keyName(80)), "F19");
    EXPECT_EQ(VazShortcut::keyCharacter(49).ucs, ' ');
    // A function key's character is not its name: code 96 is named "F5" but its character is
    // 0xF708, and that character becomes the key of a shortcut made from an event, as checked
    // below.
    EXPECT_EQ(VazShortcut::keyCharacter(122).ucs, 0xF704);
    EXPECT_EQ(VazShortcut::keyCharacter(96).ucs, 0xF708);
    EXPECT_EQ(VazShortcut::keyCharacter(53).ucs, 0x238B);
    const VazShortcut f5 = VazShortcut::fromEvent(VazShortcut::Command | VazShortcut::Fn, 96);
    EXPECT_EQ(f5.key().ucs, 0xF708);
    // Command and Fn go in and a single bit comes out: for a function key the Fn flag is not kept
    // in the shortcut.
    EXPECT_EQ(f5.modifiers(), 2u);
    EXPECT_EQ(f5.keyCode(), 96u);
}

// Without a keyboard no character has a key code; the texts that carry one
// keep it when the code's character is the key.
TEST_F(ActionsTest, ShortcutTextsReadAndFail)
{
    // A good text is read and written back, and the modifiers come out in a fixed order whatever
    // order they were read in: Fn|Control|Option is written as Option|Control|Fn. Among the bad
    // ones, 4294967296 is one more than a 32-bit code can hold, and an empty modifier or code
    // after a separator fails, while having no modifiers before the comma is allowed.
    const struct {
        const char* text;
        bool ok;
        const char* written;
    } cases[] = {
        {"shortcut:Shift|Command,\xE2\x86\xA9,36", true, "shortcut:Shift|Command,\xE2\x86\xA9,36"},
        {"shortcut:Command,s", true, "shortcut:Command,s"},
        {"shortcut:,a", true, "shortcut:,a"},
        {"shortcut:Fn|Control|Option,x", true, "shortcut:Option|Control|Fn,x"},
        {"shortcut:Cmd,S", false, ""},
        {"shortcut:", false, ""},
        {"shortcut:Command,SS", false, ""},
        {"shortcut:Command,s,4294967296", false, ""},
        {"shortcut:Command,s,-1", false, ""},
        {"shortcut:Command,s,1,2", false, ""},
        {"shortcut:Command,s,", false, ""},
        {"shortcut:Command|,s", false, ""},
        {"shortcut:Command,\xF0\x9F\x98\x80", false, ""}, // two UTF-16 units
        {"Command,s", false, ""},
    };
    for (const auto& c : cases) {
        // Starts as the opposite of the expected answer, so a fromString that forgets to set it
        // fails the check.
        bool ok = !c.ok;
        const VazShortcut s = VazShortcut::fromString(KString::fromCString(c.text), &ok);
        EXPECT_EQ(ok, c.ok) << c.text;
        EXPECT_EQ(utf8(s.toString()), c.written) << c.text;
        if (!c.ok) {
            // A failed read must not leave half a shortcut behind, such as modifiers without a
            // key.
            EXPECT_TRUE(s == VazShortcut()) << c.text;
        }
    }
    // A key code whose character differs from the key is looked up again
    // (none here, without a layout).
    const VazShortcut relooked = VazShortcut::fromString(KString("shortcut:Command,q,1"));
    EXPECT_EQ(relooked.keyCode(), VazShortcut::NoKeyCode);
    bool ok = false;
    const VazShortcut fallback(VazShortcut::Command, KChar('k'));
    // An empty text means "nothing set": it gives the fallback and still counts as ok. A malformed
    // text gives the same fallback but reports false, so a caller can tell the two apart.
    EXPECT_TRUE(VazShortcut::fromStringOr(KString(), fallback, &ok) == fallback);
    EXPECT_TRUE(ok);
    EXPECT_TRUE(VazShortcut::fromStringOr(KString("shortcut:Cmd,k"), fallback, &ok) == fallback);
    EXPECT_FALSE(ok);
}

TEST_F(ActionsTest, MenuRowsShowTheShortcutText)
{
    using S = VazShortcut;
    // Command is shown as Ctrl as long as Control is not part of the shortcut. With both, Control
    // takes the name Ctrl and Command becomes Super, so Command and Control with f reads
    // "Super+Ctrl+F". The letter is shown in upper case although the key is stored as given.
    EXPECT_EQ(utf8(VazMenu::shortcutText(S(S::Command | S::Shift, KChar('s')))), "Ctrl+Shift+S");
    EXPECT_EQ(utf8(VazMenu::shortcutText(S(S::Option, KChar('x')))), "Alt+X");
    EXPECT_EQ(utf8(VazMenu::shortcutText(S(S::Command | S::Control, KChar('f')))), "Super+Ctrl+F");
    EXPECT_EQ(utf8(VazMenu::shortcutText(S::fromEvent(S::Command, 96))), "Ctrl+F5");
    EXPECT_EQ(utf8(VazMenu::shortcutText(S())), "");
}

// Builds an event from the key, the text it typed and its modifiers; the other fields keep their
// defaults. Callers pass VazShortcut flags as the modifiers, so the tests rely on both using the
// same bits.
KeyEvent press(int32_t key, const char* text, uint32_t modifiers)
{
    KeyEvent event;
    event.key = key;
    event.modifiers = modifiers;
    event.keyCharacters = KString::fromCString(text);
    return event;
}

// The dispatch's table: window and global actions, exact matches first,
// the Shift fallback, disabled exact matches skipped, the function-key
// characters of the arrows, and Control read as Command.
TEST_F(ActionsTest, ShortcutDispatch)
{
    using S = VazShortcut;
    // Titles identify the actions: disabled lists the titles to switch off, and fired is the title
    // of the action that should run.
    struct Case {
        const char* name;
        std::vector<std::pair<const char*, S>> window, global;
        std::vector<const char*> disabled;
        KeyEvent event;
        const char* fired; // "" for none
    };
    // Two rows show the order of the search. With Command and Shift held and "K" typed, an action
    // on Command+k runs if nothing matches exactly. Once a global action on Command+Shift+k
    // exists, that one runs instead, though the window's own action would have matched by the
    // fallback.
    const Case cases[] = {
        {"exact", {{"k", S(S::Command, KChar('k'))}}, {}, {}, press(KeyEvent::Key_A + 10, "k", S::Command), "k"},
        {"upper-case key", {{"K", S(S::Command, KChar('K'))}}, {}, {}, press(KeyEvent::Key_A + 10, "k", S::Command),
            "K"},
        {"shift fallback", {{"k", S(S::Command, KChar('k'))}}, {}, {},
            press(KeyEvent::Key_A + 10, "K", S::Command | S::Shift), "k"},
        {"exact beats fallback wherever it stands", {{"k", S(S::Command, KChar('k'))}},
            {{"K", S(S::Command | S::Shift, KChar('k'))}}, {}, press(KeyEvent::Key_A + 10, "K", S::Command | S::Shift),
            "K"},
        {"a disabled exact match goes on",
            {{"first", S(S::Command, KChar('k'))}, {"second", S(S::Command, KChar('k'))}}, {}, {"first"},
            press(KeyEvent::Key_A + 10, "k", S::Command), "second"},
        {"no modifiers", {{"plain", S(0, KChar('k'))}}, {}, {}, press(KeyEvent::Key_A + 10, "k", 0), ""},
        {"arrow up", {{"up", S(S::Command, KChar(uint16_t(0xF700)))}}, {}, {}, press(KeyEvent::Key_Up, "", S::Command),
            "up"},
        {"back-tab with shift", {{"tab", S(S::Shift, KChar('\t'))}}, {}, {},
            press(KeyEvent::Key_Backtab, "\x19", S::Shift), "tab"},
        {"two characters", {{"k", S(S::Command, KChar('k'))}}, {}, {}, press(KeyEvent::Key_A, "kk", S::Command), ""},
        {"control as command", {{"save", S(S::Command, KChar('s'))}}, {}, {},
            press(KeyEvent::Key_A + 18, "s", S::Control), "save"},
        {"control's own action first", {{"save", S(S::Command, KChar('s'))}},
            {{"control save", S(S::Control, KChar('s'))}}, {}, press(KeyEvent::Key_A + 18, "s", S::Control),
            "control save"},
        {"control with command held is not read again", {{"save", S(S::Command, KChar('s'))}}, {}, {},
            press(KeyEvent::Key_A + 18, "s", S::Control | S::Command), ""},
        {"global only", {}, {{"g", S(S::Option, KChar('g'))}}, {}, press(KeyEvent::Key_A + 6, "g", S::Option), "g"},
    };
    for (const Case& c : cases) {
        // A new window for each case drops the window actions of the case before; the global
        // actions live in a static list and have to be cleared by hand.
        VazWindow window(0);
        std::vector<std::unique_ptr<VazAction>> globals;
        std::string fired;
        auto prepare = [&](VazAction* action) {
            for (const char* off : c.disabled) {
                if (utf8(action->title()) == off)
                    action->setEnabled(false);
            }
            // A later trigger would overwrite the title, so this records the last action that ran,
            // and stays empty when none did.
            action->triggered.connect([&fired](VazAction* a) { fired = utf8(a->title()); });
        };
        for (const auto& [title, shortcut] : c.window)
            prepare(window.newAction(KString::fromCString(title), shortcut));
        for (const auto& [title, shortcut] : c.global) {
            // addGlobalAction gets a plain pointer and the test keeps the ownership, which is why
            // clearing the vector below is what removes the action.
            globals.push_back(std::make_unique<VazAction>(KString::fromCString(title), shortcut));
            prepare(globals.back().get());
            VazWindow::addGlobalAction(globals.back().get());
        }
        const bool answered = window.privatePart()->triggerShortcut(c.event);
        EXPECT_EQ(fired, c.fired) << c.name;
        // The return value must agree with the effect: true exactly when an action ran.
        EXPECT_EQ(answered, std::string(c.fired) != "") << c.name;
        globals.clear(); // their global slots become null and go at the next walk
    }
    // No walk follows the last case, so its emptied slot may still stand in the list; null slots
    // are accepted as well as an empty list.
    EXPECT_TRUE(VazWindowPrivate::globalActions().empty() ||
        std::all_of(VazWindowPrivate::globalActions().begin(), VazWindowPrivate::globalActions().end(),
            [](const VazWindowPrivate::ShortcutSlot& slot) { return slot.action == nullptr; }));
}

// Validation may destroy the action under way: the walk goes on safely.
TEST_F(ActionsTest, AnActionDestroyedWhileValidatingLeavesANullSlot)
{
    using S = VazShortcut;
    VazWindow window(0);
    VazAction* doomed = window.newAction(KString("doomed"), S(S::Command, KChar('d')));
    VazAction* next = window.newAction(KString("next"), S(S::Command, KChar('d')));
    // The action deletes itself from inside its own signal, so the dispatch must not touch it
    // after asking it to validate.
    doomed->aboutToValidate.connect([](VazAction* a) { delete a; });
    int fired = 0;
    next->triggered.connect([&fired](VazAction*) { ++fired; });
    // The first press answers false: the second action has the same shortcut but is not run, as
    // the final count of 1 confirms. The dead slot keeps its place, so there are still two entries
    // with a null in front.
    EXPECT_FALSE(window.privatePart()->triggerShortcut(press(KeyEvent::Key_A + 3, "d", S::Command)));
    EXPECT_EQ(window.privatePart()->actions.size(), 2u);
    EXPECT_EQ(window.privatePart()->actions[0].action, nullptr);
    // The second press reaches the remaining action, and the null slot is removed along the way,
    // which brings the size down to 1.
    EXPECT_TRUE(window.privatePart()->triggerShortcut(press(KeyEvent::Key_A + 3, "d", S::Command)));
    EXPECT_EQ(fired, 1);
    EXPECT_EQ(window.privatePart()->actions.size(), 1u);
}

// A changed shortcut reaches the dispatch.
TEST_F(ActionsTest, ANewShortcutIsHeardAtOnce)
{
    using S = VazShortcut;
    VazWindow window(0);
    VazAction* action = window.newAction(KString("a"), S(S::Command, KChar('a')));
    auto global = std::make_unique<VazAction>(KString("g"), S(S::Command, KChar('g')));
    VazWindow::addGlobalAction(global.get());
    int fired = 0;
    action->triggered.connect([&fired](VazAction*) { ++fired; });
    // One adds 1 and the other 10, so the sum of 11 proves that each ran once; the same action
    // running twice would give 2 or 20.
    global->triggered.connect([&fired](VazAction*) { fired += 10; });
    action->setShortcut(S(S::Option, KChar('b')));
    global->setShortcut(S(S::Option, KChar('h')));
    // The old shortcuts are pressed first and must find nothing, which shows that the dispatch
    // does not keep a stale copy of them.
    EXPECT_FALSE(window.privatePart()->triggerShortcut(press(KeyEvent::Key_A, "a", S::Command)));
    EXPECT_FALSE(window.privatePart()->triggerShortcut(press(KeyEvent::Key_A + 6, "g", S::Command)));
    EXPECT_TRUE(window.privatePart()->triggerShortcut(press(KeyEvent::Key_A + 1, "b", S::Option)));
    EXPECT_TRUE(window.privatePart()->triggerShortcut(press(KeyEvent::Key_A + 7, "h", S::Option)));
    EXPECT_EQ(fired, 11);
}

TEST_F(ActionsTest, StateChangesSyncTheMenusRows)
{
    VazMenu first, second;
    auto action = std::make_unique<VazAction>(KString("Find"));
    first.addAction(action.get());
    second.addAction(action.get());
    // menu() has an answer only while the action is in a single menu; it names the first one again
    // further down, after the second has let go of the action.
    EXPECT_EQ(action->menu(), nullptr); // in two menus
    // The checks compare with this starting value, since adding the action to the menus may
    // already have counted.
    const uint64_t before = action->privatePart()->syncCount;
    action->setEnabled(true); // unchanged: nothing
    EXPECT_EQ(action->privatePart()->syncCount, before);
    action->setChecked(false); // unchanged still syncs
    EXPECT_EQ(action->privatePart()->syncCount, before + 1);
    action->setTitle(KString("Find Next"));
    EXPECT_EQ(utf8(first.rows()[0].title), "Find Next");
    EXPECT_EQ(utf8(second.rows()[0].title), "Find Next");
    action->setEnabled(false);
    EXPECT_FALSE(first.rows()[0].enabled);
    // An enabled change made during validation leaves the rows to the answer.
    action->privatePart()->validationDepth = 1;
    // The row was disabled just above and stays so, although the action is now enabled: while
    // validationDepth is not 0 the change is not passed on to the rows.
    action->setEnabled(true);
    EXPECT_FALSE(first.rows()[0].enabled);
    action->privatePart()->validationDepth = 0;
    second.removeAction(action.get());
    EXPECT_EQ(action->menu(), &first);
    // Destroying the action takes its row out of the first menu; the second menu's row already
    // went with removeAction.
    action.reset();
    EXPECT_TRUE(first.rows().empty());
    EXPECT_TRUE(second.rows().empty());
}

TEST_F(ActionsTest, RowsKeepTheirOrderAndOwnedActionsGoWithTheirMenu)
{
    VazMenu menu;
    menu.addAction(KString("One"));
    menu.addSeparator();
    // A submenu takes a row of its own between the others, so the four calls give action,
    // separator, submenu and action in that order.
    VazMenu* sub = menu.addMenu(KString("Sub"));
    VazAction* after = menu.addAction(KString("After"));
    // An assertion rather than an expectation, because the lines below index up to row 3.
    ASSERT_EQ(menu.rows().size(), 4u);
    EXPECT_TRUE(menu.rows()[1].separator);
    EXPECT_EQ(menu.rows()[2].submenu, sub);
    EXPECT_EQ(menu.rows()[3].action, after);
    // menu() tells where the action is shown and parent() who owns it. They agree here because the
    // menu made the action itself from a title.
    EXPECT_EQ(after->menu(), &menu);
    EXPECT_EQ(after->parent(), &menu);
}

// A submenu's title, enabled and hidden states are its row's; deleting it
// takes the row along. clear deletes what the menu owns, drops the rest and
// starts the rows again at the top.
TEST_F(ActionsTest, SubmenuStateAndClear)
{
    VazMenu menu;
    menu.addAction(KString("One"));
    VazMenu* sub = menu.addMenu(KString("Sub"));
    EXPECT_EQ(sub->parentMenu(), &menu);
    sub->setTitle(KString("More"));
    sub->setEnabled(false);
    EXPECT_EQ(utf8(menu.rows()[1].title), "More");
    EXPECT_FALSE(menu.rows()[1].enabled);
    sub->setEnabled(true);
    // Hidden and enabled are separate flags, so hiding the submenu leaves its row enabled.
    sub->setHidden(true);
    EXPECT_TRUE(menu.rows()[1].enabled);
    EXPECT_TRUE(menu.rows()[1].hidden);
    // Without a parent the values are only kept.
    VazMenu alone;
    alone.setEnabled(false);
    alone.setHidden(true);
    EXPECT_FALSE(alone.isEnabled());
    EXPECT_TRUE(alone.isHidden());
    // The submenu is deleted from outside while its parent still lists it, so the parent has to
    // forget both the row and the child; only the row of "One" remains.
    delete sub;
    ASSERT_EQ(menu.rows().size(), 1u);

    // Owned by the test, not by the menu: clear has to take its row away and unlink it without
    // deleting it, which the empty list of menus on the action shows afterwards.
    auto foreign = std::make_unique<VazAction>(KString("Foreign"));
    menu.addSeparator();
    menu.addAction(foreign.get());
    VazMenu* inner = menu.addMenu(KString("Inner"));
    // Gives the submenu an action of its own, so that clear also has to deal with a menu that is
    // not empty.
    inner->addAction(KString("Deep"));
    int hides = 0;
    menu.aboutToHide.connect([&hides](VazMenu*) { ++hides; });
    menu.clear();
    EXPECT_TRUE(menu.rows().empty());
    EXPECT_TRUE(menu.children().empty());
    EXPECT_TRUE(foreign->privatePart()->menus.empty());
    // The menu was not open, so clearing it must not announce that it is about to hide.
    EXPECT_EQ(hides, 0);
    VazAction* first = menu.addAction(KString("First"));
    ASSERT_EQ(menu.rows().size(), 1u);
    EXPECT_EQ(menu.rows()[0].action, first);
}

TEST_F(ActionsTest, KeyFiltersRunInOrderUntilOneTakesTheEvent)
{
    struct Filter : VazWindow::KeyEventFilter {
        std::vector<std::string>* log;
        std::string name;
        bool takes;
        // The name is logged before the answer is given, so the log shows who was asked and not
        // just who took the event.
        bool filter(VazWindow*, const KeyEvent&) override
        {
            log->push_back(name);
            return takes;
        }
    };
    std::vector<std::string> log;
    Filter a, b, c;
    a.log = b.log = c.log = &log;
    // The first filter passes the event on, while the second and third would both take it, so the
    // log can tell whether the walk stops at the first taker.
    a.name = "a", b.name = "b", c.name = "c";
    a.takes = false, b.takes = true, c.takes = true;
    VazWindow::addKeyEventFilter(&a);
    VazWindow::addKeyEventFilter(&b);
    VazWindow::addKeyEventFilter(&c);
    // A null filter must do no harm to the walks that follow.
    VazWindow::addKeyEventFilter(nullptr);
    VazWindow window(0);
    // Without a window no filter is asked: the log checked below has no entry from this call.
    EXPECT_FALSE(VazWindow::filterKeyEvent(nullptr, KeyEvent()));
    EXPECT_TRUE(VazWindow::filterKeyEvent(&window, KeyEvent()));
    EXPECT_EQ(log, (std::vector<std::string>{"a", "b"}));
    // The filters are local objects registered by pointer in a static list, so they have to be
    // taken out before the test returns. The order differs from that of adding on purpose of the
    // check, and the last call would answer true if b or c were still listed.
    VazWindow::removeKeyEventFilter(&b);
    VazWindow::removeKeyEventFilter(&a);
    VazWindow::removeKeyEventFilter(&c);
    EXPECT_FALSE(VazWindow::filterKeyEvent(&window, KeyEvent()));
}

} // namespace
