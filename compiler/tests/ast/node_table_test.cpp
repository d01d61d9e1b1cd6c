// The node table and its consumers: kind numbers, class bases, and that the
// Visitor, the dispatch and the dump agree with the table row for row.
#include "compiler/ast/ast.h"
#include "compiler/ast/ast_dump.h"
#include "compiler/ast/visitor.h"
#include "vm/object/memory_pool.h"

#include <gtest/gtest.h>

#include <map>
#include <new>
#include <set>
#include <string>
#include <type_traits>
#include <vector>

using namespace Silver;
using namespace Silver::AST;

namespace {

// One class as the table gives it, with two numbers for its kind: the one written in its Kind row
// and the value of its enumerator. They are kept apart so that the first test can compare them.
struct Row {
    const char* name;
    int number;
    int enumValue;
};

// Pastes the row's tag onto the macro's name, so a row (C, Kind, 5) becomes KIVO_TEST_KIND_Kind(C,
// 5). Tags that matter here expand to text, the others to nothing. A tag added to the table needs
// a line in each of these macro families, or its pasted name stays in the code and does not
// compile.
#define KIVO_TEST_KIND(C, Tag, ...) KIVO_TEST_KIND_##Tag(C, __VA_ARGS__)
#define KIVO_TEST_KIND_Kind(C, number) {#C, number, Node::Kind_##C},
#define KIVO_TEST_KIND_Base(C, ...)
#define KIVO_TEST_KIND_Dump(C, ...)
#define KIVO_TEST_KIND_Shape(C, ...)
#define KIVO_TEST_KIND_Signature(C, ...)
#define KIVO_TEST_KIND_SignatureChild(C, ...)
#define KIVO_TEST_KIND_Arguments(C, ...)
#define KIVO_TEST_KIND_Child(C, ...)
#define KIVO_TEST_KIND_Left(C, ...)
#define KIVO_TEST_KIND_Unvisited(C, ...)
#define KIVO_TEST_KIND_Loc(C, ...)
#define KIVO_TEST_KIND_LocOf(C, ...)
#define KIVO_TEST_KIND_Text(C, ...)
#define KIVO_TEST_KIND_TextOf(C, ...)
#define KIVO_TEST_KIND_Flag(C, ...)
#define KIVO_TEST_KIND_Value(C, ...)
#define KIVO_TEST_KIND_Data(C, ...)
#define KIVO_TEST_KIND_First(C, ...)
#define KIVO_TEST_KIND_Last(C, ...)
#define KIVO_TEST_KIND_OwnLast(C, ...)
#define KIVO_TEST_KIND_ROWS(C) KIVO_AST_##C(KIVO_TEST_KIND, C)

const std::vector<Row>& kindRows()
{
    // Built on the first call and then shared. The rows stand in the table's order, which the
    // alias check in the first test relies on. A class without a Kind row adds nothing.
    static const std::vector<Row> rows = {KIVO_AST_NODES(KIVO_TEST_KIND_ROWS)};
    return rows;
}

#define KIVO_TEST_NAME(C) #C,
// Takes its names from the class list, not from the Kind rows, so it also holds the classes that
// have no kind number.
const std::vector<std::string> classNames = {KIVO_AST_NODES(KIVO_TEST_NAME)};

// ASTDump declares visit(C*) itself, not only through Visitor.
template <class C>
constexpr bool dumpDeclaresVisit = requires
{
    static_cast<bool (ASTDump::*)(C*)>(&ASTDump::visit);
};

// The casts select the overload that takes exactly C*. If either is missing, the requires
// expression is false rather than an error, so the static_assert below can report the class by
// name.
template <class C>
constexpr bool visitorHasVisit = requires
{
    static_cast<bool (Visitor::*)(C*)>(&Visitor::visit);
    static_cast<void (Visitor::*)(C*)>(&Visitor::endVisit);
};

// Compile-time agreement of the consumers with each row: every class derives
// from the base its table row names; every kind has a Visitor visit/endVisit
// pair; ASTDump overrides exactly the classes with a Dump row.
#define KIVO_TEST_CHECK(C, Tag, ...) KIVO_TEST_CHECK_##Tag(C, __VA_ARGS__)
#define KIVO_TEST_CHECK_Kind(C, number) static_assert(visitorHasVisit<C>, #C " has no Visitor::visit");
// is_base_of_v holds at any depth, so the base in the row need not be the direct one.
#define KIVO_TEST_CHECK_Base(C, base) static_assert(std::is_base_of_v<base, C>, #C " does not derive from " #base);
#define KIVO_TEST_CHECK_Dump(C, style) static_assert(dumpDeclaresVisit<C>, "ASTDump misses " #C);
#define KIVO_TEST_CHECK_Shape(C, ...)
#define KIVO_TEST_CHECK_Signature(C, ...) static_assert(std::is_base_of_v<FunctionSignature, C>);
// The row names a method here, not a field. declval to a const object makes the check demand a
// const method, and nothing is run because decltype does not evaluate its operand.
#define KIVO_TEST_CHECK_SignatureChild(C, name)                                                                        \
    static_assert(std::is_same_v<decltype(std::declval<const C&>().name()), FunctionSignature*>);
#define KIVO_TEST_CHECK_Arguments(C, name)                                                                             \
    static_assert(std::is_same_v<decltype(std::declval<const C&>().name()), DeclarationArguments*>);
// decltype(C::name) is the member's declared type and needs no object. The match is exact: a
// pointer to a derived class or to const fails, while a member inherited from a base passes.
#define KIVO_TEST_CHECK_Child(C, type, name) static_assert(std::is_same_v<decltype(C::name), type*>);
#define KIVO_TEST_CHECK_Left(C, type, name) KIVO_TEST_CHECK_Child(C, type, name)
#define KIVO_TEST_CHECK_Unvisited(C, type, name) static_assert(std::is_same_v<decltype(C::name), type*>);
#define KIVO_TEST_CHECK_Loc(C, name) static_assert(std::is_same_v<decltype(C::name), SourceLocation>);
// Loc rows name fields and LocOf rows name methods, hence the call. The method must return by
// value, since a reference type would not be the same type.
#define KIVO_TEST_CHECK_LocOf(C, name)                                                                                 \
    static_assert(std::is_same_v<decltype(std::declval<const C&>().name()), SourceLocation>);
#define KIVO_TEST_CHECK_Text(C, name) static_assert(std::is_same_v<decltype(C::name), KStringRef>);
#define KIVO_TEST_CHECK_TextOf(C, name)                                                                                \
    static_assert(std::is_same_v<decltype(std::declval<const C&>().name()), KStringRef>);
// Only the type is compared; the row's init value is not looked at here or in the two macros
// below.
#define KIVO_TEST_CHECK_Flag(C, type, name, init) static_assert(std::is_same_v<decltype(C::name), type>);
#define KIVO_TEST_CHECK_Value(C, type, name, init) static_assert(std::is_same_v<decltype(C::name), type>);
#define KIVO_TEST_CHECK_Data(C, type, name, init) static_assert(std::is_same_v<decltype(C::name), type>);
#define KIVO_TEST_CHECK_First(C, ...)
#define KIVO_TEST_CHECK_Last(C, ...)
#define KIVO_TEST_CHECK_OwnLast(C, ...)
#define KIVO_TEST_CHECK_ROWS(C) KIVO_AST_##C(KIVO_TEST_CHECK, C)
// Expands at namespace scope to static_asserts that carry their own semicolons, so a mismatch
// stops the build before a test can run.
KIVO_AST_NODES(KIVO_TEST_CHECK_ROWS)

// The classes with a Dump row, and the dump's overrides for classes without
// one, which the static check above cannot see.
#define KIVO_TEST_DUMPED(C, Tag, ...) KIVO_TEST_DUMPED_##Tag(C, __VA_ARGS__)
#define KIVO_TEST_DUMPED_Dump(C, style) table.insert(#C);
#define KIVO_TEST_DUMPED_Kind(C, number)                                                                               \
    if (dumpDeclaresVisit<C>)                                                                                          \
        declared.insert(#C);
#define KIVO_TEST_DUMPED_Base(C, ...)
#define KIVO_TEST_DUMPED_Shape(C, ...)
#define KIVO_TEST_DUMPED_Signature(C, ...)
#define KIVO_TEST_DUMPED_SignatureChild(C, ...)
#define KIVO_TEST_DUMPED_Arguments(C, ...)
#define KIVO_TEST_DUMPED_Child(C, ...)
#define KIVO_TEST_DUMPED_Left(C, ...)
#define KIVO_TEST_DUMPED_Unvisited(C, ...)
#define KIVO_TEST_DUMPED_Loc(C, ...)
#define KIVO_TEST_DUMPED_LocOf(C, ...)
#define KIVO_TEST_DUMPED_Text(C, ...)
#define KIVO_TEST_DUMPED_TextOf(C, ...)
#define KIVO_TEST_DUMPED_Flag(C, ...)
#define KIVO_TEST_DUMPED_Value(C, ...)
#define KIVO_TEST_DUMPED_Data(C, ...)
#define KIVO_TEST_DUMPED_First(C, ...)
#define KIVO_TEST_DUMPED_Last(C, ...)
#define KIVO_TEST_DUMPED_OwnLast(C, ...)
#define KIVO_TEST_DUMPED_ROWS(C) KIVO_AST_##C(KIVO_TEST_DUMPED, C)

// Records which visit overload a dispatch reached, by class name.
#define KIVO_TEST_RECORD(C, Tag, ...) KIVO_TEST_RECORD_##Tag(C, __VA_ARGS__)
#define KIVO_TEST_RECORD_Kind(C, number)                                                                               \
    bool visit(C*) override                                                                                            \
    {                                                                                                                  \
        visited.push_back(#C);                                                                                         \
        return false;                                                                                                  \
    }                                                                                                                  \
    void endVisit(C*) override                                                                                         \
    {                                                                                                                  \
        ended.push_back(#C);                                                                                           \
    }
#define KIVO_TEST_RECORD_Base(C, ...)
#define KIVO_TEST_RECORD_Dump(C, ...)
#define KIVO_TEST_RECORD_Shape(C, ...)
#define KIVO_TEST_RECORD_Signature(C, ...)
#define KIVO_TEST_RECORD_SignatureChild(C, ...)
#define KIVO_TEST_RECORD_Arguments(C, ...)
#define KIVO_TEST_RECORD_Child(C, ...)
#define KIVO_TEST_RECORD_Left(C, ...)
#define KIVO_TEST_RECORD_Unvisited(C, ...)
#define KIVO_TEST_RECORD_Loc(C, ...)
#define KIVO_TEST_RECORD_LocOf(C, ...)
#define KIVO_TEST_RECORD_Text(C, ...)
#define KIVO_TEST_RECORD_TextOf(C, ...)
#define KIVO_TEST_RECORD_Flag(C, ...)
#define KIVO_TEST_RECORD_Value(C, ...)
#define KIVO_TEST_RECORD_Data(C, ...)
#define KIVO_TEST_RECORD_First(C, ...)
#define KIVO_TEST_RECORD_Last(C, ...)
#define KIVO_TEST_RECORD_OwnLast(C, ...)
#define KIVO_TEST_RECORD_ROWS(C) KIVO_AST_##C(KIVO_TEST_RECORD, C)

class Recorder : public Visitor {
public:
    // Names in the order of the calls. The generated visit returns false to keep the walk out of
    // the children, so one accept should leave one name here and one in ended.
    std::vector<std::string> visited;
    std::vector<std::string> ended;
    // Both generated methods are marked override, so a kind whose pair is missing from Visitor
    // fails to compile here too.
    KIVO_AST_NODES(KIVO_TEST_RECORD_ROWS)
};

// Every kind that can be made without arguments, with the name of its class.
// Placement new rather than MemoryPool::make: the parser's own instances of
// make must not be shared with this unoptimised test code.
#define KIVO_TEST_MAKE(C, Tag, ...) KIVO_TEST_MAKE_##Tag(C, __VA_ARGS__)
// Separate bits, so that one mask holds several answers: a class that is both a UiObjectMember and
// a UiMemberBinding has 4 | 8 = 12.
enum Cast : unsigned {
    AsExpression = 1,
    AsStatement = 2,
    AsUiObjectMember = 4,
    AsUiMemberBinding = 8,
    AsBinary = 16
};
// The casts a node of each made class must answer, by class name.
std::map<std::string, unsigned>& madeCasts()
{
    // Shared by both tests that make nodes. Each fills it again with the same values, so their
    // order does not matter. Looking up a name that was not made would add it with 0, meaning no
    // cast answers.
    static std::map<std::string, unsigned> casts;
    return casts;
}
template <class C>
void makeIfPlain(MemoryPool& pool, std::vector<std::pair<std::string, Node*>>& made, const char* name)
{
    // For a class without a default constructor the body is discarded, so C() is not compiled and
    // the class is left out of made. The dispatch test's lower bound on made.size() notices if too
    // many drop out.
    if constexpr (std::is_default_constructible_v<C>) {
        // The node lies in the pool's memory and is not deleted here, so the pool must outlive
        // made. The tests declare the pool first for that reason.
        made.push_back({name, new (pool.allocate(sizeof(C))) C()});
        // The masks come from the C++ types alone, independent of the kind table that the casts
        // read. The binary bit uses is_same_v, so a class derived from BinaryExpression would not
        // get it.
        madeCasts()[name] = (std::is_base_of_v<ExpressionNode, C> ? unsigned(AsExpression) : 0u) |
            (std::is_base_of_v<Statement, C> ? unsigned(AsStatement) : 0u) |
            (std::is_base_of_v<UiObjectMember, C> ? unsigned(AsUiObjectMember) : 0u) |
            (std::is_base_of_v<UiMemberBinding, C> ? unsigned(AsUiMemberBinding) : 0u) |
            (std::is_same_v<BinaryExpression, C> ? unsigned(AsBinary) : 0u);
    }
}
// The expansion uses the names pool and made, so both must be in scope where the table is
// expanded.
#define KIVO_TEST_MAKE_Kind(C, number) makeIfPlain<C>(pool, made, #C);
#define KIVO_TEST_MAKE_Base(C, ...)
#define KIVO_TEST_MAKE_Dump(C, ...)
#define KIVO_TEST_MAKE_Shape(C, ...)
#define KIVO_TEST_MAKE_Signature(C, ...)
#define KIVO_TEST_MAKE_SignatureChild(C, ...)
#define KIVO_TEST_MAKE_Arguments(C, ...)
#define KIVO_TEST_MAKE_Child(C, ...)
#define KIVO_TEST_MAKE_Left(C, ...)
#define KIVO_TEST_MAKE_Unvisited(C, ...)
#define KIVO_TEST_MAKE_Loc(C, ...)
#define KIVO_TEST_MAKE_LocOf(C, ...)
#define KIVO_TEST_MAKE_Text(C, ...)
#define KIVO_TEST_MAKE_TextOf(C, ...)
#define KIVO_TEST_MAKE_Flag(C, ...)
#define KIVO_TEST_MAKE_Value(C, ...)
#define KIVO_TEST_MAKE_Data(C, ...)
#define KIVO_TEST_MAKE_First(C, ...)
#define KIVO_TEST_MAKE_Last(C, ...)
#define KIVO_TEST_MAKE_OwnLast(C, ...)
#define KIVO_TEST_MAKE_ROWS(C) KIVO_AST_##C(KIVO_TEST_MAKE, C)

} // namespace

TEST(NodeTable, KindNumbersAreUniqueApartFromTheArrayAlias)
{
    const std::vector<Row>& rows = kindRows();
    // Three of the 119 classes have no Kind row. A new class with a kind raises both counts, one
    // without raises only the second.
    EXPECT_EQ(rows.size(), 116u);
    EXPECT_EQ(classNames.size(), 119u); // with BooleanLiteral, PropertyName, UiMemberBinding

    std::map<int, std::vector<std::string>> byNumber;
    std::set<std::string> names;
    for (const Row& row : rows) {
        EXPECT_EQ(row.number, row.enumValue) << row.name;
        byNumber[row.number].push_back(row.name);
        EXPECT_TRUE(names.insert(row.name).second) << row.name << " listed twice";
    }
    std::set<int> unused;
    // The map is ordered, so rbegin holds the highest number; this needs at least one row.
    for (int number = 0; number <= byNumber.rbegin()->first; ++number) {
        if (!byNumber.count(number))
            unused.insert(number);
    }
    EXPECT_EQ(byNumber.begin()->first, 0);
    EXPECT_EQ(byNumber.rbegin()->first, 117);
    // The sums agree: 0 to 117 is 118 numbers, less 3 unused leaves 115, and one of them serves
    // two classes, which gives the 116 rows.
    EXPECT_EQ(unused, (std::set<int>{74, 86, 95}));
    for (const auto& [number, classes] : byNumber) {
        // The vectors are compared in order, so ArrayLiteral's row must come before
        // DictionaryLiteral's in the table.
        if (number == Node::Kind_ArrayLiteral)
            EXPECT_EQ(classes, (std::vector<std::string>{"ArrayLiteral", "DictionaryLiteral"}));
        else
            EXPECT_EQ(classes.size(), 1u) << "kind " << number << " is shared by " << classes.front();
    }
}

TEST(NodeTable, DumpOverridesExactlyTheTableRows)
{
    std::set<std::string> table;
    std::set<std::string> declared;
    // The expansion inserts into the two sets above by name: table from the Dump rows, declared
    // from the Kind rows whose class has an override.
    KIVO_AST_NODES(KIVO_TEST_DUMPED_ROWS)
    EXPECT_EQ(table.size(), 15u);
    // Comparing whole sets also finds an override that has no Dump row, as a name in declared
    // alone.
    EXPECT_EQ(declared, table);
}

TEST(NodeTable, DispatchReachesTheVisitOfItsOwnClass)
{
    MemoryPool pool;
    std::vector<std::pair<std::string, Node*>> made;
    KIVO_AST_NODES(KIVO_TEST_MAKE_ROWS)
    EXPECT_GT(made.size(), 80u);
    std::map<std::string, int> numbers;
    for (const Row& row : kindRows())
        numbers[row.name] = row.number;
    for (const auto& [name, node] : made) {
        // A new recorder for each node, so that names from an earlier one cannot add to its lists.
        Recorder recorder;
        node->accept(&recorder);
        EXPECT_EQ(node->kind, numbers[name]) << name;
        // The whole list is compared: a dispatch to another class's overload, a second call or a
        // visited child would each fail.
        EXPECT_EQ(recorder.visited, std::vector<std::string>{name});
        // endVisit is expected even though visit returned false.
        EXPECT_EQ(recorder.ended, std::vector<std::string>{name});
    }
}

// The casts read a table by kind, not the class: each must answer as the
// class's bases say, with the node's own address.
TEST(NodeTable, CastsAnswerAsTheClassOfEachKindDerives)
{
    MemoryPool pool;
    std::vector<std::pair<std::string, Node*>> made;
    KIVO_AST_NODES(KIVO_TEST_MAKE_ROWS)
    for (const auto& [name, node] : made) {
        const unsigned casts = madeCasts()[name];
        // Addresses are compared as void pointers, so a cast that returned a base part at another
        // offset would fail, not just one that returned null.
        const void* self = node;
        // & binds tighter than ?:, so the bit chooses between the node's address and null. A cast
        // that answers for a class it should refuse fails as well.
        EXPECT_EQ(static_cast<const void*>(node->asExpression()), casts & AsExpression ? self : nullptr) << name;
        EXPECT_EQ(static_cast<const void*>(node->asStatement()), casts & AsStatement ? self : nullptr) << name;
        EXPECT_EQ(static_cast<const void*>(node->asUiObjectMember()), casts & AsUiObjectMember ? self : nullptr)
            << name;
        EXPECT_EQ(static_cast<const void*>(node->asUiMemberBinding()), casts & AsUiMemberBinding ? self : nullptr)
            << name;
        EXPECT_EQ(static_cast<const void*>(node->asBinaryExpression()), casts & AsBinary ? self : nullptr) << name;
        // ArrayLiteral and DictionaryLiteral share a kind number, so kind alone cannot tell them
        // apart; the variant does, with 1 for DictionaryLiteral and 0 for the rest.
        EXPECT_EQ(node->kindVariant(), name == "DictionaryLiteral" ? 1 : 0) << name;
    }
}
