/*
 * Checks building shader programs and caching uniform values. Most tests swap the driver for
 * FakeCompiler, whose statuses and logs are set beforehand, and put a GLRecorder around it, so
 * that they can compare the GL calls made as well as the results. The parameterised test runs
 * through compile and link outcomes, others cover the callback forms, rebuilding and release. The
 * last one builds on a real context, since the fake doesn't parse any shader text.
 */
#include "runtime/paint/gl_shader_program.h"

#include "core/color/color.h"

#include "support/gl_pixel_target.h"
#include "support/gl_recorder.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <utility>
#include <vector>

namespace {

// A driver that compiles as told: per shader type the status and the log.
struct FakeCompiler {
    // The state is static because the lambdas in table() capture nothing. It outlives a test, so a
    // test has to set the statuses and logs it depends on before it builds a program.
    static inline GLint vertexStatus = 1, fragmentStatus = 1, linkStatus = 1;
    static inline std::string vertexLog, fragmentLog, linkLog;
    static inline GLuint next = 1;
    static inline std::vector<std::pair<GLuint, GLenum>> shaders;

    // Finds the type a shader name was created with, or 0 for an unknown name, which logOf() then
    // treats like a fragment shader.
    static GLenum typeOf(GLuint shader)
    {
        for (auto& s : shaders)
            if (s.first == shader)
                return s.second;
        return 0;
    }
    static const std::string& logOf(GLuint shader)
    {
        return typeOf(shader) == GL_VERTEX_SHADER ? vertexLog : fragmentLog;
    }

    // Builds a fresh set of entry points and restarts the names at 1. Programs and shaders share
    // one counter, so the first build gets program 1 with shaders 2 and 3. Statuses and logs are
    // left as they were set.
    static GLApi table()
    {
        next = 1;
        shaders.clear();
        GLApi t;
        t.glCreateProgram = []() -> GLuint { return next++; };
        t.glCreateShader = [](GLenum type) -> GLuint {
            // The name is stored before the counter moves on, so the list and the returned value
            // agree.
            shaders.push_back({next, type});
            return next++;
        };
        t.glGetShaderiv = [](GLuint shader, GLenum name, GLint* out) {
            // As in GL, the log length counts the closing NUL: "bad" reports 4, while an empty log
            // reports 0. Other names leave out untouched.
            if (name == GL_COMPILE_STATUS)
                *out = typeOf(shader) == GL_VERTEX_SHADER ? vertexStatus : fragmentStatus;
            else if (name == GL_INFO_LOG_LENGTH)
                *out = logOf(shader).empty() ? 0 : GLint(logOf(shader).size() + 1);
        };
        t.glGetShaderInfoLog = [](GLuint shader, GLsizei size, GLsizei* length, GLchar* text) {
            const std::string& log = logOf(shader);
            // One byte is kept for the NUL. For "bad" and a buffer of 4, n is 3, the NUL goes to
            // text[3], and the length handed back is 3, without it.
            GLsizei n = std::min<GLsizei>(size - 1, GLsizei(log.size()));
            log.copy(text, size_t(n));
            text[n] = 0;
            *length = n;
        };
        // The program name is ignored: there is one link status and one link log for whichever
        // program asks.
        t.glGetProgramiv = [](GLuint, GLenum name, GLint* out) {
            if (name == GL_LINK_STATUS)
                *out = linkStatus;
            else if (name == GL_INFO_LOG_LENGTH)
                *out = linkLog.empty() ? 0 : GLint(linkLog.size() + 1);
        };
        t.glGetProgramInfoLog = [](GLuint, GLsizei size, GLsizei* length, GLchar* text) {
            GLsizei n = std::min<GLsizei>(size - 1, GLsizei(linkLog.size()));
            linkLog.copy(text, size_t(n));
            text[n] = 0;
            *length = n;
        };
        return t;
    }
};

struct Report {
    GLShaderProgram::ErrorType type;
    std::string text;
};

// One row of the table: what the fake driver answers, followed by what the build must make of it.
// linked and linkAttempted differ when the compile passes but the link fails.
struct ShaderProgramCase {
    const char* name;
    GLint vertexStatus, fragmentStatus, linkStatus;
    const char* vertexLog;
    const char* fragmentLog;
    const char* linkLog;
    bool linked;
    // The texts are expected with trailing newlines stripped, in the order in which the stages
    // report.
    std::vector<std::pair<int, std::string>> reports; // (stage, text)
    bool linkAttempted;
};

class GLShaderProgramBuild : public testing::TestWithParam<ShaderProgramCase> { };

TEST_P(GLShaderProgramBuild, ReportsEachStageAndCleansUp)
{
    const ShaderProgramCase& c = GetParam();
    FakeCompiler::vertexStatus = c.vertexStatus;
    FakeCompiler::fragmentStatus = c.fragmentStatus;
    FakeCompiler::linkStatus = c.linkStatus;
    FakeCompiler::vertexLog = c.vertexLog;
    FakeCompiler::fragmentLog = c.fragmentLog;
    FakeCompiler::linkLog = c.linkLog;
    // Taken anew for each case so that names restart at 1; the expected program name below depends
    // on it.
    GLApi fake = FakeCompiler::table();
    GLRecorder recorder(fake);

    std::vector<Report> reports;
    int beforeLink = 0;
    GLShaderProgram program;
    bool linked = program.init(
        "v", "f", [&] { ++beforeLink; },
        [&](GLShaderProgram::ErrorType type, const char* text) {
            reports.push_back({type, text});
        });

    EXPECT_EQ(linked, c.linked);
    EXPECT_EQ(program.program, c.linked ? 1u : 0u);
    // Has to stop the test on a mismatch, because the loop indexes both lists by the size of one.
    ASSERT_EQ(reports.size(), c.reports.size());
    for (size_t i = 0; i < reports.size(); ++i) {
        EXPECT_EQ(int(reports[i].type), c.reports[i].first);
        EXPECT_EQ(reports[i].text, c.reports[i].second);
    }
    EXPECT_EQ(recorder.count("glLinkProgram"), c.linkAttempted ? 1 : 0);
    EXPECT_EQ(beforeLink, c.linkAttempted ? 1 : 0);
    // Both shader objects go in every case; the program only when it failed.
    EXPECT_EQ(recorder.count("glDeleteShader"), 2);
    EXPECT_EQ(recorder.count("glDeleteProgram"), c.linked ? 0 : 1);
    // The prelude goes first, the caller's text second, NUL-terminated.
    EXPECT_EQ(recorder.callsOf("glShaderSource").at(0), "glShaderSource(2, 2, ptr, null)");
}

// The rows pin down three rules. A failed vertex stage doesn't keep the fragment stage from being
// compiled and reported, but it does prevent the link. A log that is empty once its newlines are
// stripped isn't reported for a stage that succeeded, while a failed link is reported even with
// empty text. A warning is reported although the build succeeds.
INSTANTIATE_TEST_SUITE_P(Cases, GLShaderProgramBuild,
    testing::Values(ShaderProgramCase{"VertexFails", 0, 1, 1, "0:1: error\n", "", "", false,
                        {{GLShaderProgram::VertexShader, "0:1: error"}}, false},
        ShaderProgramCase{"VertexFailsFragmentStillReported", 0, 1, 1, "bad", "frag warning\n\n", "", false,
            {{GLShaderProgram::VertexShader, "bad"}, {GLShaderProgram::FragmentShader, "frag warning"}}, false},
        ShaderProgramCase{"OnlyNewlinesReportNothing", 1, 1, 1, "\n\n", "", "", true, {}, true},
        ShaderProgramCase{"WarningOnSuccess", 1, 1, 1, "", "W: unused\n", "", true,
            {{GLShaderProgram::FragmentShader, "W: unused"}}, true},
        ShaderProgramCase{"LinkFailsWithEmptyLog", 1, 1, 0, "", "", "\n", false, {{GLShaderProgram::Link, ""}}, true},
        ShaderProgramCase{
            "LinkFailsWithLog", 1, 1, 0, "", "", "no main\n", false, {{GLShaderProgram::Link, "no main"}}, true}),
    [](const testing::TestParamInfo<ShaderProgramCase>& info) { return std::string(info.param.name); });

TEST(GLShaderProgram, CallbackFormsHandTheUserDataBack)
{
    // Clears what the cases above may have left in the statics. The one remaining log is a
    // warning, which must reach the error callback without failing the build.
    FakeCompiler::vertexStatus = FakeCompiler::fragmentStatus = FakeCompiler::linkStatus = 1;
    FakeCompiler::vertexLog = "warn";
    FakeCompiler::fragmentLog = FakeCompiler::linkLog = "";
    GLApi fake = FakeCompiler::table();
    GLRecorder recorder(fake);
    struct Seen {
        int inits = 0;
        std::string error;
    } seen;
    GLShaderProgram program;
    EXPECT_TRUE(program.init(
        "label", "v", "f", [](GLShaderProgram*, void* data) { ++static_cast<Seen*>(data)->inits; },
        [](GLShaderProgram*, GLShaderProgram::ErrorType, const char* text, void* data) {
            static_cast<Seen*>(data)->error = text;
        },
        &seen));
    EXPECT_EQ(seen.inits, 1);
    EXPECT_EQ(seen.error, "warn");
    // Without callbacks nothing is called and the build still works.
    GLShaderProgram quiet;
    EXPECT_TRUE(quiet.init("v", "f"));
    // A second build replaces the first program; release empties it once.
    uint32_t first = quiet.program;
    EXPECT_TRUE(quiet.init("v", "f"));
    EXPECT_NE(quiet.program, first);
    quiet.release();
    quiet.release();
    EXPECT_EQ(quiet.program, 0u);
    // Each build uses three names, one program and two shaders, so the second program is first +
    // 3: 4 and then 7 here. The repeated release adds no third deletion, and program 1 was neither
    // rebuilt nor released.
    EXPECT_EQ(recorder.callsOf("glDeleteProgram"),
        (std::vector<std::string>{
            GLRecorder::call("glDeleteProgram", first), GLRecorder::call("glDeleteProgram", first + 3)}));
}

TEST(GLUniform, SendsOnlyChangedValues)
{
    GLApi nothing;
    GLRecorder recorder(nothing);
    // Location 3 with a cached value of 0. set() compares with the cache and uploads on a
    // difference.
    GLUniform<float> f{3, 0};
    f.set(0.0f); // equals the zeroed cache
    f.set(-0.0f); // IEEE: equal to 0
    f.set(1.5f);
    f.set(1.5f);
    EXPECT_EQ(recorder.count("glUniform1fv"), 1);
    // NaN is unequal even to itself, so the cache can't suppress it: both calls upload and the
    // count goes from 1 to 3.
    f.set(NAN);
    f.set(NAN);
    EXPECT_EQ(recorder.count("glUniform1fv"), 3);

    GLUniform<int32_t> i{4, 0};
    i.set(2);
    i.set(2);
    EXPECT_EQ(recorder.callsOf("glUniform1i"), std::vector<std::string>{GLRecorder::call("glUniform1i", 4, 2)});

    GLUniform<GLMat4> m{5, {}};
    GLMat4 value;
    value.v[0] = 1;
    m.set(value);
    m.set(value);
    // Changing just the last of the sixteen elements must count as a change, which makes two
    // uploads for three calls.
    value.v[15] = 2;
    m.set(value);
    EXPECT_EQ(recorder.count("glUniformMatrix4fv"), 2);

    GLUniform<GLVec4> c{6, {}};
    Color color = Color::fromRgbF(1, 0.5f, 0, 0.5f);
    float a = color.alphaF();
    // With alpha 0.5, (1, 0.5, 0) is sent as about (0.5, 0.25, 0). The expected values use the
    // colour's own getters, so rounding inside Color doesn't matter; red is 1, hence plain a.
    setPremultipliedColor(c, color);
    EXPECT_FLOAT_EQ(c.value.v[0], a);
    EXPECT_FLOAT_EQ(c.value.v[1], color.greenF() * a);
    EXPECT_FLOAT_EQ(c.value.v[3], a);
    setColor(c, color);
    EXPECT_FLOAT_EQ(c.value.v[0], 1.0f);
    EXPECT_FLOAT_EQ(c.value.v[1], color.greenF());
    EXPECT_EQ(recorder.count("glUniform4fv"), 2);
}

// On the real driver: a good pair links, a broken one reports the driver's
// message and leaves the object empty.
TEST(GLShaderProgram, BuildsOnTheDriver)
{
    ASSERT_TRUE(pixelTestContext());
    GLShaderProgram good;
    std::string log;
    auto onError = [&](GLShaderProgram::ErrorType, const char* text) { log += text; };
    EXPECT_TRUE(good.init("attribute highp vec2 p; void main() { gl_Position = vec4(p, 0.0, 1.0); }",
        "uniform lowp vec4 color; void main() { gl_FragColor = color; }", nullptr, onError));
    EXPECT_NE(good.program, 0u);
    GLUniform<GLVec4> color;
    color.lookUp(good.program, "color");
    EXPECT_GE(color.location, 0);
    GLUniform<float> missing;
    missing.lookUp(good.program, "nothing");
    // GL gives -1 for a name that isn't an active uniform, and it ignores uploads to that
    // location.
    EXPECT_EQ(missing.location, -1);

    GLShaderProgram bad;
    std::vector<GLShaderProgram::ErrorType> stages;
    EXPECT_FALSE(bad.init("void main() { gl_Position = undefinedThing; }", "void main() { gl_FragColor = vec4(1.0); }",
        nullptr, [&](GLShaderProgram::ErrorType type, const char*) { stages.push_back(type); }));
    EXPECT_EQ(bad.program, 0u);
    ASSERT_FALSE(stages.empty());
    EXPECT_EQ(stages[0], GLShaderProgram::VertexShader);
}

} // namespace
