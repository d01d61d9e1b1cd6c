/*
 * Holds the GLSL sources of the canvas's programs and turns them into linked programs with cached
 * uniform locations. canvas_programs.def is expanded twice here, into a table of sources and name
 * lists and into an array of member pointers, so one index picks the same slot in both. build
 * takes such an index, has the row's two stages compiled and linked with attribute locations in
 * list order, then looks up the row's uniforms. Opacity, masks and coverage scale all four
 * channels together, as premultiplied colour needs. The functions at the end make matrices for
 * recolouring texels.
 */
#include "runtime/paint/canvas_programs.h"

#include "core/color/color.h"
#include "core/geometry/matrix4.h"
#include "runtime/paint/gl_api.h"

#include <cstring>
#include <string>

namespace {

// --- vertex stages, by attribute layout ---

const char* const vsTexture = R"(
attribute highp vec2 position;
attribute highp vec2 texposition;
uniform highp mat4 kivo_Matrix;
varying highp vec2 tc;
void main() {
    gl_Position = kivo_Matrix * vec4(position, 0.0, 1.0);
    tc = texposition;
})";

// The mask has coordinates of its own, so it may cover another range or lie in another place in
// its texture than the content does.
const char* const vsTextureMask = R"(
attribute highp vec2 position;
attribute highp vec2 texposition;
attribute highp vec2 masktexposition;
uniform highp mat4 kivo_Matrix;
varying highp vec2 tc;
varying highp vec2 mc;
void main() {
    gl_Position = kivo_Matrix * vec4(position, 0.0, 1.0);
    tc = texposition;
    mc = masktexposition;
})";

// Texture coordinates come from the untransformed position through xformToTexture, so the quad
// needs no coordinate attribute. Just .xy is kept, without a divide by w, so xformToTexture has to
// be affine.
const char* const vsBackdrop = R"(
attribute highp vec2 position;
attribute lowp float vertexOpacity;
uniform highp mat4 kivo_Matrix;
uniform highp mat4 xformToTexture;
varying highp vec2 tc;
varying lowp float vo;
void main() {
    gl_Position = kivo_Matrix * vec4(position, 0.0, 1.0);
    tc = (xformToTexture * vec4(position, 0.0, 1.0)).xy;
    vo = vertexOpacity;
})";

const char* const vsColor = R"(
attribute highp vec2 position;
attribute lowp vec4 color;
uniform highp mat4 kivo_Matrix;
varying lowp vec4 vcolor;
void main() {
    gl_Position = kivo_Matrix * vec4(position, 0.0, 1.0);
    vcolor = color;
})";

// Passes nothing on to the fragment stage, which must therefore take its colour from uniforms.
const char* const vsPosition = R"(
attribute highp vec2 position;
uniform highp mat4 kivo_Matrix;
void main() {
    gl_Position = kivo_Matrix * vec4(position, 0.0, 1.0);
})";

// kivo_Viewport is applied after kivo_Matrix, while the texture coordinate is taken from the
// vertex before either of them. Moving the quad on screen thus leaves its sampling alone unless
// xformToTexture changes too.
const char* const vsViewportTexture = R"(
attribute highp vec2 kivo_Vertex;
attribute lowp float vertexOpacity;
uniform highp mat4 kivo_Matrix;
uniform highp mat4 kivo_Viewport;
uniform highp mat4 xformToTexture;
varying highp vec2 tc;
varying lowp float vo;
void main() {
    gl_Position = kivo_Viewport * (kivo_Matrix * vec4(kivo_Vertex, 0.0, 1.0));
    tc = (xformToTexture * vec4(kivo_Vertex, 0.0, 1.0)).xy;
    vo = vertexOpacity;
})";

// p carries the vertex before kivo_Matrix, so the shadow stages measure in the item's own units
// and sigma and size must be given in those units. The quad has to reach beyond [0, size] for the
// outer part of the blur to be drawn.
const char* const vsShadow = R"(
attribute highp vec2 kivo_Vertex;
uniform highp mat4 kivo_Matrix;
varying highp vec2 p;
void main() {
    gl_Position = kivo_Matrix * vec4(kivo_Vertex, 0.0, 1.0);
    p = kivo_Vertex;
})";

const char* const vsSprite = R"(
attribute highp vec2 position;
attribute highp vec2 texposition;
attribute highp vec2 texposition2;
uniform highp mat4 kivo_Matrix;
varying highp vec2 tc;
varying highp vec2 tc2;
void main() {
    gl_Position = kivo_Matrix * vec4(position, 0.0, 1.0);
    tc = texposition;
    tc2 = texposition2;
})";

const char* const vsLoupe = R"(
attribute highp vec2 position;
attribute highp vec2 texposition;
attribute highp vec2 loupeposition;
attribute highp vec2 maskposition;
uniform highp mat4 kivo_Matrix;
varying highp vec2 tc;
varying highp vec2 lc;
varying highp vec2 mc;
void main() {
    gl_Position = kivo_Matrix * vec4(position, 0.0, 1.0);
    tc = texposition;
    lc = loupeposition;
    mc = maskposition;
})";

// fpos is the vertex before the matrix: the paint transform in frag[0..2] starts from path
// coordinates. ftcoord carries the stroke coordinates from which the anti-aliased stage computes
// its coverage.
const char* const vsVector = R"(
attribute highp vec2 vertex;
attribute highp vec2 tcoord;
uniform highp mat4 matrix;
varying highp vec2 fpos;
varying highp vec2 ftcoord;
void main() {
    gl_Position = matrix * vec4(vertex, 0.0, 1.0);
    fpos = vertex;
    ftcoord = tcoord;
})";

const char* const vsHiQ = R"(
attribute highp vec2 position;
attribute highp vec2 texposition;
uniform highp mat4 kivo_Matrix;
uniform highp mat4 kivo_Viewport;
varying highp vec2 tc;
void main() {
    gl_Position = kivo_Viewport * (kivo_Matrix * vec4(position, 0.0, 1.0));
    tc = texposition;
})";

// --- fragment stages ---

const char* const fsTexture = R"(
uniform sampler2D tex;
uniform lowp float kivo_Opacity;
varying highp vec2 tc;
void main() {
    gl_FragColor = texture2D(tex, tc) * kivo_Opacity;
})";

// amount fades the mask in: 0 ignores it and 1 applies it in full. With amount 0.5 and a mask
// alpha of 0.4, m is 0.5 * 1.0 + 0.5 * 0.4 = 0.7.
const char* const fsTextureMask = R"(
uniform sampler2D tex;
uniform sampler2D mask;
uniform lowp float kivo_Opacity;
uniform lowp float amount;
varying highp vec2 tc;
varying highp vec2 mc;
void main() {
    lowp float m = mix(1.0, texture2D(mask, mc).a, amount);
    gl_FragColor = texture2D(tex, tc) * (m * kivo_Opacity);
})";

// Saturation about Rec. 709 luminance, on premultiplied colour.
#define KIVO_LUMA "const lowp vec3 luma = vec3(0.2126, 0.7152, 0.0722);\n"

// s is the saturation: 0 gives grey, 1 leaves the texel as it is, and more pushes channels away
// from the luminance. For the texel (0.4, 0.1, 0.1, 0.5) and s = 2 the luminance is about 0.164,
// so red becomes 0.8 - 0.164 = 0.636 and is clamped to the alpha, 0.5. The tint goes over the
// result, and the interpolated vertex opacity can fade the quad towards an edge.
const char* const fsBlur = KIVO_LUMA R"(
uniform sampler2D tex;
uniform lowp float kivo_Opacity;
uniform lowp float s;
uniform lowp vec4 tint;
varying highp vec2 tc;
varying lowp float vo;
void main() {
    lowp vec4 c = texture2D(tex, tc);
    // Oversaturating a premultiplied texel must keep it within its alpha.
    c.rgb = clamp(mix(vec3(dot(c.rgb, luma)), c.rgb, s), 0.0, c.a);
    c = vec4(tint.rgb * tint.a, tint.a) + c * (1.0 - tint.a); // tint is straight RGBA
    gl_FragColor = c * (kivo_Opacity * vo);
})";

// Each output channel is a weighted sum of the source channels plus a weighted share of the
// luminance; alpha passes through. The limits are meant for straight colour, so they are scaled by
// alpha before use: a clampMax of 0.9 on a texel of alpha 0.5 limits the channel to 0.45. An
// identity channelData with a zero luminanceData leaves just the clamp.
const char* const fsColorTransform = KIVO_LUMA R"(
uniform sampler2D tex;
uniform lowp float kivo_Opacity;
uniform mediump mat3 channelData;
uniform mediump mat3 luminanceData;
uniform mediump vec3 clampMin;
uniform mediump vec3 clampMax;
varying highp vec2 tc;
varying lowp float vo;
void main() {
    lowp vec4 c = texture2D(tex, tc);
    mediump vec3 rgb = channelData * c.rgb + luminanceData * vec3(dot(c.rgb, luma));
    c.rgb = clamp(rgb, clampMin * c.a, clampMax * c.a);
    gl_FragColor = c * (kivo_Opacity * vo);
})";

// Example for the lightening step: at alpha 0.8, a channel of 0.5 and a blend_color0 of 0.5 give
// 0.5 + 0.4 = 0.9, cut to 0.8 so that the colour stays within its alpha. Black in blend_color0
// changes nothing, and its alpha is not read. The alpha of blend_color1 is the weight of the last
// mix, which leaves the panel's own alpha unchanged.
const char* const fsVibrancyDark = KIVO_LUMA R"(
uniform sampler2D tex;
uniform sampler2D mask;
uniform lowp float kivo_Opacity;
uniform lowp float s;
uniform lowp vec4 tint;
uniform lowp vec4 blend_color0;
uniform lowp vec4 blend_color1;
varying highp vec2 tc;
varying highp vec2 mc;
void main() {
    // The dark panel's colour (saturated, straight tint over it), lightened
    // by blend_color0 (plus-lighter), then blend_color1 laid over it.
    lowp vec4 c = texture2D(tex, tc);
    c.rgb = clamp(mix(vec3(dot(c.rgb, luma)), c.rgb, s), 0.0, c.a);
    c = vec4(tint.rgb * tint.a, tint.a) + c * (1.0 - tint.a);
    c.rgb = min(c.rgb + blend_color0.rgb * c.a, c.a);
    c.rgb = mix(c.rgb, blend_color1.rgb * c.a, blend_color1.a);
    gl_FragColor = c * (texture2D(mask, mc).a * kivo_Opacity);
})";

// Same order of steps as fsVibrancyDark, with subtraction in place of addition. At alpha 0.8, a
// channel of 0.5 and a blend_color0 of 0.5 give 0.5 + 0.4 - 0.8 = 0.1; max stops darker results at
// 0. White in blend_color0 changes nothing here, whereas in the dark variant black does.
const char* const fsVibrancyLight = KIVO_LUMA R"(
uniform sampler2D tex;
uniform sampler2D mask;
uniform lowp float kivo_Opacity;
uniform lowp float s;
uniform lowp vec4 tint;
uniform lowp vec4 blend_color0;
uniform lowp vec4 blend_color1;
varying highp vec2 tc;
varying highp vec2 mc;
void main() {
    // The light panel's colour (saturated, straight tint over it), darkened
    // by blend_color0 (plus-darker: panel + colour - 1), then blend_color1
    // laid over it.
    lowp vec4 c = texture2D(tex, tc);
    c.rgb = clamp(mix(vec3(dot(c.rgb, luma)), c.rgb, s), 0.0, c.a);
    c = vec4(tint.rgb * tint.a, tint.a) + c * (1.0 - tint.a);
    c.rgb = max(c.rgb + blend_color0.rgb * c.a - c.a, 0.0);
    c.rgb = mix(c.rgb, blend_color1.rgb * c.a, blend_color1.a);
    gl_FragColor = c * (texture2D(mask, mc).a * kivo_Opacity);
})";

// The colour mapping of fsColorTransform, shaped by a mask instead of the vertex opacity. The
// sampler is called masktex here, not mask as in the other two vibrancy stages, so the slot's
// uniform list has to carry that name.
const char* const fsVibrancyMaterial = KIVO_LUMA R"(
uniform sampler2D tex;
uniform sampler2D masktex;
uniform lowp float kivo_Opacity;
uniform mediump mat3 channelData;
uniform mediump mat3 luminanceData;
uniform mediump vec3 clampMin;
uniform mediump vec3 clampMax;
varying highp vec2 tc;
varying highp vec2 mc;
void main() {
    lowp vec4 c = texture2D(tex, tc);
    mediump vec3 rgb = channelData * c.rgb + luminanceData * vec3(dot(c.rgb, luma));
    c.rgb = clamp(rgb, clampMin * c.a, clampMax * c.a);
    gl_FragColor = c * (texture2D(masktex, mc).a * kivo_Opacity);
})";

// Texture coordinates count tiles; texSize is the tile's extent in the
// texture (its range within an atlas).
const char* const fsTile = R"(
uniform sampler2D tex;
uniform lowp float kivo_Opacity;
uniform highp vec2 texSize;
varying highp vec2 tc;
void main() {
    gl_FragColor = texture2D(tex, fract(tc) * texSize) * kivo_Opacity;
})";

// Uses the texture's alpha as coverage and ignores its colour. There is no kivo_Opacity, so any
// opacity must already be multiplied into color, in all four channels.
const char* const fsTint = R"(
uniform sampler2D tex;
uniform lowp vec4 color;
varying highp vec2 tc;
void main() {
    gl_FragColor = color * texture2D(tex, tc).a;
})";

// Opacity scales all four channels, so the vertex colours have to be premultiplied; interpolating
// them that way also keeps transparent corners from bleeding their colour into a gradient.
const char* const fsVertexColor = R"(
uniform lowp float kivo_Opacity;
varying lowp vec4 vcolor;
void main() {
    gl_FragColor = vcolor * kivo_Opacity;
})";

// Half a step of 8-bit noise from the pixel position breaks up banding.
const char* const fsDithered = R"(
uniform lowp float kivo_Opacity;
varying lowp vec4 vcolor;
void main() {
    highp float n = fract(sin(dot(gl_FragCoord.xy, vec2(12.9898, 78.233))) * 43758.5453);
    lowp vec4 c = vcolor * kivo_Opacity;
    c.rgb = clamp(c.rgb + (n - 0.5) / 255.0, 0.0, c.a);
    gl_FragColor = c;
})";

const char* const fsColor = R"(
uniform lowp vec4 color;
void main() {
    gl_FragColor = color;
})";

const char* const fsViewportTexture = R"(
uniform sampler2D tex;
uniform lowp float kivo_Opacity;
varying highp vec2 tc;
varying lowp float vo;
void main() {
    gl_FragColor = texture2D(tex, tc) * (kivo_Opacity * vo);
})";

// Gaussian coverage of the rectangle [0, size] at p: the product of the
// two one-dimensional integrals (erf differences).
#define KIVO_ERF                                                                                                       \
    "highp vec2 erf2(highp vec2 x) {\n"                                                                                \
    "    highp vec2 s = sign(x), a = abs(x);\n"                                                                        \
    "    x = 1.0 + (0.278393 + (0.230389 + 0.078108 * (a * a)) * a) * a;\n"                                            \
    "    x *= x;\n"                                                                                                    \
    "    return s - s / (x * x);\n"                                                                                    \
    "}\n"

// Along each axis the coverage is half the difference of two erf values. Deep inside a large
// rectangle they are near 1 and -1, which gives 1; on an edge one of them is 0, which gives 0.5,
// and at a corner the product is 0.25. The lower bound on sigma avoids a division by zero and
// leaves a practically sharp edge for an unblurred shadow.
const char* const fsRectShadow = KIVO_ERF R"(
uniform lowp vec4 color;
uniform highp float sigma;
uniform highp vec2 size;
varying highp vec2 p;
void main() {
    highp float k = 1.0 / (sqrt(2.0) * max(sigma, 0.0001));
    highp vec2 c = 0.5 * (erf2((size - p) * k) - erf2(-p * k));
    gl_FragColor = color * (c.x * c.y);
})";

// The rounded rectangle's signed distance, blurred by the same Gaussian
// across its edge.
const char* const fsRRectShadow = KIVO_ERF R"(
uniform lowp vec4 color;
uniform highp float sigma;
uniform highp vec2 size;
uniform highp float radius;
varying highp vec2 p;
void main() {
    highp vec2 half_ = size * 0.5;
    highp float r = min(radius, min(half_.x, half_.y));
    highp vec2 q = abs(p - half_) - (half_ - vec2(r));
    highp float d = length(max(q, 0.0)) + min(max(q.x, q.y), 0.0) - r;
    highp float k = 1.0 / (sqrt(2.0) * max(sigma, 0.0001));
    highp float coverage = 0.5 - 0.5 * erf2(vec2(d * k)).x;
    gl_FragColor = color * coverage;
})";

// Both frames are read from the same texture, at two sets of coordinates. blend 0 shows the first,
// 1 the second, and 0.25 takes three quarters of the first and one quarter of the second.
const char* const fsSprite = R"(
uniform sampler2D tex;
uniform lowp float kivo_Opacity;
uniform lowp float blend;
varying highp vec2 tc;
varying highp vec2 tc2;
void main() {
    gl_FragColor = mix(texture2D(tex, tc), texture2D(tex, tc2), blend) * kivo_Opacity;
})";

// The texture's alpha is a distance, not a coverage; the two limits set where the edge lies and
// how soft it is. With limits 0.4 and 0.6, a distance of 0.5 gives coverage 0.5 and anything from
// 0.6 up gives 1. alphaMin must be below alphaMax, since smoothstep is undefined otherwise.
const char* const fsDistanceField = R"(
uniform lowp vec4 color;
uniform sampler2D tex;
uniform mediump float alphaMin;
uniform mediump float alphaMax;
varying highp vec2 tc;
void main() {
    mediump float d = texture2D(tex, tc).a;
    gl_FragColor = color * smoothstep(alphaMin, alphaMax, d);
})";

// The mask cuts the magnified content to shape first, then the glass is laid over it with
// premultiplied source-over. The glass itself is not masked, so a rim or shadow in its texture can
// extend past the content.
const char* const fsLoupe = R"(
uniform sampler2D tex;
uniform sampler2D loupeTex;
uniform sampler2D maskTex;
uniform lowp float kivo_Opacity;
varying highp vec2 tc;
varying highp vec2 lc;
varying highp vec2 mc;
void main() {
    lowp vec4 content = texture2D(tex, tc) * texture2D(maskTex, mc).a;
    lowp vec4 glass = texture2D(loupeTex, lc);
    gl_FragColor = (glass + content * (1.0 - glass.a)) * kivo_Opacity;
})";

// The matrix works on the premultiplied texel, with colorConstant added afterwards. Alpha is
// clamped first because the colour is then clamped against it; the other way round, colour could
// end up larger than the final alpha.
const char* const fsColorMatrix = R"(
uniform sampler2D tex;
uniform mediump mat4 colorMatrix;
uniform mediump vec4 colorConstant;
varying highp vec2 tc;
void main() {
    mediump vec4 c = colorMatrix * texture2D(tex, tc) + colorConstant;
    c.a = clamp(c.a, 0.0, 1.0);
    gl_FragColor = vec4(clamp(c.rgb, 0.0, c.a), c.a);
})";

// The vector painter's paint: frag[0..2] the paint transform (columns of a
// 3x3), frag[3] inner and frag[4] outer colour (premultiplied), frag[5]
// extent (xy), corner radius and feather, frag[6] stroke multiplier,
// stroke threshold, unused and type (0 colour/gradient, 1 stencil only).
#define KIVO_VECTOR_PAINT                                                                                              \
    "uniform highp vec4 frag[7];\n"                                                                                    \
    "uniform lowp float kivo_Opacity;\n"                                                                               \
    "varying highp vec2 fpos;\n"                                                                                       \
    "varying highp vec2 ftcoord;\n"                                                                                    \
    "highp float sdroundrect(highp vec2 pt, highp vec2 ext, highp float rad) {\n"                                      \
    "    highp vec2 ext2 = ext - vec2(rad);\n"                                                                         \
    "    highp vec2 d = abs(pt) - ext2;\n"                                                                             \
    "    return min(max(d.x, d.y), 0.0) + length(max(d, 0.0)) - rad;\n"                                                \
    "}\n"                                                                                                              \
    "lowp vec4 paintColor() {\n"                                                                                       \
    "    highp mat3 m = mat3(frag[0].xyz, frag[1].xyz, frag[2].xyz);\n"                                                \
    "    highp vec2 pt = (m * vec3(fpos, 1.0)).xy;\n"                                                                  \
    "    highp float feather = max(frag[5].w, 1.0);\n"                                                                 \
    "    highp float d = clamp((sdroundrect(pt, frag[5].xy, frag[5].z) + feather * 0.5) / feather, 0.0, 1.0);\n"       \
    "    return mix(frag[3], frag[4], d);\n"                                                                           \
    "}\n"

// For the stencil-only type the colour is a plain constant, so the paint entries of frag do not
// matter in that pass.
const char* const fsVector = KIVO_VECTOR_PAINT R"(
void main() {
    if (frag[6].w > 0.5) {
        gl_FragColor = vec4(1.0);
        return;
    }
    gl_FragColor = paintColor() * kivo_Opacity;
})";

// With the anti-aliased fringe: coverage from the stroke coordinates.
const char* const fsVectorAA = KIVO_VECTOR_PAINT R"(
void main() {
    highp float strokeAlpha = min(1.0, (1.0 - abs(ftcoord.x * 2.0 - 1.0)) * frag[6].x) * min(1.0, ftcoord.y);
    if (strokeAlpha < frag[6].y)
        discard;
    if (frag[6].w > 0.5) {
        gl_FragColor = vec4(1.0);
        return;
    }
    gl_FragColor = paintColor() * (strokeAlpha * kivo_Opacity);
})";

// Four samples around the point, spaced by vecDelta in screen terms (scaled
// to texels by textureScale); the ramp narrows as the font grows.
const char* const fsDistanceFieldHiQ = R"(
uniform lowp vec4 color;
uniform sampler2D tex;
uniform highp vec2 textureScale;
uniform mediump float alphaMin;
uniform mediump float alphaMax;
uniform highp vec4 vecDelta;
uniform highp float fontScale;
varying highp vec2 tc;
mediump float coverage(highp vec2 at) {
    mediump float mid = 0.5 * (alphaMin + alphaMax);
    mediump float half_ = 0.5 * (alphaMax - alphaMin) / max(fontScale, 0.0001);
    return smoothstep(mid - half_, mid + half_, texture2D(tex, at).a);
}
void main() {
    highp vec2 dx = vecDelta.xy * textureScale;
    highp vec2 dy = vecDelta.zw * textureScale;
    mediump float c = coverage(tc + dx) + coverage(tc - dx) + coverage(tc + dy) + coverage(tc - dy);
    gl_FragColor = color * (0.25 * c);
})";

// The red, green and blue of the texture are weights for three colours, and its alpha is not read.
// A texel of (1, 0, 0) gives color1 alone; (0.5, 0.5, 0) gives an even mix of color1 and color2.
// The sum is not clamped here, so the texture's weights should not add up to more than 1.
const char* const fsTriColor = R"(
uniform sampler2D tex;
uniform lowp float kivo_Opacity;
uniform lowp vec4 color1;
uniform lowp vec4 color2;
uniform lowp vec4 color3;
varying highp vec2 tc;
void main() {
    lowp vec4 t = texture2D(tex, tc);
    gl_FragColor = (color1 * t.r + color2 * t.g + color3 * t.b) * kivo_Opacity;
})";

// What lies under the bar, by luminance, picks a colour from the gradient
// sprite: gradientCoord is its (u, v) origin and its width in u.
const char* const fsHomeIndicator = KIVO_LUMA R"(
uniform sampler2D tex;
uniform sampler2D gradientTex;
uniform highp vec3 gradientCoord;
uniform mediump float luminanceBoost;
varying highp vec2 tc;
void main() {
    lowp vec4 under = texture2D(tex, tc);
    mediump float l = clamp(dot(under.rgb, luma) + luminanceBoost, 0.0, 1.0);
    gl_FragColor = texture2D(gradientTex, vec2(gradientCoord.x + l * gradientCoord.z, gradientCoord.y));
})";

// fract restarts the tile at each whole number, and texSize shrinks it to the tile's part of the
// texture. With tc.x = 2.25 and texSize.x = 0.5, the third tile is sampled at 0.25 * 0.5 = 0.125.
const char* const fsTileTint = R"(
uniform sampler2D tex;
uniform lowp float kivo_Opacity;
uniform highp vec2 texSize;
uniform lowp vec4 color;
varying highp vec2 tc;
void main() {
    gl_FragColor = color * (texture2D(tex, fract(tc) * texSize).a * kivo_Opacity);
})";

// Rectangle textures take pixel coordinates.
const char* const fsTextureR = R"(#extension GL_ARB_texture_rectangle : enable
uniform sampler2DRect tex;
uniform lowp float kivo_Opacity;
varying highp vec2 tc;
void main() {
    gl_FragColor = texture2DRect(tex, tc) * kivo_Opacity;
})";

// Two kinds of coordinates meet here: tc is in pixels for the rectangle texture, mc is normalised
// for the ordinary mask. The #extension line directly follows the opening of the string because it
// has to come before any other shader code.
const char* const fsTextureRMask = R"(#extension GL_ARB_texture_rectangle : enable
uniform sampler2DRect tex;
uniform sampler2D mask;
uniform lowp float kivo_Opacity;
varying highp vec2 tc;
varying highp vec2 mc;
void main() {
    gl_FragColor = texture2DRect(tex, tc) * (texture2D(mask, mc).a * kivo_Opacity);
})";

// A label layer's quad for a cut-out: it draws (and so marks in the stencil)
// only pixels the label covers, in the colour times what the coverage leaves
// of the pixel, so that the edges of a label cut out of a fill blend.
const char* const fsLabelCutout = R"(
uniform sampler2D tex;
uniform lowp vec4 color;
varying highp vec2 tc;
void main() {
    lowp float coverage = texture2D(tex, tc).a;
    if (coverage <= 0.0)
        discard;
    gl_FragColor = color * (1.0 - coverage);
})";

// The strings are literals and are not owned. The order of words in attributes matters, because it
// decides the attribute locations; the order in uniforms does not.
struct ProgramRow {
    const char* name;
    const char* attributes;
    const char* uniforms;
    const char* vertex;
    const char* fragment;
};

// The table is expanded inside this namespace, so the .def rows can name the shader constants
// above directly. A row's position is its slot index.
const ProgramRow* rows()
{
    static const ProgramRow table[] = {
#define KIVO_PROGRAM(slot, attributes, uniforms, vertex, fragment) {#slot, attributes, uniforms, vertex, fragment},
#include "runtime/paint/canvas_programs.def"
#undef KIVO_PROGRAM
    };
    // Count is written by hand in the header, so a row added to or removed from the .def stops
    // compilation here until Count follows.
    static_assert(sizeof(table) / sizeof(table[0]) == CanvasPrograms::Count, "29 program slots");
    return table;
}

// Pointers to members let at() reach a named slot by number. The array comes from the same .def as
// the table and the Slot enum, so entry i, row i and the i-th enumerator agree.
CanvasProgram CanvasPrograms::*const slotMembers[] = {
#define KIVO_PROGRAM(slot, attributes, uniforms, vertex, fragment) &CanvasPrograms::slot,
#include "runtime/paint/canvas_programs.def"
#undef KIVO_PROGRAM
};

// Calls f(word) for each blank-separated word of list.
template <typename F>
void forEachWord(const char* list, F f)
{
    std::string word;
    // The loop has no end condition because the terminator must still be handled inside the body:
    // it closes the last word just as a blank does. For "position texposition", f gets "position"
    // at the blank and "texposition" at the terminator. list must not be null.
    for (const char* p = list;; ++p) {
        if (*p == ' ' || *p == 0) {
            // Skips the empty words that leading, trailing or doubled blanks would give; an empty
            // list makes no call at all. For attributes this matters, as each call uses up a
            // location.
            if (!word.empty())
                f(word);
            word.clear();
            if (*p == 0)
                return;
        } else {
            word += *p;
        }
    }
}

// Looks one uniform name up in the slot's records; false for a name that
// no record carries.
bool lookUpUniform(CanvasProgram& slot, const std::string& name)
{
    uint32_t program = slot.shader.program;
    // frag needs a branch of its own since it is a bare location and not one of the GLUniform
    // records generated below. Without a program it is set to -1, which also clears the location
    // of an earlier build.
    if (name == "frag") {
        slot.frag = program ? kgl().glGetUniformLocation(program, "frag") : -1;
        return true;
    }
// Expands to one comparison per uniform record. The member's name doubles as the GLSL name, so
// renaming a record means renaming the uniform in the shaders and in the slot lists as well.
#define KIVO_UNIFORM(type, member)                                                                                     \
    if (name == #member) {                                                                                             \
        slot.member.lookUp(program, #member);                                                                          \
        return true;                                                                                                   \
    }
#include "runtime/paint/canvas_program_uniforms.def"
#undef KIVO_UNIFORM
    // build does not use this result: a listed name without a record is simply passed over.
    return false;
}

} // namespace

// Does no range check, unlike the static getters below: index must be from 0 to Count - 1. The
// reference points into this object and lives as long as it does.
CanvasProgram& CanvasPrograms::at(int index)
{
    return this->*slotMembers[index];
}

// An index outside the table gives nullptr, here and in the four getters that follow, so a caller
// with an unchecked index has to test the result.
const char* CanvasPrograms::name(int index)
{
    return index >= 0 && index < Count ? rows()[index].name : nullptr;
}

const char* CanvasPrograms::attributes(int index)
{
    return index >= 0 && index < Count ? rows()[index].attributes : nullptr;
}

const char* CanvasPrograms::uniforms(int index)
{
    return index >= 0 && index < Count ? rows()[index].uniforms : nullptr;
}

const char* CanvasPrograms::vertexSource(int index)
{
    return index >= 0 && index < Count ? rows()[index].vertex : nullptr;
}

const char* CanvasPrograms::fragmentSource(int index)
{
    return index >= 0 && index < Count ? rows()[index].fragment : nullptr;
}

bool CanvasPrograms::build(int index, std::string* log)
{
    // Must stay ahead of at() and forEachWord below: the first would index past the array and the
    // second would read through a null list.
    if (index < 0 || index >= Count)
        return false;
    CanvasProgram& slot = at(index);
    const char* attributeList = attributes(index);
    bool ok = slot.shader.init(
        vertexSource(index), fragmentSource(index),
        [&] {
            // Locations count up from 0 in list order, so the first listed attribute is location 0
            // and the second is 1. Code that sets vertex pointers by number depends on this;
            // reordering a list in the .def changes which data each attribute receives.
            GLuint location = 0;
            forEachWord(attributeList, [&](const std::string& attribute) {
                // The program name is read when the callback runs, not when it is made, so init
                // has to have stored it in the slot by then. Binding has an effect on the next
                // link only, hence the callback instead of a loop after init.
                kgl().glBindAttribLocation(slot.shader.program, location++, attribute.c_str());
            });
        },
        [&](GLShaderProgram::ErrorType type, const char* text) {
            if (!log)
                return;
            // Indexed by the numeric value of ErrorType, so the order of these names has to match
            // the enumerators.
            static const char* const stages[] = {"fragment", "vertex", "link"};
            *log += stages[int(type)];
            *log += ": ";
            *log += text;
            *log += '\n';
        });
    // Runs after a failed init as well, so that the records are looked up against the program the
    // slot has now and not one from an earlier build.
    forEachWord(uniforms(index), [&](const std::string& uniform) { lookUpUniform(slot, uniform); });
    return ok;
}

// Blends the identity, weighted s, with a matrix that puts the luminance in each channel, weighted
// 1 - s. For s = 0.5 the first row is 0.6063, 0.3576, 0.0361. The entries of each colour row add
// up to 1, so greys keep their value at any s. Above 1 the off-diagonal entries turn negative and
// results may leave the valid range, so the shader has to clamp them.
Matrix4 colorMatrixSaturation(float s)
{
    // The same weights as in KIVO_LUMA. The literals 0.7874, 0.2848 and 0.9278 below are 1 minus
    // r, g and b, so changing a weight means changing its partner too.
    const float r = 0.2126f, g = 0.7152f, b = 0.0722f;
    // Row by row: row i holds the contributions to output channel i.
    return Matrix4(0.7874f * s + r, g * (1 - s), b * (1 - s), 0, //
        r * (1 - s), 0.2848f * s + g, b * (1 - s), 0, //
        r * (1 - s), g * (1 - s), 0.9278f * s + b, 0, //
        0, 0, 0, 1);
}

// Just the fourth column is set, so the output depends on the source's alpha alone and its colour
// is replaced. Red 1 and alpha 0.5 on a texel of alpha 0.4 give red 0.5 * 0.4 = 0.2 and alpha 0.2,
// again premultiplied. The arguments are straight colour; the multiplication by alpha happens
// here.
Matrix4 colorMatrixConstant(float red, float green, float blue, float alpha)
{
    return Matrix4(0, 0, 0, red * alpha, //
        0, 0, 0, green * alpha, //
        0, 0, 0, blue * alpha, //
        0, 0, 0, alpha);
}

Matrix4 colorMatrixConstant(Color color)
{
    // Passes the components unmultiplied, since the other overload multiplies by alpha; doing so
    // here too would darken translucent colours.
    return colorMatrixConstant(color.redF(), color.greenF(), color.blueF(), color.alphaF());
}
