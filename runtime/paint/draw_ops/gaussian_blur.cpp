/*
 * Builds one-dimensional Gaussian blur programs and shares them by sigma. A sigma gives a sample
 * radius, the radius a normalised kernel whose neighbouring taps are merged into pairs, and the
 * kernel the GLSL texts, with weights and offsets written in as constants. GaussianBlur1DShader
 * compiles those texts on the GL side. The cache hands out one shader per sigma, moves it when
 * another canvas asks for it, and after an insertion may drop the oldest one that nobody else
 * holds. It takes no lock, so its callers have to stay on one thread.
 */
#include "runtime/paint/draw_ops/gaussian_blur.h"

#include "core/log/kdebug.h"
#include "runtime/paint/canvas_shader.h"
#include "runtime/paint/frame_recorder.h"
#include "runtime/paint/gl_api.h"

#include <cmath>
#include <cstdio>
#include <unordered_map>

// Solves the Gaussian density for the distance where it falls to 1/256 and rounds down. Sigma 1
// gives about 3.04, so 3; sigma 0.1 gives about 0.37, so 0.
unsigned gaussianSampleRadius(float sigma)
{
    const double s = sigma;
    const double twoPi = 6.283185307179586;
    const double r = std::floor(std::sqrt(-2.0 * s * s * std::log(std::sqrt(twoPi * s * s) / 256.0)));
    // NaN at sigma 0 (0 x infinity) and once the logarithm is not negative.
    if (!(r >= 0) || r > 4294967295.0)
        return 0;
    return unsigned(r);
}

GaussianKernel gaussianKernel(float sigma)
{
    GaussianKernel kernel;
    const unsigned h = gaussianSampleRadius(sigma);
    // Taps are merged two by two, so an odd radius goes up by one: 3 becomes 4.
    const unsigned n = h + (h & 1);
    if (n == 0)
        return kernel;
    const double s = sigma;
    const double norm = std::sqrt(6.283185307179586 * s * s);
    std::vector<float> w(n + 1);
    for (unsigned i = 0; i <= n; ++i)
        w[i] = float(std::exp(-double(i) * double(i) / (2.0 * s * s)) / norm);
    // The sampled weights do not sum to exactly 1, which would change the brightness of flat
    // areas, so they are divided by their sum. Taps other than the centre count twice, once for
    // each side.
    float sum = 0;
    for (unsigned i = 1; i <= n; ++i)
        sum += w[i];
    sum = w[0] + 2 * sum;
    for (float& weight : w)
        weight /= sum;
    kernel.centre = w[0];
    const unsigned half = n / 2;
    const unsigned u = half < 7 ? half : 7;
    for (unsigned k = 0; k < u; ++k) {
        // With linear filtering, one read between two texels returns both in the ratio of their
        // weights. At sigma 1, taps 1 and 2 weigh about 0.242 and 0.054, so one read at offset
        // 1.182 with weight 0.296 replaces two.
        const float a = w[2 * k + 1], b = w[2 * k + 2];
        kernel.pairs.push_back({a + b, (float(2 * k + 1) * a + float(2 * k + 2) * b) / (a + b)});
    }
    // The first seven pairs cover taps 1 to 14, so the rest start at 15. At sigma 64 n is 62,
    // which makes 24 extra pairs.
    for (unsigned j = 15; half > 7 && j + 1 <= n; j += 2) {
        const float weight = w[j] + w[j + 1];
        kernel.extraPairs.push_back({weight, (float(j) * w[j] + float(j + 1) * w[j + 1]) / weight});
    }
    return kernel;
}

namespace {

std::string number(float value)
{
    if (value == 0)
        return "0";
    char text[32];
    std::snprintf(text, sizeof text, "%.*g", 6, double(value));
    return text;
}

} // namespace

GaussianBlurProgramText gaussianBlurProgramText(float sigma)
{
    const GaussianKernel kernel = gaussianKernel(sigma);
    const size_t u = kernel.pairs.size();
    // The centre plus two mirrored coordinates per pair: 5 at sigma 1, 15 at most. Both texts must
    // declare the varying array with the same size to link.
    const std::string count = std::to_string(2 * u + 1);
    GaussianBlurProgramText text;
    std::string& vs = text.vertex;
    vs = "attribute vec4 position;\n"
         "attribute vec2 texposition;\n"
         "uniform vec2 texelStep;\n"
         "uniform mat4 kivo_Matrix;\n"
         "varying vec2 blurCoordinates[" +
        count +
        "];\n"
        "void main()\n"
        "{\n"
        "    gl_Position = kivo_Matrix * position;\n"
        "    blurCoordinates[0] = texposition;\n";
    for (size_t k = 0; k < u; ++k) {
        const std::string offset = number(kernel.pairs[k].offset);
        vs += "    blurCoordinates[" + std::to_string(2 * k + 1) + "] = texposition + texelStep * " + offset + ";\n";
        vs += "    blurCoordinates[" + std::to_string(2 * k + 2) + "] = texposition - texelStep * " + offset + ";\n";
    }
    vs += "}\n";

    // GLSL ES wants a uniform declared in both stages to have one precision; highp is the vertex
    // stage's default for floats.
    std::string& fs = text.fragment;
    fs = "uniform sampler2D tex;\n"
         "uniform highp vec2 texelStep;\n"
         "varying highp vec2 blurCoordinates[" +
        count +
        "];\n"
        "void main()\n"
        "{\n"
        "    lowp vec4 sum = vec4(0.0);\n"
        "    sum += texture2D(tex, blurCoordinates[0]) * " +
        number(kernel.centre) + ";\n";
    for (size_t k = 0; k < u; ++k) {
        const std::string weight = number(kernel.pairs[k].weight);
        fs += "    sum += texture2D(tex, blurCoordinates[" + std::to_string(2 * k + 1) + "]) * " + weight + ";\n";
        fs += "    sum += texture2D(tex, blurCoordinates[" + std::to_string(2 * k + 2) + "]) * " + weight + ";\n";
    }
    // Extra pairs have no varying of their own; the fragment text works out their coordinates from
    // the centre's.
    for (const GaussianKernel::Pair& extra : kernel.extraPairs) {
        const std::string weight = number(extra.weight), offset = number(extra.offset);
        fs += "    sum += texture2D(tex, blurCoordinates[0] + texelStep * " + offset + ") * " + weight + ";\n";
        fs += "    sum += texture2D(tex, blurCoordinates[0] - texelStep * " + offset + ") * " + weight + ";\n";
    }
    fs += "    gl_FragColor = sum;\n"
          "}\n";
    return text;
}

std::shared_ptr<GLShaderProgram> GaussianBlur1DShader::init()
{
    const GaussianBlurProgramText text = gaussianBlurProgramText(sigma);
    auto program = std::make_shared<GLShaderProgram>();
    GLShaderProgram* built = program.get();
    program->init(
        text.vertex.c_str(), text.fragment.c_str(),
        [built] {
            // Attribute locations take effect at the next link, so they are set from within
            // init(), not after it.
            kgl().glBindAttribLocation(built->program, 0, "position");
            kgl().glBindAttribLocation(built->program, 1, "texposition");
        },
        nullptr);
    if (program->program) {
        matrix.lookUp(program->program, "kivo_Matrix");
        tex.lookUp(program->program, "tex");
        texelStep.lookUp(program->program, "texelStep");
    }
    return program;
}

struct GaussianBlurShaderCache::Private {
    struct Entry {
        uint64_t stamp;
        GaussianBlurShader shader;
    };
    std::unordered_map<float, Entry> entries;
    Private() { entries.max_load_factor(1.0f); }
};

namespace {

// Starts at 1 because stamp 0 marks a pinned entry.
uint64_t nextStamp()
{
    static uint64_t counter = 1; // used where items paint, one thread
    return counter++;
}

// Hands a shader made for another canvas (one that may be gone) to this
// one: its GL name stays with the context it was made in, and the program
// is built again before this canvas's next frame. Without a canvas the
// record goes at once when released, without a GL call.
void moveToCanvas(CanvasPainter::ShaderPrivate* shader, FrameRecorder* canvas)
{
    if (shader->program) {
        shader->program->program = 0;
        shader->program.reset();
    }
    shader->canvas = canvas;
    if (!canvas)
        return;
    // The extra reference keeps the shader alive until the queued rebuild has run, even if the
    // cache drops it first.
    shader->retain();
    canvas->postPreFrameGL([shader] {
        shader->rebuild();
        shader->release();
    });
}

// One key for +0 and -0.
float cacheKey(float sigma)
{
    return sigma == 0 ? 0.0f : sigma;
}

} // namespace

GaussianBlurShaderCache& GaussianBlurShaderCache::instance()
{
    static GaussianBlurShaderCache* cache = new GaussianBlurShaderCache;
    return *cache;
}

GaussianBlurShaderCache::GaussianBlurShaderCache() : d(std::make_unique<Private>())
{
}

GaussianBlurShaderCache::~GaussianBlurShaderCache() = default;

GaussianBlurShader GaussianBlurShaderCache::shader(const CanvasPainter& painter, bool cacheForever, float sigma)
{
    // The negated test turns NaN away too; as a key it would never be found again.
    if (!(sigma > 0))
        return {};
    if (sigma > GaussianBlurMaxSigma) {
        static bool said = false;
        if (!std::exchange(said, true))
            KDebug() << "Gaussian blur: sigma " << sigma << " is drawn as " << GaussianBlurMaxSigma
                     << ", the strongest blur the programs take\n";
        // Clamped before the key is made, so 70 and 100 share the entry of 64.
        sigma = GaussianBlurMaxSigma;
    }
    const float key = cacheKey(sigma);
    auto found = d->entries.find(key);
    if (found != d->entries.end()) {
        Private::Entry& entry = found->second;
        // A pinned entry stays pinned whatever this call asks; an unpinned one is pinned by
        // cacheForever or becomes the newest.
        if (entry.stamp != 0)
            entry.stamp = cacheForever ? 0 : nextStamp();
        if (painter.canvas && entry.shader.d()->canvas != painter.canvas)
            moveToCanvas(entry.shader.d(), painter.canvas);
        return entry.shader;
    }
    GaussianBlurShader made(painter, new GaussianBlur1DShader(key));
    d->entries.emplace(key, Private::Entry{cacheForever ? 0 : nextStamp(), made});
    // The new shader is still held here, so its entry does not count as idle and cannot be the one
    // dropped.
    evict(painter.canvas);
    return made;
}

void GaussianBlurShaderCache::evict(FrameRecorder* current)
{
    if (d->entries.size() < size_t(IdleLimit))
        return;
    int idle = 0;
    auto oldest = d->entries.end();
    for (auto it = d->entries.begin(); it != d->entries.end(); ++it) {
        const Private::Entry& entry = it->second;
        if (entry.stamp == 0)
            continue;
        const auto* shared = entry.shader.d();
        if (shared && shared->refCount.load(std::memory_order_relaxed) != 1)
            continue;
        ++idle;
        if (oldest == d->entries.end() || entry.stamp < oldest->second.stamp)
            oldest = it;
    }
    // Five idle entries stay; with six the oldest goes. Pinned entries and those in use are not
    // counted.
    if (idle <= IdleLimit)
        return;
    // A record of another canvas must not post its deletion there.
    if (CanvasPainter::ShaderPrivate* shader = oldest->second.shader.d(); shader && shader->canvas != current)
        moveToCanvas(shader, nullptr);
    d->entries.erase(oldest);
}

size_t GaussianBlurShaderCache::size() const
{
    return d->entries.size();
}

// Sigma is not clamped here: 100 finds nothing, although shader() serves it from the entry of 64.
bool GaussianBlurShaderCache::contains(float sigma) const
{
    return d->entries.count(cacheKey(sigma)) != 0;
}

int64_t GaussianBlurShaderCache::stamp(float sigma) const
{
    auto found = d->entries.find(cacheKey(sigma));
    return found == d->entries.end() ? -1 : int64_t(found->second.stamp);
}

GaussianBlurShader gaussianBlurShader(const CanvasPainter& painter, bool cacheForever, float sigma)
{
    return GaussianBlurShaderCache::instance().shader(painter, cacheForever, sigma);
}
