#pragma once

// The one-dimensional Gaussian blur programs: the tap count of a sigma, the
// generated GLSL texts, the per-sigma shader description and the
// process-wide cache that shares one program per sigma.

#include "runtime/paint/canvas_painter.h"
#include "runtime/paint/canvas_shader.h"
#include "runtime/paint/gl_shader_program.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

// Taps on each side of the centre worth sampling (weights down to 1/256);
// 0 for sigma 0, for non-finite sigmas and from about 102.13 on.
unsigned gaussianSampleRadius(float sigma);

class FrameRecorder;

// The largest sigma the programs are built for: the kernel still has 61
// taps a side there, while above about 64 it shrinks towards one tap.
constexpr float GaussianBlurMaxSigma = 64.0f;

// The linear-sampling kernel of a sigma: the centre weight, the per-vertex
// pairs (at most 7) and the per-fragment extra pairs, weights summing to 1.
struct GaussianKernel {
    struct Pair {
        float weight; // each of the two samples
        float offset; // texels from the centre
    };
    float centre = 1;
    std::vector<Pair> pairs;
    std::vector<Pair> extraPairs;
};
GaussianKernel gaussianKernel(float sigma);

struct GaussianBlurProgramText {
    std::string vertex;
    std::string fragment;
};
// The GLSL texts (the program prelude comes before them) of a sigma.
GaussianBlurProgramText gaussianBlurProgramText(float sigma);

// The description of one sigma's program with its cached uniforms.
class GaussianBlur1DShader {
public:
    explicit GaussianBlur1DShader(float sigma) : sigma(sigma) { }
    // GL side: compiles and links the program ("position" at 0,
    // "texposition" at 1) and looks the uniforms up.
    std::shared_ptr<GLShaderProgram> init();

    float sigma;
    GLUniform<GLMat4> matrix; // "kivo_Matrix"
    GLUniform<int32_t> tex; // "tex"
    GLUniform<GLVec2> texelStep; // "texelStep"
};
using GaussianBlurShader = CanvasPainter::Shader<GaussianBlur1DShader>;

// One shader per sigma. Entries are stamped when asked for; stamp 0 pins an
// entry for the process's life. Idle entries (held by the cache alone) beyond
// five go oldest first, one per insertion.
class GaussianBlurShaderCache {
public:
    static constexpr int IdleLimit = 5;

    // The process's cache. Never destroyed: its programs belong to GL
    // contexts and may only go with one current.
    static GaussianBlurShaderCache& instance();

    GaussianBlurShaderCache();
    ~GaussianBlurShaderCache();
    GaussianBlurShaderCache(const GaussianBlurShaderCache&) = delete;
    GaussianBlurShaderCache& operator=(const GaussianBlurShaderCache&) = delete;

    // The shader of sigma (made and queued for building on a miss; one made
    // for another canvas is moved to the painter's and built again). Empty
    // for a NaN or non-positive sigma; sigmas above the maximum are built at
    // the maximum (logged once).
    GaussianBlurShader shader(const CanvasPainter& painter, bool cacheForever, float sigma);
    // Erases the oldest idle unpinned entry when more than five are idle
    // (current: the canvas of the painter that asked).
    void evict(FrameRecorder* current);

    size_t size() const;
    bool contains(float sigma) const;
    // The entry's stamp (0 pinned); -1 without an entry.
    int64_t stamp(float sigma) const;

private:
    struct Private;
    std::unique_ptr<Private> d;
};

// The process cache's shader of sigma.
GaussianBlurShader gaussianBlurShader(const CanvasPainter& painter, bool cacheForever, float sigma);
