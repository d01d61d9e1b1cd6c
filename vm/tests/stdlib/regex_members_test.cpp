// The members of Regex, Regex.Match and Regex.Group, reached through the
// registries as compiled code reaches them.

#include "core/regex/regex.h"
#include "core/regex/regex_match.h"
#include "support/value_type_calls.h"
#include "vm/containers/typed_array.h"
#include "vm/interpreter/runtime.h"
#include "vm/stdlib/stdlib_tables.h"

#include <gtest/gtest.h>

#include <vector>

using namespace Ruda::VM;
using namespace TestBytecode;

namespace {

// These ids choose whose members the lookups below search. They also tell the value helpers which
// type a result has, as 6 does for a string and 13 for an array.
constexpr uint32_t RegexType = 20;
constexpr uint32_t MatchType = 21;
constexpr uint32_t GroupType = 22;

template <class T>
uint64_t cellOf(const T& value)
{
    // The cell carries only the address of the value, so the object has to live until the call
    // that reads the cell has returned.
    return reinterpret_cast<uintptr_t>(&value);
}

// Constructors have an empty name, so the owner type and the number of parameters are what tell
// them apart.
int32_t constructor(int parameters)
{
    Runtime::instance();
    const StdlibTable<NativeMember>& table = nativeMemberTable();
    for (uint32_t i = 0; i < table.size(); ++i) {
        const NativeMember& r = table[int32_t(i)];
        int count = 0;
        // Entry 0 is skipped because it is not a parameter. The list ends at an entry whose type
        // word and flags are both zero; an entry with just one of them set still counts.
        for (const NativeSignatureEntry* e = r.signature + 1; e->typeWord || e->flags; ++e)
            ++count;
        if (r.owner == StdlibOwner::TypeMembers && r.staticOwnerType == RegexType && r.name.empty() &&
            count == parameters)
            return int32_t(i);
    }
    ADD_FAILURE() << "no constructor";
    return -1;
}

TEST(RegexMembers, ConstructAndMatch)
{
    const KString pattern("(a)(x)?b");
    const KString flags("i");
    const Regex regex = callStdlibValue<Regex>(constructor(2), RegexType, 0, {cellOf(pattern), cellOf(flags)});
    EXPECT_EQ(regex.flags(), 1);
    const KString text("zAbab");
    EXPECT_EQ(callStdlib(findTypeMember(0, RegexType, "test"), cellOf(regex), {cellOf(text)}), 1u);
    // In "zAbab" the flag "i" lets the pattern match "Ab" at 1 and then "ab" at 3. The first match
    // therefore has start 1 and length 2, and the later count of all matches is 2.
    const RegexMatch first =
        callStdlibValue<RegexMatch>(findTypeMember(0, RegexType, "match"), MatchType, cellOf(regex), {cellOf(text)});
    EXPECT_EQ(loadStdlibProperty(findTypeProperty(MatchType, "start"), cellOf(first)), 1u);
    EXPECT_EQ(loadStdlibProperty(findTypeProperty(MatchType, "length"), cellOf(first)), 2u);
    EXPECT_EQ(loadStdlibValue<KString>(findTypeProperty(MatchType, "string"), 6, cellOf(first)), KString("Ab"));
    EXPECT_EQ(loadStdlibProperty(findTypeProperty(MatchType, "isValid"), cellOf(first)), 1u);

    // Groups: the whole match, then each capture group; one that took no
    // part is a null group.
    const Array<RegexMatch::Group> groups =
        loadStdlibValue<Array<RegexMatch::Group>>(findTypeProperty(MatchType, "groups"), 13, cellOf(first));
    ASSERT_EQ(groups.count(), 3);
    EXPECT_EQ(loadStdlibValue<KString>(findTypeProperty(GroupType, "string"), 6, cellOf(groups.at(1))), KString("A"));
    EXPECT_EQ(loadStdlibProperty(findTypeProperty(GroupType, "start"), cellOf(groups.at(1))), 1u);
    // The optional (x) matched nothing, yet it keeps its place in the array, so group numbers stay
    // aligned with the pattern.
    EXPECT_FALSE(groups.at(2).isValid());
    EXPECT_EQ(loadStdlibValue<KString>(findTypeProperty(GroupType, "string"), 6, cellOf(groups.at(2))), KString());

    // All matches, and a limit.
    const int32_t matches = findTypeMember(0, RegexType, "matches");
    EXPECT_EQ(callStdlibValue<Array<RegexMatch>>(matches, 13, cellOf(regex), {cellOf(text)}).count(), 2);
    // The limit is an Int and travels in the cell itself, unlike the text, which is passed by
    // address.
    EXPECT_EQ(callStdlibValue<Array<RegexMatch>>(matches, 13, cellOf(regex), {cellOf(text), 1}).count(), 1);

    // No match: a null match, whose properties read empty.
    const KString none("zzz");
    const RegexMatch missing =
        callStdlibValue<RegexMatch>(findTypeMember(0, RegexType, "match"), MatchType, cellOf(regex), {cellOf(none)});
    EXPECT_EQ(loadStdlibProperty(findTypeProperty(MatchType, "isValid"), cellOf(missing)), 0u);
    EXPECT_EQ(loadStdlibProperty(findTypeProperty(MatchType, "start"), cellOf(missing)), 0u);
}

TEST(RegexMembers, Errors)
{
    const KString bad("(a");
    // A pattern that does not compile still gives a Regex object; the failure is read from
    // errorDescription afterwards.
    const Regex broken = callStdlibValue<Regex>(constructor(1), RegexType, 0, {cellOf(bad)});
    EXPECT_EQ(loadStdlibValue<KString>(findTypeProperty(RegexType, "errorDescription"), 6, cellOf(broken)),
        KString("Missing )"));
    const KString good("a");
    const KString flags("iq");
    // The accepted 'i' comes first, so the message has to name the flag that was refused and not
    // simply the first one.
    const Regex badFlag = callStdlibValue<Regex>(constructor(2), RegexType, 0, {cellOf(good), cellOf(flags)});
    EXPECT_EQ(loadStdlibValue<KString>(findTypeProperty(RegexType, "errorDescription"), 6, cellOf(badFlag)),
        KString("Invalid regular expression flag 'q'"));
    const KString empty;
    // A Regex with an error answers false even for the empty text.
    EXPECT_EQ(callStdlib(findTypeMember(0, RegexType, "test"), cellOf(broken), {cellOf(empty)}), 0u);
}

} // namespace
