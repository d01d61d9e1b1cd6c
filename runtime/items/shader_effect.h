#pragma once

#include "core/string/kstring.h"
#include "runtime/items/item.h"
#include "runtime/items/shader_uniform_table.h"
#include "runtime/paint/draw_ops/custom_shader.h"
#include "vm/handles/khandle.h"

#include <cstdint>
#include <memory>
#include <vector>

class CanvasPainter;
class GLShaderProgram;
class ShaderEffectSource;
namespace Ruda::VM {
struct JSContext;
}

// "Shader": a rectangle of the item's size drawn by a GL program whose
// vertex and fragment texts are properties. Every number, integer, Vec2,
// Color, "Image" and "Shader.Source" property a component derived from it
// declares feeds the uniform of the same name; the compiler lists them in a
// uniform table when it freezes the component.
class ShaderEffect : public Item {
public:
    static constexpr uint64_t ClassCode = 0x11; // written over the low five flag bits
    static constexpr const char* DefaultFragmentText =
        "varying highp vec2 kivo_TexCoord0;\nuniform sampler2D source;\nuniform lowp float kivo_Opacity;\nvoid "
        "main() {\n    gl_FragColor = texture2D(source, kivo_TexCoord0) * kivo_Opacity;\n}";
    static constexpr const char* DefaultVertexText =
        "uniform highp mat4 kivo_Matrix;\nattribute highp vec4 kivo_Vertex;\nattribute highp vec2 "
        "kivo_MultiTexCoord0;\nvarying highp vec2 kivo_TexCoord0;\nvoid main() {\n    kivo_TexCoord0 = "
        "kivo_MultiTexCoord0;\n    gl_Position = kivo_Matrix * kivo_Vertex;\n}";

    // The painter-side description of the item's program.
    using Shader = CustomShader;
    using PainterShader = CanvasPainter::Shader<Shader>;

    ShaderEffect();
    MetaObject* classMetaObject() const override;
    static MetaObject* staticMetaObject();

    bool opaque() { return m_opaque.read(this); }
    KString fragmentShader() { return m_fragmentShader.read(this); }
    KString vertexShader() { return m_vertexShader.read(this); }
    bool setFragmentShader(const KString& text) { return m_fragmentShader.write(this, text); }
    bool setVertexShader(const KString& text) { return m_vertexShader.write(this, text); }
    bool setOpaque(bool on) { return m_opaque.write(this, on); }
    // "requestUpdate": a repaint (text changes ask for none).
    void requestUpdate() { update(UpdateRepaint); }

    // The frozen table word (module-base relative), 0 without a table.
    uint64_t uniformTableWord() const { return m_uniformTable; }
    // The checked uniforms of the table (empty without one); false with one
    // log line when the table is refused.
    bool uniforms(std::vector<ShaderUniformTable::Uniform>& out);
    const PainterShader& painterShader() const { return m_painterShader; }

    // The "Shader.Source" objects the uniforms hold, in table order.
    int32_t sourceCount();
    ShaderEffectSource* sourceAt(int32_t index);

    // Checks the uniform table as the instance is created (one log line
    // when it is refused).
    void initialize() override;
    void precompile(void* compileData) override;
    void paint(const CanvasPainter& painter) override;
    // Graph mode: one paint node over the item, opaque when "opaque" says so.
    void paintGraph(const CanvasGraphPainter& painter) override;
    bool hasContent() override { return true; }
    void destroyCallback() override;

private:
    friend struct ShaderEffectMembers;
    void textChanged(void*, uint32_t);
    void defaultFragment(void*, KString* out, uint32_t);
    void defaultVertex(void*, KString* out, uint32_t);
    static void requestUpdateMethod(ShaderEffect* self, Ruda::VM::JSContext* call);
    bool buildPainterShader(const CanvasPainter& painter);
    // The freeze step: writes the table of the instance's compiled
    // meta-object into the module data and answers its word (0: none).
    uint64_t freezeUniformTable(void* compileData);

    KHandle<bool, HandleConfig<0>> m_opaque;
    KHandle<KString, HandleConfig<0, &ShaderEffect::textChanged, &ShaderEffect::defaultFragment>> m_fragmentShader;
    KHandle<KString, HandleConfig<0, &ShaderEffect::textChanged, &ShaderEffect::defaultVertex>> m_vertexShader;
    uint64_t m_uniformTable = 0;
    PainterShader m_painterShader;
    uint32_t m_state = 0; // 1: the table was refused (logged)
};
