#include "runtime/paint/canvas_programs.h"

#include <gtest/gtest.h>

#include <regex>
#include <set>
#include <sstream>
#include <string>

namespace {

std::set<std::string> wordsOf(const char* list)
{
    std::set<std::string> out;
    std::istringstream in(list);
    for (std::string word; in >> word;)
        out.insert(word);
    return out;
}

// The names a source declares as attributes or uniforms, whatever their
// precision and type.
std::set<std::string> declared(const char* source, const char* qualifier)
{
    std::set<std::string> out;
    const std::regex declaration(std::string(qualifier) + R"(\s+(?:\w+\s+)*?(\w+)\s*(?:\[\s*\d+\s*\])?\s*;)");
    const std::string text = source;
    for (auto it = std::sregex_iterator(text.begin(), text.end(), declaration); it != std::sregex_iterator(); ++it)
        out.insert((*it)[1].str());
    return out;
}

// Each row's attributes are the vertex source's attributes, name by name,
// and each uniform the row lists is declared in one of its two sources: a
// row that carries another row's sources fails here without a GL context.
TEST(CanvasProgramTable, RowsAgreeWithTheirSourcesByName)
{
    for (int i = 0; i < CanvasPrograms::Count; ++i) {
        SCOPED_TRACE(CanvasPrograms::name(i));
        const char* vertex = CanvasPrograms::vertexSource(i);
        const char* fragment = CanvasPrograms::fragmentSource(i);
        ASSERT_NE(vertex, nullptr);
        ASSERT_NE(fragment, nullptr);
        EXPECT_EQ(declared(vertex, "attribute"), wordsOf(CanvasPrograms::attributes(i)));
        std::set<std::string> uniforms = declared(vertex, "uniform");
        uniforms.merge(declared(fragment, "uniform"));
        for (const std::string& name : wordsOf(CanvasPrograms::uniforms(i)))
            EXPECT_TRUE(uniforms.count(name)) << name;
    }
    EXPECT_EQ(CanvasPrograms::vertexSource(CanvasPrograms::Count), nullptr);
    EXPECT_EQ(CanvasPrograms::name(-1), nullptr);
}

// The uniform table and the rows name the same uniforms: each name a row
// lists has a member a lookup can fill (the vector programs' "frag" array is
// a location of its own), and each member is listed by some row.
TEST(CanvasProgramTable, UniformMembersAgreeWithTheRowsByName)
{
    const std::set<std::string> members = {
#define KIVO_UNIFORM(type, member) #member,
#include "runtime/paint/canvas_program_uniforms.def"
#undef KIVO_UNIFORM
    };
    std::set<std::string> listed;
    for (int i = 0; i < CanvasPrograms::Count; ++i)
        listed.merge(wordsOf(CanvasPrograms::uniforms(i)));
    EXPECT_EQ(listed.erase("frag"), 1u);
    EXPECT_EQ(listed, members);
}

} // namespace
