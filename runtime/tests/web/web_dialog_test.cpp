// "WebDialog": its members as records of the meta-object, and what they do
// over the test backend (windows, navigations, the user's close, a dialog
// whose context goes while its window is open).
#include "runtime/web/web_dialog.h"

#include "runtime/registry/builtin_component_types.h"
#include "support/fake_web_dialog_backend.h"
#include "vm/handles/handle_ops.h"
#include "vm/interpreter/custom_program.h"
#include "vm/interpreter/js_context.h"
#include "vm/interpreter/runtime.h"
#include "vm/object/context.h"
#include "vm/object/gc.h"
#include "vm/object/meta_object.h"
#include "vm/object/type_registry.h"

#include <gtest/gtest.h>

#include <new>
#include <string>
#include <vector>

using PropertyData = MetaObject::PropertyData;
using MethodData = MetaObject::MethodData;

namespace {

// Own members in table order.
enum Own {
    // The values are offsets from the meta-object's indexBase and have to follow the order in
    // which the members are registered.
    Active,
    Dismissed,
    Scheme,
    Requested,
    NavigateTo,
    Close,
    StaticNavigateTo,
    OwnCount
};

const PropertyData* member(int own)
{
    MetaObject* meta = WebDialog::staticMetaObject();
    // A meta-object numbers its inherited members first, so an own member is found at indexBase
    // plus its place in the enum.
    return meta->property(int(meta->indexBase()) + own);
}

const MemberReference* ref(const PropertyData* data)
{
    // HandleOps::dispatch takes the member's record as a MemberReference, so the record is passed
    // on in place and not copied.
    return reinterpret_cast<const MemberReference*>(data);
}

// Counts the notifications of a member. nodeWord identifies it to the member's list of dependents,
// and the hook then runs once for each event raised.
struct Counter : CustomProgram {
    int count = 0;
    void hook(Context*, void*) override { ++count; }
};

class WebDialogTest : public testing::Test {
protected:
    // The runtime has to exist before a context can be created.
    void SetUp() override { Ruda::VM::Runtime::instance(); }
    void TearDown() override
    {
        // Without their roots the dialogs are collected here, while the fixture's backend still
        // exists: members are destroyed after TearDown. A dialog that closes its window as it goes
        // thus still has a backend to talk to.
        m_roots.clear();
        GC::requestCollection();
        GC::collect();
    }

    WebDialog* make()
    {
        // The dialog is constructed in place inside its context's memory by the factory, and is
        // found there again through rootOffset.
        Context* context = Context::createNative(
            nullptr, nullptr, sizeof(WebDialog), 0, 0, [](void* at) -> Object* { return new (at) WebDialog; });
        auto* dialog = reinterpret_cast<WebDialog*>(reinterpret_cast<char*>(context) + context->rootOffset);
        // Nothing else refers to the dialog, so without a root a collection in the middle of a
        // test could take it.
        m_roots.emplace_back(dialog);
        return dialog;
    }

    static void listen(WebDialog* dialog, int own, Counter& counter)
    {
        uint64_t word = counter.nodeWord();
        HandleOps::dispatch(HandleOps::AddDependent, dialog, ref(member(own)), &word);
    }

    // Calls a method member as compiled code does, with the given argument
    // cells.
    static void call(int own, Object* receiver, std::vector<uint64_t> arguments)
    {
        Ruda::VM::JSContext js(Ruda::VM::Runtime::current());
        js.self = receiver;
        js.context = receiver ? receiver->context() : nullptr;
        // A cell holds the address of the argument and not its value, so the KUrl a caller passes
        // must outlive the call. No arguments are given as a null pointer with a count of 0.
        js.arguments = arguments.empty() ? nullptr : arguments.data();
        js.argumentCount = uint32_t(arguments.size());
        HandleOps::dispatch(HandleOps::Call, receiver, ref(member(own)), &js);
    }

    FakeWebDialogBackend backend;

private:
    std::vector<GC::Root<WebDialog>> m_roots;
};

TEST_F(WebDialogTest, MetaObjectMembersInOrder)
{
    MetaObject* meta = WebDialog::staticMetaObject();
    EXPECT_EQ(meta->name().toStdString(), "WebDialog");
    EXPECT_EQ(meta->parent(), Object::staticMetaObject());
    // The parent's count is the first own index. It is asked for and not written down, so members
    // added to Object do not break the test.
    const int base = Object::staticMetaObject()->propertyCount();
    EXPECT_EQ(int(meta->indexBase()), base);
    EXPECT_TRUE(BuiltinComponentTypes::isBound(52));

    struct Row {
        const char* name;
        uint32_t flags;
        uint64_t type; // cells: the type word; callables: the first parameter's (0: none)
        const char* parameter;
    };
    const Row rows[] = {{"active", 0x1001, 16, nullptr}, {"dismissed", 0x500, 0, nullptr},
        {"applicationUrlScheme", 0x1, 96, nullptr}, {"applicationUrlRequested", 0x500, 416, "request"},
        {"navigateTo", 0x100, 112, "url"}, {"close", 0x100, 0, nullptr}, {"navigateTo", 0x20100, 112, "url"}};
    // The table is indexed by the same numbers as the enum, so a member added to one and not the
    // other stops the build.
    static_assert(std::size(rows) == OwnCount);
    ASSERT_EQ(meta->propertyCount(), base + int(OwnCount));
    for (int i = 0; i < int(OwnCount); ++i) {
        const PropertyData* data = meta->property(base + i);
        SCOPED_TRACE(rows[i].name);
        EXPECT_EQ(data->index, uint32_t(base + i));
        EXPECT_EQ(data->flags, rows[i].flags);
        EXPECT_NE(data->handleOps, 0u);
        // For a cell the type word is the type itself. For a callable it is the address of a
        // MethodData, and following it for a cell would read through a bad pointer.
        if (!(data->flags & PropertyData::Method)) {
            EXPECT_EQ(data->typeWord, rows[i].type);
            continue;
        }
        if (!(data->flags & PropertyData::Event)) {
            // Methods have no storage in the object, which all bits set stands for. Events are
            // left out of the check.
            EXPECT_EQ(data->offset, ~uint64_t(0));
        }
        const auto* signature = reinterpret_cast<const MethodData*>(data->typeWord);
        ASSERT_NE(signature, nullptr);
        EXPECT_EQ(signature->returnType, nullptr);
        ASSERT_EQ(signature->parameterCount, rows[i].parameter ? 1u : 0u);
        if (rows[i].parameter) {
            EXPECT_EQ(signature->parameters()[0].typeWord, rows[i].type);
            EXPECT_EQ(TypeRegistry::decodeNativeType(signature->parameters()[0].name, nullptr).toStdString(),
                rows[i].parameter);
        }
    }
    // "navigateTo" twice: the method among the instance names, the function
    // among the statics, neither an override of the other.
    const PropertyData* method = meta->findProperty(KString::fromLiteral("navigateTo"));
    const PropertyData* function = meta->findStatic(KString::fromLiteral("navigateTo"));
    ASSERT_NE(method, nullptr);
    ASSERT_NE(function, nullptr);
    // Both lookups must find a record, and different ones: the two share a name, so just their
    // indexes tell which was found.
    EXPECT_EQ(method->index, uint32_t(base + NavigateTo));
    EXPECT_EQ(function->index, uint32_t(base + StaticNavigateTo));
    EXPECT_EQ(meta->findStatic(KString::fromLiteral("close")), nullptr);
}

TEST_F(WebDialogTest, WindowsFollowNavigateToCloseAndTheUsersClose)
{
    WebDialog* dialog = make();
    EXPECT_FALSE(dialog->isActive());
    EXPECT_TRUE(dialog->applicationUrlScheme().isEmpty());
    Counter dismissed;
    listen(dialog, Dismissed, dismissed);

    // The method's url; a second navigation closes the first window.
    const KUrl first(KString::fromLiteral("https://example.com/a"));
    // This goes through the member's record, and the next navigation through the C++ method. Both
    // have to lead to the same windows.
    call(NavigateTo, dialog, {reinterpret_cast<uintptr_t>(&first)});
    EXPECT_TRUE(dialog->isActive());
    dialog->navigateTo(KUrl(KString::fromLiteral("https://example.com/b")));
    dialog->close();
    EXPECT_FALSE(dialog->isActive());
    // Windows are numbered from 1 in the order they open. The first one closes before the second
    // opens, so the dialog does not have two at a time.
    EXPECT_EQ(backend.lines,
        (std::vector<std::string>{"web #1 opens", "web #1 loads https://example.com/a", "web #1 closed", "web #2 opens",
            "web #2 loads https://example.com/b", "web #2 closed"}));

    // The user's close: "dismissed" once; late reports of it, or of a
    // window the dialog replaced, reach nothing.
    dialog->navigateTo(KUrl(KString::fromLiteral("https://example.com/c")));
    ASSERT_TRUE(backend.dismiss());
    // The count is 1 after a replaced window, a close() and a user's close, so just the last of
    // the three raises "dismissed".
    EXPECT_EQ(dismissed.count, 1);
    EXPECT_FALSE(dialog->isActive());
    backend.reportDismissed(3);
    backend.reportDismissed(1);
    dialog->navigateTo(KUrl(KString::fromLiteral("https://example.com/d")));
    // Window 3 is reported once more while window 4 is open. If the dialog took the report for its
    // current window, it would become inactive and count a second dismissal.
    backend.reportDismissed(3);
    EXPECT_EQ(dismissed.count, 1);
    EXPECT_TRUE(dialog->isActive());
    EXPECT_EQ(backend.lines.back(), "web #3 dismissal reaches nothing");
}

// Windows get the process's title and size as they open: the defaults
// until set, the new ones for windows opened after; a new size also
// reaches the windows already open.
TEST_F(WebDialogTest, WindowsTakeTheTitleAndSizeSetBeforeTheyOpen)
{
    WebDialog* dialog = make();
    EXPECT_EQ(WebDialog::dialogTitle(), "Simulator - WebDialog");
    dialog->navigateTo(KUrl(KString::fromLiteral("https://example.com/a")));
    WebDialog::setDialogTitle(KString::fromLiteral("Test Application"));
    ASSERT_EQ(backend.windows.size(), 1u);
    // The title was changed after this window opened and before this check, so the old one shows
    // that the window keeps the title it was given.
    EXPECT_EQ(backend.windows[0]->title, "Simulator - WebDialog");
    EXPECT_EQ(backend.windows[0]->width, 600);
    EXPECT_EQ(backend.windows[0]->height, 600);
    WebDialog::setDialogSize(375, 812);
    EXPECT_EQ(backend.lines.back(), "web #1 resized to 375 x 812");
    make()->navigateTo(KUrl(KString::fromLiteral("https://example.com/b")));
    ASSERT_EQ(backend.windows.size(), 2u);
    EXPECT_EQ(backend.windows[1]->title, "Test Application");
    EXPECT_EQ(backend.windows[1]->width, 375);
    EXPECT_EQ(backend.windows[1]->height, 812);
    // Both dialogs have a window open, and the last line is that of the newer one.
    WebDialog::raiseAll();
    EXPECT_EQ(backend.lines.back(), "web #2 raised");
    // Title and size belong to the process and not to the dialog, so they are put back for the
    // tests that follow.
    WebDialog::setDialogTitle(KString::fromLiteral("Simulator - WebDialog"));
    WebDialog::setDialogSize(600, 600);
}

TEST_F(WebDialogTest, AddressesThatOpenNothing)
{
    WebDialog* dialog = make();
    // No argument (the empty url), a text that is no URL, one without a scheme.
    call(NavigateTo, dialog, {});
    const KUrl spaced(KString::fromLiteral("https://no such host/"));
    call(NavigateTo, dialog, {reinterpret_cast<uintptr_t>(&spaced)});
    dialog->navigateTo(KUrl(KString::fromLiteral("page.html")));
    EXPECT_TRUE(backend.windows.empty());
    EXPECT_FALSE(dialog->isActive());
    // A file path opens as a file URL.
    dialog->navigateTo(KUrl(KString::fromLiteral("/tmp/page.html")));
    // The number is 1, so the three refused addresses did not use up a window. A path from the
    // root is enough to build a URL, while the bare "page.html" above is not.
    EXPECT_EQ(backend.lines.back(), "web #1 loads file:///tmp/page.html");
}

TEST_F(WebDialogTest, TheApplicationSchemeRaisesAnEventInsteadOfALoad)
{
    WebDialog* dialog = make();
    Counter requested;
    listen(dialog, Requested, requested);
    // Without a scheme every address loads.
    dialog->navigateTo(KUrl(KString::fromLiteral("app://first")));
    EXPECT_EQ(backend.lines.back(), "web #1 loads app://first");
    EXPECT_EQ(requested.count, 0);

    // The scheme is set while window 1 is open and holds for that window's next navigation, so it
    // is looked up at each load and not fixed when the window opens.
    dialog->setApplicationUrlScheme(KString::fromLiteral("app"));
    ASSERT_TRUE(backend.navigate("https://example.com/"));
    EXPECT_EQ(backend.lines.back(), "web #1 loads https://example.com/");
    // Schemes are compared without regard to case, so "APP" matches "app". The window stays on its
    // page and "applicationUrlRequested" is raised in place of the load.
    ASSERT_TRUE(backend.navigate("APP://done?x=1"));
    EXPECT_EQ(backend.lines.back(), "web #1 does not load APP://done?x=1");
    // The first load of a new window is asked too.
    dialog->navigateTo(KUrl(KString::fromLiteral("app://start")));
    // The window opens although its first address is not loaded.
    EXPECT_EQ(backend.lines.back(), "web #2 does not load app://start");
    EXPECT_EQ(requested.count, 2);
    // An application scheme is a whole scheme, not a prefix of one.
    ASSERT_TRUE(backend.navigate("apps://x"));
    EXPECT_EQ(backend.lines.back(), "web #2 loads apps://x");
    EXPECT_EQ(requested.count, 2);
}

TEST_F(WebDialogTest, ADialogWhoseContextGoesWithItsWindowOpen)
{
    // The context is made by hand and not with make(), whose root would go on pointing to the
    // dialog after its context is destroyed.
    Context* context = Context::createNative(
        nullptr, nullptr, sizeof(WebDialog), 0, 0, [](void* at) -> Object* { return new (at) WebDialog; });
    auto* dialog = reinterpret_cast<WebDialog*>(reinterpret_cast<char*>(context) + context->rootOffset);
    dialog->navigateTo(KUrl(KString::fromLiteral("https://example.com/")));
    ASSERT_EQ(backend.openCount(), 1);
    // The dialog's memory goes with the context, so from here on just the backend may be asked.
    Context::destroyExplicitly(context);
    // The window closed with it; its late reports reach nothing.
    EXPECT_EQ(backend.openCount(), 0);
    EXPECT_EQ(backend.lines.back(), "web #1 closed");
    backend.reportDismissed(1);
    EXPECT_EQ(backend.lines.back(), "web #1 dismissal reaches nothing");
}

TEST_F(WebDialogTest, TheTypesNavigateToOpensADialogOfItsOwn)
{
    WebDialog* caller = make();
    const KUrl url(KString::fromLiteral("https://example.com/static"));
    call(StaticNavigateTo, caller, {reinterpret_cast<uintptr_t>(&url)});
    // The receiver is there for the call alone: the function makes another dialog, and the caller
    // stays inactive.
    EXPECT_FALSE(caller->isActive());
    ASSERT_EQ(backend.openCount(), 1);
    // It lives through a collection while its window is open.
    GC::requestCollection();
    GC::collect();
    ASSERT_TRUE(backend.navigate("https://example.com/next"));
    EXPECT_EQ(backend.lines.back(), "web #1 loads https://example.com/next");
    ASSERT_TRUE(backend.dismiss());
    EXPECT_EQ(backend.openCount(), 0);
}

// A plain TEST without the fixture, since the fixture's backend would otherwise be there to open
// windows.
TEST(WebDialogWithoutBackend, OpensNothingAndSaysSoOnce)
{
    Ruda::VM::Runtime::instance();
    ASSERT_EQ(WebDialogBackend::current(), nullptr);
    Context* context = Context::createNative(
        nullptr, nullptr, sizeof(WebDialog), 0, 0, [](void* at) -> Object* { return new (at) WebDialog; });
    auto* dialog = reinterpret_cast<WebDialog*>(reinterpret_cast<char*>(context) + context->rootOffset);
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    dialog->navigateTo(KUrl(KString::fromLiteral("https://example.com/")));
    dialog->navigateTo(KUrl(KString::fromLiteral("https://example.com/")));
    // Both streams are joined, so the test does not depend on which of them the message goes to.
    const std::string out = testing::internal::GetCapturedStdout() + testing::internal::GetCapturedStderr();
    EXPECT_FALSE(dialog->isActive());
    const std::string line = "no web view";
    const size_t at = out.find(line);
    EXPECT_NE(at, std::string::npos) << out;
    // The search goes on one character after the first match, so it finds a second message from
    // the second navigation. If there was no first match, at + 1 wraps to 0, and the check before
    // this one has already failed.
    EXPECT_EQ(out.find(line, at + 1), std::string::npos) << out;
    // No TearDown collects here, so the context is destroyed by hand.
    Context::destroyExplicitly(context);
}

} // namespace
