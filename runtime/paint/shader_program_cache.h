#pragma once

// Programs of item code's own texts, shared by every user of the same pair of
// texts. A pair is compiled once while anything uses its program; programs
// nobody uses stay for the most recent pairs only (a script that builds texts
// from a counter does not keep one GL program per text for ever).

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

class GLShaderProgram;

class ShaderProgramCache {
public:
    // Unused programs kept, failed ones included (so that a failing pair is
    // still reported once while it is among the recent ones).
    static constexpr size_t UnusedLimit = 256;

    // The process's cache (never destroyed: its programs may only be deleted
    // with a context current).
    static ShaderProgramCache& instance();

    ShaderProgramCache();
    ~ShaderProgramCache();
    ShaderProgramCache(const ShaderProgramCache&) = delete;
    ShaderProgramCache& operator=(const ShaderProgramCache&) = delete;

    // The program of the pair (context current): the cached one, else built
    // now with attribute 0 bound to "kivo_Vertex" and 1 to
    // "kivo_MultiTexCoord0"; a build diagnostic goes to the log as one record,
    // "vertexShader: ", "fragmentShader: " or "link: " and the driver's text.
    // A failed build is cached too: its program is empty (GL name 0). Texts
    // are given to GL as written (up to a NUL they hold).
    std::shared_ptr<GLShaderProgram> program(std::string_view vertexText, std::string_view fragmentText);

    // Pairs held and builds made (for tests and figures).
    size_t size() const;
    uint64_t builds() const;
    uint64_t hits() const;

private:
    struct Private;
    std::unique_ptr<Private> d;
};
