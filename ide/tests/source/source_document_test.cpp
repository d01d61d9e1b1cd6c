/*
 * Pins down how a parsed Kivo text behaves as a Document: who hears of its changes and in what
 * order, how its object handles navigate, and how a type name resolves against local declarations.
 * The document cases build a Document from a literal and query it through lightweight Object
 * handles, which may be null. The observer cases share one event list, so the order between
 * observers is part of what they compare. The last cases stand apart from documents: identifier
 * and escape helpers, and data objects whose lifetime hangs on a VM context.
 */
#include "ide/source/kivo_context_data.h"
#include "ide/source/kivo_dom.h"
#include "ide/source/kivo_dom_type_scopes.h"
#include "ide/source/source_names.h"
#include "vm/interpreter/runtime.h"
#include "vm/object/gc.h"
#include "vm/object/object.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

namespace {

using KivoDom::Document;
using KivoDom::Object;

// Appends to a vector owned by the test, so several instances write one interleaved history. The
// events pointer must be set before a notification arrives, since both overrides dereference it
// unchecked.
struct Log : KivoDom::Notifier {
    std::vector<std::string>* events = nullptr;
    std::string name;
    std::function<void()> onFinished;
    void domReset(Document*) override { events->push_back(name + " reset"); }
    void changesFinished(Document*) override
    {
        // Recorded before the callback runs, so the entry is there even when the callback changes
        // who is registered.
        events->push_back(name + " finished");
        if (onFinished)
            onFinished();
    }
};

// With the entries a, b, a, removing the first a leaves b, a; removing the last would leave a, b
// and reverse the expected order.
TEST(SourceDocument, RemovingARegisteredObserverRemovesItsFirstEntry)
{
    std::vector<std::string> events;
    Log a;
    a.events = &events;
    a.name = "a";
    Log b;
    b.events = &events;
    b.name = "b";
    Document document(KString("Item { }\n"));
    document.addNotifier(&a);
    document.addNotifier(&b);
    document.addNotifier(&a);
    document.removeNotifier(&a);
    // Setting the document's own tree again still notifies: each observer hears the reset before
    // the first one hears the finish.
    document.setDom(document.mainDom(), nullptr);
    EXPECT_EQ(events, (std::vector<std::string>{"b reset", "a reset", "b finished", "a finished"}));
}

TEST(SourceDocument, ObserversRemovedDuringAPassAreNotCalledAndNewOnesWait)
{
    std::vector<std::string> events;
    Document document(KString("Item { }\n"));
    auto second = std::make_unique<Log>();
    second->events = &events;
    second->name = "second";
    Log late;
    late.events = &events;
    late.name = "late";
    Log first;
    first.events = &events;
    first.name = "first";
    first.onFinished = [&] {
        // The second observer goes away in the middle of the pass; a new one
        // hears only the next pass.
        document.removeNotifier(second.get());
        // Destroyed only after its entry is removed, while the pass that would have reached it
        // next is still running.
        second.reset();
        document.addNotifier(&late);
        // Runs once: a second run would pass a null observer to removeNotifier and register late
        // again.
        first.onFinished = nullptr;
    };
    document.addNotifier(&first);
    document.addNotifier(second.get());
    {
        // The batch ends at the closing brace and sends changesFinished even though nothing
        // changed; no reset is logged.
        Document::ChangeBatch batch(&document);
    }
    EXPECT_EQ(events, (std::vector<std::string>{"first finished"}));
    events.clear();
    {
        Document::ChangeBatch batch(&document);
    }
    EXPECT_EQ(events, (std::vector<std::string>{"first finished", "late finished"}));
}

TEST(SourceDocument, ATextThatDoesNotParseKeepsItsSource)
{
    Document document(KString("Item { width: ( }\n"));
    EXPECT_EQ(document.source().toStdString(), "Item { width: ( }\n");
    EXPECT_TRUE(document.topLevelObjects().empty());
    EXPECT_TRUE(document.rootObject().isNull());
    // A null root can still be queried: the missing property falls through to the given default,
    // -1.
    EXPECT_EQ(document.rootObject().property(KString("width")).intValue(KString(), -1), -1);
}

TEST(SourceDocument, NavigationAndGroups)
{
    Document document(KString("Item as root {\n    font { size: 3 }\n    Rectangle as a { }\n    behavior on * { }\n"
                              "    for var e in model { Text { } }\n    Text as b { }\n}\nItem as page { }\n"));
    const Object root = document.rootObject();
    const std::vector<Object> children = root.children();
    // The three are the Rectangle, the repeated Text and the Text b; the font group and the
    // behavior block are not counted as children.
    ASSERT_EQ(children.size(), 3u);
    EXPECT_EQ(children[0].id().toStdString(), "a");
    EXPECT_TRUE(children[1].isRepeated());
    EXPECT_EQ(children[2].previousSibling(), children[1]);
    EXPECT_TRUE(children[1].parent() == root);
    EXPECT_EQ(root.nextSibling().id().toStdString(), "page");
    EXPECT_EQ(root.groupNames(), (std::vector<KString>{KString("font")}));
    EXPECT_EQ(root.group(KString("font")).property(KString("size")).intValue(KString(), 0), 3);
    // Two handles of a group not written yet compare equal.
    EXPECT_TRUE(root.group(KString("border")) == root.group(KString("border")));
    EXPECT_TRUE(root.isDescendentOfMe(children[0], true));
    // The flag decides whether an object counts as its own descendant: false admits root itself,
    // true demands a real one.
    EXPECT_TRUE(root.isDescendentOfMe(root, false));
    EXPECT_FALSE(root.isDescendentOfMe(root, true));
    EXPECT_EQ(document.topLevelObjectById(KString("page")).typeName().toStdString(), "Item");
}

TEST(SourceDocument, TypeScopesFindLocalComponents)
{
    Document document(
        KString("Item {\n    element Card { Item { } }\n    Card { }\n    Card.Inner { }\n"
                "    for var e in model { element Row { } }\n    Row { }\n"
                "    enum Size { case Small }\n    enum Size { case Big }\n    Size { }\n    Button { }\n}\n"));
    const std::vector<Object> children = document.rootObject().children();
    auto find = [&](const char* type) {
        for (const Object& child : children) {
            if (child.typeName() == KString(type))
                return child;
        }
        return Object();
    };
    const Object::TypeInfo card = find("Card").typeInfo();
    EXPECT_FALSE(card.unresolvable);
    ASSERT_FALSE(card.definition().isNull());
    EXPECT_EQ(card.definition().id().toStdString(), "Card");
    // Card is found locally but declares no Inner, so the dotted name is known to fail.
    EXPECT_TRUE(find("Card.Inner").typeInfo().unresolvable);
    // Row is declared inside the loop's body, yet the Row object after the loop finds it.
    EXPECT_EQ(find("Row").typeInfo().definition().id().toStdString(), "Row");
    // The name does exist locally, but as an enum, which cannot serve as an object's type.
    EXPECT_TRUE(find("Size").typeInfo().unresolvable);
    const Object::TypeInfo button = find("Button").typeInfo();
    EXPECT_EQ(button.typeName.toStdString(), "Button");
    // A name without a local declaration is not an error here: it keeps its typeName and has a
    // null definition, unlike Card.Inner, which is marked unresolvable.
    EXPECT_FALSE(button.unresolvable);
    EXPECT_TRUE(button.definition().isNull());
    // The first of two enums of one name is the one found.
    KivoDomTypeScopes* scopes = document.typeScopes();
    const KivoDomTypeScopes::Hit hit =
        KivoDomTypeScopes::lookup(scopes->enclosingScope(find("Size").node()), KString("Size"));
    ASSERT_TRUE(hit.enumeration);
    EXPECT_TRUE(hit.enumeration->clauses && hit.enumeration->clauses->name.equalsLiteral("Small"));
}

TEST(SourceNames, IdentifiersAndEscapes)
{
    // Leading characters that cannot start the result are dropped, so "3 apples" gives "apples"
    // and "123" nothing; a keyword gets a "my" prefix, and later words are joined with a capital.
    const std::pair<const char*, const char*> ids[] = {
        {"", ""},
        {"label", "label"},
        {"Big Red button", "bigRedButton"},
        {"3 apples", "apples"},
        {"import", "myImport"},
        {"ä-b_c", "b_c"},
        {"123", ""},
    };
    for (const auto& [in, out] : ids)
        EXPECT_EQ(makeIdentifier(KString::fromUtf8(std::string(in))).toStdString(), out) << in;
    // A lone surrogate is escaped as one four-digit unit, while a whole code point goes in braces
    // without padding, as zero shows.
    EXPECT_EQ(escapeCodeUnit(0xD83D).toStdString(), "\\uD83D");
    EXPECT_EQ(escapeCodePoint(0x1F600).toStdString(), "\\u{1F600}");
    EXPECT_EQ(escapeCodePoint(0).toStdString(), "\\u{0}");
    const int32_t tag = newTextTag();
    EXPECT_NE(tag, 0);
    EXPECT_EQ(newTextTag(), tag + 1);
}

// The leading :: is needed because the using declaration above makes plain Object mean
// KivoDom::Object.
struct Host : ::Object {
    alignas(8) unsigned char cells[32] = {};
};

// Counts destructions in an int that must outlive the object.
struct Counted : KivoContextData::DataCommon {
    explicit Counted(int* deleted) : deleted(deleted) { }
    ~Counted() override { ++*deleted; }
    int* deleted;
};
struct Other : KivoContextData::DataCommon { };

TEST(SourceContextData, ObjectsLiveAsLongAsTheirContext)
{
    Ruda::VM::Runtime::instance();
    Context* context = Context::createNative(
        nullptr, nullptr, sizeof(Host), 64, 0, [](void* at) -> ::Object* { return new (at) Host; });
    EXPECT_EQ(KivoContextData::data(context, typeid(Counted)), nullptr);
    // Compared relative to this value, so contexts that already hold data do not matter.
    const size_t before = KivoContextData::contextCount();
    int deleted = 0;
    auto* first = new Counted(&deleted);
    KivoContextData::setData(context, typeid(Counted), first);
    // A second object under the same type key does not replace the first, but ownership passes all
    // the same: both are deleted by the end, hence the count of 2.
    KivoContextData::setData(context, typeid(Counted), new Counted(&deleted));
    KivoContextData::setData(context, typeid(Other), new Other);
    EXPECT_EQ(KivoContextData::data<Counted>(context), first);
    EXPECT_NE(KivoContextData::data<Other>(context), nullptr);
    // Three calls on one context add one to the count, because it counts contexts and not objects.
    EXPECT_EQ(KivoContextData::contextCount(), before + 1);
    Context::destroyExplicitly(context);
    // Checked before the collection below: the data goes with the explicit destruction and does
    // not wait for the collector.
    EXPECT_EQ(deleted, 2);
    EXPECT_EQ(KivoContextData::contextCount(), before);
    GC::requestCollection();
    GC::collect();
}

} // namespace
