// The function scan: environments, variables and their scopes, captures,
// "%task", nested formals, the naming diagnostics, and long chains.

#include "codegen/codegen_core_fixture.h"
#include "compiler/tests/support/small_stack.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <pthread.h>

using namespace CodegenCoreTest;

namespace {

Environment* environmentOf(Script& script, const char* function)
{
    for (int n = 0;; ++n) {
        auto* f = findNode<AST::FunctionExpression>(script.root, AST::Node::Kind_FunctionExpression, n);
        if (!f)
            return nullptr;
        if (f->name == function)
            return script.unit.environments.at(f);
    }
}

Variable* localNamed(Environment* e, const char* name)
{
    const KString text = KString::fromLiteral(name);
    for (Variable* v : e->locals) {
        if (v->name && *v->name == text)
            return v;
    }
    return nullptr;
}

TEST(FunctionScan, Diagnostics)
{
    struct Row {
        const char* text;
        std::vector<std::string> messages;
        int offset; // of the last message
    };
    const std::vector<Row> rows = {
        {"function f() { var x = 1; if (1) { var x = 2; } }", {"Redefinition of 'x'"}, 39},
        {"function f() { if (1) { var x = 1; } if (1) { var x = 2; } }", {}, 0},
        {"function f() { var x = 1; function x() {} }", {"Redefinition of 'x'"}, 35},
        {"function F() {}", {"Function name must start with a lowercase letter"}, 9},
        {"function f(Int A) {}", {"Argument name must start with a lowercase letter"}, 15},
        {"function f(optional Int a, Int b) {}", {"Ordinal arguments must appear before optionals"}, 27},
        {"var X = 1;", {"Variable name must start with a lowercase letter"}, 4},
        {"Nope x;", {"Unknown type name 'Nope'"}, 0},
        {"if var y = 1 { var y = 2; }", {"Redefinition of 'y'"}, 19},
        {"for (var i = 0; i < 1; ) {} for (var i = 0; i < 1; ) {}", {}, 0},
    };
    for (const Row& row : rows) {
        Script script(row.text);
        ASSERT_TRUE(script.parsed) << row.text;
        script.scan();
        EXPECT_EQ(script.errors(), row.messages) << row.text;
        if (row.messages.empty())
            continue;
        EXPECT_EQ(script.unit.errors.back().offset(), row.offset) << row.text;
        EXPECT_EQ(script.unit.errors.back().severity(), 0) << row.text;
        // The body with the diagnostic is marked, so it gives no function.
        EXPECT_TRUE(script.unit.environments.at(script.root)->flags & Environment::HadDiagnostic) << row.text;
    }
    // A declared type that does not resolve leaves the variable typed Error.
    Script unknown("Nope x;");
    unknown.scan();
    EXPECT_EQ(unknown.unit.environments.at(unknown.root)->locals[0]->type.kind, TypeKind::Error);
}

TEST(FunctionScan, CapturesFlagsAndTask)
{
    Script script("var a = 1; var b = 2; b;"
                  "async function f(Int p) { await a; return a; function g() { return p; } }");
    ASSERT_TRUE(script.parsed);
    script.scan();
    EXPECT_TRUE(script.errors().empty());
    Environment* top = script.unit.environments.at(script.root);
    Environment* f = environmentOf(script, "f");
    Environment* g = environmentOf(script, "g");
    ASSERT_TRUE(f && g);
    EXPECT_EQ(f->parent, top);
    EXPECT_EQ(g->parent, f);
    EXPECT_TRUE(localNamed(top, "a")->flags & Variable::Captured);
    EXPECT_FALSE(localNamed(top, "b")->flags & Variable::Captured);
    ASSERT_EQ(f->formals.size(), 1u);
    EXPECT_TRUE(f->formals[0]->flags & Variable::Captured);
    EXPECT_EQ(f->formals[0]->storage, 3);
    EXPECT_TRUE(f->flags & Environment::Awaits);
    EXPECT_TRUE(f->flags & Environment::ReturnsValue);
    EXPECT_TRUE(f->flags & Environment::HasNestedFunctions);
    EXPECT_TRUE(f->flags & Environment::NoComponentContext);
    EXPECT_TRUE(top->flags & Environment::HasNestedFunctions);
    // The task variable exists though the body never names it.
    EXPECT_TRUE(localNamed(f, "%task"));
    EXPECT_FALSE(localNamed(g, "%task"));
    // The named functions are locals of their enclosing environment, listed
    // among its nested functions.
    ASSERT_EQ(f->nestedFunctions.size(), 1u);
    EXPECT_TRUE(localNamed(f, "g"));
    EXPECT_TRUE(localNamed(top, "f"));
}

TEST(FunctionScan, PlaceholderNamesAreWarnings)
{
    Script script("function \u00abf\u00bb() {} var \u00abx\u00bb = 1;");
    ASSERT_TRUE(script.parsed);
    script.scan();
    ASSERT_EQ(script.errors(), (std::vector<std::string>{"Function name required", "Variable name required"}));
    for (const Helium::Error& e : script.unit.errors)
        EXPECT_EQ(e.severity(), 1);
    // The function is still listed and gets a local, without a name.
    Environment* top = script.unit.environments.at(script.root);
    ASSERT_EQ(top->nestedFunctions.size(), 1u);
    ASSERT_EQ(top->locals.size(), 2u);
    EXPECT_EQ(top->locals[0]->name, nullptr);
    EXPECT_EQ(top->locals[1]->name, nullptr);
}

TEST(FunctionScan, NestedFormalsMarkTheFirstUnmarkedOfAName)
{
    Script script("a;");
    Environment* e = Environment::create(&script.pool, nullptr);
    const KString* a = script.pool.make<KString>(KString::fromLiteral("a"));
    e->declareFormal(nullptr, a, 0, 10, false, Typed());
    e->declareFormal(nullptr, a, 0, 10, false, Typed());
    Ruda::ScanFunctionsNestedFormals once(e);
    script.root->accept(&once);
    EXPECT_TRUE(e->formals[0]->flags & Variable::Captured);
    EXPECT_FALSE(e->formals[1]->flags & Variable::Captured);
    script.root->accept(&once);
    EXPECT_TRUE(e->formals[1]->flags & Variable::Captured);
}

TEST(FunctionScan, FormalsUsedInANestedObjectAreCaptured)
{
    Script script("var f = function(Int a, Int b) { x(new Item { width: a }) }");
    ASSERT_TRUE(script.parsed);
    script.scan();
    auto* function = findNode<AST::FunctionExpression>(script.root, AST::Node::Kind_FunctionExpression);
    ASSERT_TRUE(function);
    Environment* e = script.unit.environments.at(function);
    ASSERT_EQ(e->formals.size(), 2u);
    EXPECT_TRUE(e->formals[0]->flags & Variable::Captured);
    EXPECT_FALSE(e->formals[1]->flags & Variable::Captured);
}

TEST(FunctionScan, EveryNestedFunctionOfABodyWithManyKeepsItsOwnEnvironment)
{
    // Past a handful of functions the scan's map looks them up through an
    // index: the ones listed before it must stay found.
    std::string text;
    for (int i = 0; i < 20; ++i)
        text += "function f" + std::to_string(i) + "(Int a" + std::to_string(i) + ") { }\n";
    Script script(text.c_str());
    ASSERT_TRUE(script.parsed);
    script.scan();
    std::vector<Environment*> seen;
    for (int i = 0; i < 20; ++i) {
        const std::string name = "f" + std::to_string(i);
        Environment* e = environmentOf(script, name.c_str());
        ASSERT_TRUE(e) << name;
        ASSERT_EQ(e->formals.size(), 1u) << name;
        EXPECT_EQ(*e->formals[0]->name, KString::fromUtf8("a" + std::to_string(i))) << name;
        seen.push_back(e);
    }
    std::sort(seen.begin(), seen.end());
    EXPECT_EQ(std::unique(seen.begin(), seen.end()), seen.end());
    EXPECT_EQ(script.unit.environments.at(nullptr), nullptr);
}

std::string repeat(const std::string& text, int count)
{
    std::string out;
    out.reserve(text.size() * size_t(count));
    for (int i = 0; i < count; ++i)
        out += text;
    return out;
}

TEST(FunctionScan, LongChainsTakeNoStackPerElement)
{
    constexpr int Long = 10000;
    // Each chain names c only at its far end: c is captured only when the
    // scan got there.
    const std::vector<std::pair<const char*, std::string>> rows = {
        {"sum", repeat("a + ", Long) + "c;"},
        {"dotted names", "c" + repeat(".b", Long) + ";"},
        {"else-if ladder", "if (a) {}"},
    };
    for (const auto& [name, body] : rows) {
        Script script("var a = 1; var c = 1; function f() { " + body + " }");
        ASSERT_TRUE(script.parsed) << name;
        if (std::string(name) == "else-if ladder") {
            // Longer than the parser nests: built by hand.
            auto* first = findNode<AST::IfStatement>(script.root, AST::Node::Kind_IfStatement);
            ASSERT_TRUE(first);
            static const KString a = KString::fromLiteral("a");
            static const KString c = KString::fromLiteral("c");
            AST::IfStatement* arm = first;
            for (int i = 0; i < Long; ++i) {
                const KString& condition = i == Long - 1 ? c : a;
                auto* next = script.pool.make<AST::IfStatement>(
                    script.pool.make<AST::IdentifierExpression>(KStringRef(condition)), script.pool.make<AST::Block>());
                arm->ko = next;
                arm = next;
            }
        }
        KivoTest::onSmallStack([&] { script.scan(); });
        EXPECT_TRUE(script.errors().empty()) << name;
        Environment* top = script.unit.environments.at(script.root);
        EXPECT_TRUE(localNamed(top, "c")->flags & Variable::Captured) << name;
    }
}

} // namespace

namespace {

// Services that write down what a scan tells them, each report with the
// offset of its node.
class ReportLog final : public Ruda::ComponentServices {
public:
    bool resolveTypeReference(const AST::UiQualifiedId*, bool, Typed&) override { return false; }
    void noteTypeUse(const AST::Node* node, KStringRef name) override { add("type", node, name.toString()); }
    void noteNameUse(const AST::Node* node, KStringRef name) override { add("name", node, name.toString()); }
    void noteDeviceStateUse(const AST::Node* node) override { add("device", node, KString()); }
    void setObjectEnvironment(const AST::UiObjectDefinition*, Environment*) override { }
    void noteNewObject(const AST::NewObjectExpression* expression) override { add("new", expression, KString()); }
    void reserveForEachFormal(
        const AST::ForEachObjectExpression* expression, const FormalReservation& reservation) override
    {
        add("each " + std::to_string(reservation.sourceStart) + "+" + std::to_string(reservation.sourceLength),
            expression, reservation.name);
    }
    const MetaObject* commonBase(const MetaObject*, const MetaObject*) override { return nullptr; }

    std::vector<std::string> reports;

private:
    void add(const std::string& what, const AST::Node* node, const KString& name)
    {
        reports.push_back(
            what + " " + name.toStdString() + " @" + std::to_string(node ? int(node->firstLocation().offset) : -1));
    }
};

} // namespace

TEST(FunctionScan, RecordedScansReplayWhatAReportsOnlyScanReports)
{
    // Bodies with every kind of report: plain and captured names, formals
    // from outside, typed locals (a reports-only scan resolves no type), a
    // dotted type name (a text the scan makes for its report), nested and
    // plain functions, `new` and the device test.
    struct Row {
        const char* text;
        std::vector<const char*> formals;
    };
    const std::vector<Row> rows = {
        {"a + b * a", {}},
        {"n + m; Card.Kind; Card.Kind.big; Card.size; var k = Card; k", {"n"}},
        {"Nope x = 1; Int y = x; function g(Int p) { return p + y + z; } g(w)", {}},
        {"function f(Int p) { var q = p; return q + r; }", {}},
        {"var i = new Item { y: other }; i", {}},
        {"@device(iPad) ? u : v", {}},
    };
    for (const bool inPool : {false, true}) {
        SCOPED_TRACE(inPool ? "in a pool" : "in lists");
        std::vector<std::unique_ptr<Script>> scripts;
        std::vector<std::vector<Ruda::ScanFunctions::OutsideFormal>> formals(rows.size());
        std::vector<std::vector<std::string>> live(rows.size());
        Ruda::RecordedScans recorded;
        MemoryPool scratch;
        for (size_t i = 0; i < rows.size(); ++i) {
            scripts.push_back(std::make_unique<Script>(rows[i].text));
            Script& script = *scripts.back();
            ASSERT_TRUE(script.parsed) << rows[i].text;
            for (const char* name : rows[i].formals) {
                const KString* text = script.pool.make<KString>(KString::fromLiteral(name));
                formals[i].push_back({KStringRef(text, 0, text->length()), nullptr});
            }
            ReportLog log;
            script.unit.reportsOnly = true;
            script.unit.services = &log;
            Ruda::ScanFunctions::scanFunction(0, script.root, formals[i], script.unit);
            live[i] = log.reports;
            EXPECT_FALSE(live[i].empty()) << rows[i].text;
            std::vector<const AST::UiObjectDefinition*> nested;
            recorded.record(script.root, formals[i], scratch, script.unit.sourcePath, nested);
            // The object of `new` is met, and left to the walk of the syntax.
            EXPECT_EQ(nested.size(), std::string(rows[i].text).find("new Item") != std::string::npos ? 1u : 0u)
                << rows[i].text;
        }
        // Finished in their lists, or copied into a pool of their own that the
        // lists then leave.
        MemoryPool held;
        recorded.finish(inPool ? &held : nullptr);
        // Replayed in another order than recorded, each body tells its own.
        for (size_t i = rows.size(); i-- > 0;) {
            ReportLog log;
            EXPECT_TRUE(recorded.replay(scripts[i]->root, log)) << rows[i].text;
            EXPECT_EQ(log.reports, live[i]) << rows[i].text;
        }
        // A body not recorded is not replayed.
        Script other("a + b");
        ReportLog none;
        EXPECT_FALSE(recorded.replay(other.root, none));
        EXPECT_TRUE(none.reports.empty());
    }
}
