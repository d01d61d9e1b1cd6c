#pragma once

// Programs of item code's own (the "Shader" item, blur passes): counted
// records that are built on the GL side before the frame that first uses
// them executes and deleted there after their last reference goes.

#include "runtime/paint/canvas_painter.h"

#include <atomic>
#include <cstdint>
#include <memory>

class GLShaderProgram;

class CanvasPainter::ShaderPrivate {
public:
    // Count 1 for the creator; registered (one more reference) with the
    // painter's canvas, which rebuilds it before its next frame executes.
    explicit ShaderPrivate(const CanvasPainter& painter);
    virtual ~ShaderPrivate();
    ShaderPrivate(const ShaderPrivate&) = delete;
    ShaderPrivate& operator=(const ShaderPrivate&) = delete;

    // The program of the description; called on the GL side.
    virtual std::shared_ptr<GLShaderProgram> buildProgram() = 0;

    void retain() { refCount.fetch_add(1, std::memory_order_relaxed); }
    // Drops one reference; the last one posts the deletion to the canvas's
    // GL work (never deleted on the caller's thread). Without a canvas no
    // program was ever built and the record goes at once.
    void release();
    // GL side: installs a freshly built program and drops the old one.
    void rebuild();

    std::atomic<int32_t> refCount{1};
    std::shared_ptr<GLShaderProgram> program;
    FrameRecorder* canvas = nullptr;
};

// The handle item code keeps: one reference to the record that owns a T
// description. T supplies `std::shared_ptr<GLShaderProgram> init()`.
template <class T>
class CanvasPainter::Shader {
public:
    class Private final : public ShaderPrivate {
    public:
        Private(const CanvasPainter& painter, T* description) : ShaderPrivate(painter), description(description) { }
        ~Private() override { delete description; }
        std::shared_ptr<GLShaderProgram> buildProgram() override { return description->init(); }
        T* description;
    };

    Shader() = default;
    // Takes the description; a null one gives an empty handle.
    Shader(const CanvasPainter& painter, T* description)
        : m_d(description ? new Private(painter, description) : nullptr)
    {
    }
    Shader(const Shader& other) : m_d(other.m_d)
    {
        if (m_d)
            m_d->retain();
    }
    Shader(Shader&& other) noexcept : m_d(other.m_d) { other.m_d = nullptr; }
    Shader& operator=(Shader other) noexcept
    {
        std::swap(m_d, other.m_d);
        return *this;
    }
    ~Shader() { reset(); }

    void reset()
    {
        if (Private* d = std::exchange(m_d, nullptr))
            d->release();
    }
    explicit operator bool() const { return m_d != nullptr; }
    Private* d() const { return m_d; }
    T* description() const { return m_d ? m_d->description : nullptr; }
    GLShaderProgram* program() const { return m_d ? m_d->program.get() : nullptr; }

private:
    Private* m_d = nullptr;
};
