#pragma once

#include "runtime/paint/gl_shader_program.h"

#include <cstdint>
#include <string>

class Color;
class Matrix4;

// One canvas program: the GL program and a cached record per uniform name
// of the canvas's programs (canvas_program_uniforms.def). Only the names of
// the slot's own list are looked up; the others keep location -1.
struct CanvasProgram {
    GLShaderProgram shader;
#define KIVO_UNIFORM(type, name) GLUniform<type> name;
#include "runtime/paint/canvas_program_uniforms.def"
#undef KIVO_UNIFORM
    // The vector programs' array of seven vec4 ("frag"): a location only,
    // written by the vector painter with glUniform4fv.
    int32_t frag = -1;
};

// The canvas's 29 program slots, in build order, with their vertex layouts.
struct CanvasPrograms {
#define KIVO_PROGRAM(slot, attributes, uniforms, vertex, fragment) CanvasProgram slot;
#include "runtime/paint/canvas_programs.def"
#undef KIVO_PROGRAM

    enum Slot {
#define KIVO_PROGRAM(slot, attributes, uniforms, vertex, fragment) Slot_##slot,
#include "runtime/paint/canvas_programs.def"
#undef KIVO_PROGRAM
    };
    static constexpr int Count = 29;
    CanvasProgram& at(int index);
    static const char* name(int index);
    // Attribute names by index, separated by blanks; uniform names.
    static const char* attributes(int index);
    static const char* uniforms(int index);
    static const char* vertexSource(int index);
    static const char* fragmentSource(int index);

    // Builds one slot: attribute locations bound before linking, then the
    // uniform lookup. A failing slot keeps GL name 0; its driver log goes
    // to log (when given).
    bool build(int index, std::string* log = nullptr);
};

// Colour matrices of colorMatrixShader: saturation (Rec. 709 weights; 1 the
// identity, 0 grey) and a constant colour (premultiplied, fourth column).
Matrix4 colorMatrixSaturation(float s);
Matrix4 colorMatrixConstant(Color color);
Matrix4 colorMatrixConstant(float red, float green, float blue, float alpha);
