#include "compiler/parser/script_tokenizer.h"
#include "vm/models/json_model_schema.h"

#include <gtest/gtest.h>

using namespace JsonSchema;

namespace {

class JsonModelSchema : public ::testing::Test {
protected:
    void SetUp() override { Silver::registerScriptTokenizer(); }
};

Tree treeOf(const char* text)
{
    return buildNodes(parseSchema(KString(text)));
}

} // namespace

TEST_F(JsonModelSchema, ReaderTable)
{
    struct Case {
        const char* text;
        std::vector<SchemaEntry> entries;
        int position;
    };
    const Case cases[] = {
        {"", {}, 0},
        {"v1:", {}, 3},
        {"v1", {}, -1}, // no ":": nothing, the position untouched
        {"v1:O", {{5, 0, "", "", ""}}, 4},
        // Entries without a root get an object root in front.
        {"v1:sname", {{5, 0, "", "", ""}, {4, 0, "name", "", ""}}, 8},
        // A root written "o" or "a" is a plain object.
        {"v1:a,sx", {{5, 0, "", "", ""}, {4, 0, "x", "", ""}}, 7},
        {"v1:o->Root", {{5, 0, "", "", "Root"}}, 10},
        // Names after the last "|", type names after the last "->"; letters
        // outside the table are skipped, empty parts dropped.
        {"v1:A,,X[0],D[0].a|first->T|U,i[0].b|n",
            {{6, 0, "", "", ""}, {5, 3, "[0].a", "first", "T|U"}, {7, 0, "[0].b", "n", ""}}, 37},
        // The list ends at the second ":"; the text between "v" and ":" is ignored.
        {"v99:sa:rest", {{5, 0, "", "", ""}, {4, 0, "a", "", ""}}, 7},
        // Escapes in either case; a backslash without four digits stays.
        {"v1:s\\u0041\\u0062\\x", {{5, 0, "", "", ""}, {4, 0, "Ab\\x", "", ""}}, 18},
        // A short escape at the very end reads nothing beyond the text.
        {"s\\u00", {{5, 0, "", "", ""}, {4, 0, "\\u00", "", ""}}, 5},
    };
    for (const Case& c : cases) {
        int position = -1;
        const std::vector<SchemaEntry> got = parseSchema(KString(c.text), &position);
        EXPECT_EQ(got.size(), c.entries.size()) << c.text;
        for (size_t i = 0; i < std::min(got.size(), c.entries.size()); ++i) {
            EXPECT_EQ(got[i].kind, c.entries[i].kind) << c.text << " " << i;
            EXPECT_EQ(got[i].flags, c.entries[i].flags) << c.text << " " << i;
            EXPECT_EQ(got[i].pathText, c.entries[i].pathText) << c.text << " " << i;
            EXPECT_EQ(got[i].name, c.entries[i].name) << c.text << " " << i;
            EXPECT_EQ(got[i].typeName, c.entries[i].typeName) << c.text << " " << i;
        }
        EXPECT_EQ(position, c.position) << c.text;
    }
}

TEST_F(JsonModelSchema, NodesMembersAndNames)
{
    // A root alone has no members.
    Tree alone = treeOf("v1:O");
    ASSERT_EQ(alone.nodes.size(), 1u);
    EXPECT_TRUE(alone.nodes[0]->members.empty());
    EXPECT_EQ(alone.root.name, KString("data"));

    // Empty text: no nodes, no child.
    Tree empty = treeOf("");
    EXPECT_TRUE(empty.nodes.empty());
    EXPECT_FALSE(empty.root.child);

    // A list root; the element step alone adds nothing; objects and arrays
    // with nothing below them and no flag become untyped members.
    Tree list = treeOf("v1:A->Person,O[0],s[0].name,s[0].name,i[0].name9,O[0].tags,A[0].pets,B[0].kids,s[0][\"first "
                       "name\"],s[0][\"class\"],s[0][\"$x\"],s[0].Upper_Case");
    ASSERT_EQ(list.nodes.size(), 2u);
    EXPECT_TRUE(list.root.list);
    EXPECT_EQ(list.nodes[0]->typeName, KString("Person"));
    const std::vector<Member>& m = list.nodes[0]->members;
    std::vector<std::string> names;
    for (const Member& member : m)
        names.push_back(member.name.toStdString());
    // Sorted by path; a repeated name counts on from its digits.
    EXPECT_EQ(names,
        (std::vector<std::string>{
            "x", "upper_Case", "myClass", "firstName", "kids", "name", "name2", "name9", "pets", "tags"}));
    for (const Member& member : m) {
        if (member.name == KString("pets") || member.name == KString("tags")) {
            EXPECT_EQ(member.kind, 0) << member.name.toStdString();
        }
        if (member.name == KString("kids")) {
            ASSERT_TRUE(member.child);
            EXPECT_TRUE(member.list);
            EXPECT_EQ(member.child->typeName, KString("Datum1"));
            EXPECT_TRUE(member.child->autoNamed);
        }
        // Paths are relative to the row object (the element step dropped).
        if (member.name == KString("name")) {
            EXPECT_EQ(member.path.toString(), KString("name"));
        }
    }

    // Type names: letters first, "Project" and a case variant take "My",
    // digits only are auto-named.
    Tree typed = treeOf("v1:O->project,Oa->2nd_type,sa.x,Ob->123,sb.y,Oc->Project,sc.z,Od->Json,sd.w");
    ASSERT_EQ(typed.nodes.size(), 5u);
    EXPECT_EQ(typed.nodes[0]->typeName, KString("MyProject"));
    EXPECT_EQ(typed.nodes[1]->typeName, KString("Nd_type"));
    EXPECT_EQ(typed.nodes[2]->typeName, KString("Datum1"));
    EXPECT_EQ(typed.nodes[3]->typeName, KString("MyProject"));
    EXPECT_EQ(typed.nodes[4]->typeName, KString("MyJson"));

    // A dictionary of objects is a list member.
    Tree dict = treeOf("v1:Dpeople,speople.x.name");
    ASSERT_EQ(dict.nodes.size(), 2u);
    EXPECT_TRUE(dict.nodes[0]->members[0].list);
    EXPECT_EQ(dict.nodes[1]->members[0].path.toString(), KString("name"));
}

TEST_F(JsonModelSchema, PropertyAndCamelCaseNames)
{
    Node node;
    EXPECT_EQ(node.makeValidPropertyName(KString("")), KString("value"));
    EXPECT_EQ(node.makeValidPropertyName(KString("123")), KString("value"));
    EXPECT_EQ(node.makeValidPropertyName(KString("Hello World")), KString("helloWorld"));
    EXPECT_EQ(node.makeValidPropertyName(KString("for")), KString("myFor"));
    node.members.push_back(Member{0, false, nullptr, KString("value"), true, JsonPath(), KString()});
    EXPECT_EQ(node.makeValidPropertyName(KString("")), KString("value2"));

    EXPECT_EQ(camelCaseName(KString("first_name")), KString("firstName"));
    EXPECT_EQ(camelCaseName(KString("plain")), KString());
    EXPECT_EQ(camelCaseName(KString("name_")), KString("name"));
    EXPECT_EQ(camelCaseName(KString("_")), KString());
    EXPECT_EQ(camelCaseName(KString("a_1")), KString("a1"));
}

TEST_F(JsonModelSchema, WriterRoundTripAndDescription)
{
    const char* text = "v1:A->Person,s[0].name|fullName,i[0].age,D[0].pets->Pet,s[0].pets.x.kind,B[0].empty,"
                       "r[0].home,c[0].tint,n[0].score,b[0].ok,l[0].nothing,s[0][\"odd\\u002Ckey\"]";
    Tree tree = treeOf(text);
    const KString written = schemaText(tree.root);
    Tree again = buildNodes(parseSchema(written));
    EXPECT_TRUE(tree.root == again.root) << written.toStdString();
    ASSERT_EQ(tree.nodes.size(), again.nodes.size());

    // Entry by entry: the same, except that a list of kind 5 reads back as D (flags 3).
    std::vector<SchemaEntry> first = parseSchema(written);
    std::vector<SchemaEntry> second = parseSchema(schemaText(buildNodes(first).root));
    EXPECT_EQ(first, second);
    bool sawDictionary = false;
    for (const SchemaEntry& e : first) {
        if (e.pathText == KString("[0].pets")) {
            EXPECT_EQ(e.kind, 5);
            EXPECT_EQ(e.flags, 3);
            sawDictionary = true;
        }
    }
    EXPECT_TRUE(sawDictionary);
    EXPECT_TRUE(written.contains(KChar(',')));
    EXPECT_TRUE(written.indexOf(KString("odd\\u002Ckey")) > 0);

    Tree small = treeOf("v1:O->Root,sname,Oaddress->Address,saddress.city,Atags,stags[0].label");
    EXPECT_EQ(describeSchema(small.root, small.nodes),
        KString("Root data\n"
                "Root {\n"
                "    Address address: address\n"
                "    String name: name\n"
                "    Datum1[] tags: tags\n"
                "}\n"
                "Address {\n"
                "    String city: city\n"
                "}\n"
                "Datum1 {\n"
                "    String label: label\n"
                "}"));
    EXPECT_EQ(schemaText(Member{}), KString());
}
