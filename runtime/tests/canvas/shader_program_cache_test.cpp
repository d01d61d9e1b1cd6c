/*
 * Checks that ShaderProgramCache turns equal pairs of shader texts into one shared
 * GLShaderProgram, with no real GL driver behind it. FakeDriver supplies the table of GL
 * functions, GLRecorder is built on that table and counts the calls, and the tests compare those
 * counts with the cache's own builds and hits and with what it prints to stdout. A failed build is
 * kept as an entry too, and a program that a caller still holds is not subject to the limit on
 * unused ones.
 */
#include "runtime/paint/shader_program_cache.h"

#include "runtime/paint/gl_shader_program.h"

#include "support/gl_recorder.h"

#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace {

// A driver whose compiles fail for texts holding "BAD" (the log names the
// stage's text), and whose links always succeed.
struct FakeDriver {
    // One counter numbers programs and shaders alike, from 1 because GL uses 0 for no object.
    static inline GLuint next = 1;
    static inline std::map<GLuint, std::string> texts;

    static GLApi table()
    {
        // The static state outlives a test, so each fixture starts it afresh; the expected call
        // texts that spell out program 1 depend on this.
        next = 1;
        texts.clear();
        GLApi t;
        t.glCreateProgram = []() -> GLuint { return next++; };
        t.glCreateShader = [](GLenum) -> GLuint { return next++; };
        t.glShaderSource = [](GLuint shader, GLsizei count, const GLchar* const* strings, const GLint*) {
            // Just the second string is kept, so BAD is looked for there; a source passed as a
            // single string is stored empty and compiles.
            texts[shader] = count > 1 ? strings[1] : "";
        };
        t.glGetShaderiv = [](GLuint shader, GLenum name, GLint* out) {
            const bool bad = texts[shader].find("BAD") != std::string::npos;
            // 12 is the 11 characters of the log plus the terminating NUL, which GL includes in
            // this length.
            if (name == GL_COMPILE_STATUS)
                *out = bad ? 0 : 1;
            else if (name == GL_INFO_LOG_LENGTH)
                *out = bad ? 12 : 0;
        };
        t.glGetShaderInfoLog = [](GLuint, GLsizei size, GLsizei* length, GLchar* text) {
            const char* log = "0:1: broken";
            // For size 12 this copies 11 characters and puts the NUL at index 11; the returned
            // length leaves the NUL out, as GL does.
            GLsizei n = std::min<GLsizei>(size - 1, GLsizei(std::strlen(log)));
            std::memcpy(text, log, size_t(n));
            text[n] = 0;
            *length = n;
        };
        t.glGetProgramiv = [](GLuint, GLenum name, GLint* out) { *out = name == GL_LINK_STATUS ? 1 : 0; };
        return t;
    }
};

struct ShaderPrograms : ::testing::Test {
    // Declaration order matters: the recorder is built from the table, and the cache is destroyed
    // first, while both still exist.
    GLApi fake = FakeDriver::table();
    GLRecorder recorder{fake};
    ShaderProgramCache cache;

    std::shared_ptr<GLShaderProgram> logged(const std::string& vertex, const std::string& fragment, std::string* log)
    {
        ::testing::internal::CaptureStdout();
        auto program = cache.program(vertex, fragment);
        *log = ::testing::internal::GetCapturedStdout();
        return program;
    }
};

TEST_F(ShaderPrograms, IdenticalTextsShareOneProgramAndAttributesAreBound)
{
    auto a = cache.program("v", "f");
    auto b = cache.program("v", "f");
    auto other = cache.program("v", "g");
    EXPECT_EQ(a, b);
    EXPECT_NE(a, other);
    EXPECT_NE(a->program, 0u);
    EXPECT_EQ(recorder.count("glLinkProgram"), 2);
    EXPECT_EQ(cache.builds(), 2u);
    EXPECT_EQ(cache.hits(), 1u);
    // Program 1 shows that the program object is created before its shaders, which draw from the
    // same counter.
    EXPECT_EQ(recorder.callsOf("glBindAttribLocation").at(0), R"(glBindAttribLocation(1, 0, "kivo_Vertex"))");
    EXPECT_EQ(recorder.callsOf("glBindAttribLocation").at(1), R"(glBindAttribLocation(1, 1, "kivo_MultiTexCoord0"))");
}

TEST_F(ShaderPrograms, AFailingTextIsLoggedOnceAndTheGoodOneIsReusedWithoutCompiling)
{
    std::string log;
    auto good = logged("v", "f", &log);
    EXPECT_EQ(log, "");
    auto bad = logged("v", "BAD", &log);
    EXPECT_EQ(bad->program, 0u);
    EXPECT_NE(log.find("fragmentShader: 0:1: broken"), std::string::npos) << log;
    // The failed entry is found again, so nothing is compiled and nothing is logged a second time.
    auto again = logged("v", "BAD", &log);
    EXPECT_EQ(again, bad);
    EXPECT_EQ(log, "");
    const int compiles = recorder.count("glCompileShader");
    auto back = logged("v", "f", &log);
    EXPECT_EQ(back, good);
    EXPECT_EQ(recorder.count("glCompileShader"), compiles);
    auto vertexBad = logged("BAD", "f", &log);
    EXPECT_NE(log.find("vertexShader: 0:1: broken"), std::string::npos) << log;
}

TEST_F(ShaderPrograms, UnusedProgramsAreBoundedAndUsedOnesAreNeverCompiledAgain)
{
    auto held = cache.program("v", "held");
    // Each result is dropped at once and so becomes unused: the 50 oldest, f0 to f49, are deleted,
    // leaving UnusedLimit entries beside the held one.
    for (int i = 0; i < int(ShaderProgramCache::UnusedLimit) + 50; ++i)
        cache.program("v", "f" + std::to_string(i));
    // The held pair and the most recent unused ones stay.
    EXPECT_EQ(cache.size(), ShaderProgramCache::UnusedLimit + 1);
    EXPECT_EQ(recorder.count("glDeleteProgram"), 50);
    const uint64_t builds = cache.builds();
    EXPECT_EQ(cache.program("v", "held"), held);
    cache.program("v", "f" + std::to_string(ShaderProgramCache::UnusedLimit + 49));
    EXPECT_EQ(cache.builds(), builds);
    cache.program("v", "f0"); // dropped: built again
    EXPECT_EQ(cache.builds(), builds + 1);
}

TEST_F(ShaderPrograms, TextsWithNulHugeOrWithoutMainAreGivenAsWritten)
{
    // The explicit length keeps the NUL and the 4 characters after it (14 + 1 + 4); without it the
    // string would end at the NUL and equal the text used for b.
    const std::string withNul("void main() {}\0tail", 19);
    const std::string huge(1 << 20, ' ');
    std::string log;
    auto a = logged(withNul, "f", &log);
    auto b = logged("void main() {}", "f", &log);
    EXPECT_NE(a, b); // different texts, different entries
    auto c = logged(huge, "f", &log);
    auto d = logged("x", "no main here", &log);
    EXPECT_EQ(cache.size(), 4u);
}

} // namespace
