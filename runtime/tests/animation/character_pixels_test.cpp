#include "runtime/animation/character.h"

#include "core/fs/drive.h"
#include "core/fs/pack_file.h"
#include "core/gl/platform/gl_context.h"
#include "core/image/platform/image_codec.h"
#include "runtime/animation/character_pose.h"
#include "runtime/canvas/canvas.h"
#include "runtime/canvas/canvas_frame_loop.h"
#include "runtime/canvas/canvas_recorder.h"
#include "runtime/paint/canvas_gl.h"
#include "runtime/paint/canvas_paint_script.h"
#include "runtime/paint/canvas_painter.h"
#include "runtime/paint/item_paint_data.h"
#include "runtime/paint/paint_script_layer.h"
#include "runtime/textures/texture_loader.h"
#include "support/character_writer.h"
#include "support/gl_pixel_target.h"
#include "support/rooted_items.h"
#include "vm/object/context.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <memory>
#include <new>
#include <string>
#include <vector>

namespace {

constexpr uint32_t Frame = 0xFF202020u;
constexpr uint32_t Body = 0xFFC06020u; // blue (red in the lowest byte)
constexpr uint32_t Arm = 0xFF2090F0u; // orange
constexpr uint32_t Hand = 0xFF2020A0u; // dark red, the arm's far end
constexpr uint32_t White = 0xFFFFFFFFu;

// A w by h PNG of one colour with a dark one-pixel frame; the last `tip`
// columns take the tip colour.
std::string piecePng(int w, int h, uint32_t fill, int tip = 0, uint32_t tipColour = 0)
{
    std::vector<uint32_t> pixels(size_t(w) * size_t(h));
    for (int y = 0; y < h; ++y) {
        for (int x = 0; x < w; ++x) {
            const bool edge = x == 0 || y == 0 || x == w - 1 || y == h - 1;
            pixels[size_t(y) * size_t(w) + size_t(x)] = edge ? Frame : x >= w - tip ? tipColour : fill;
        }
    }
    std::string png;
    ImageCodec::encodePng(pixels.data(), uint32_t(w), uint32_t(h), ImageCodec::Alpha::Straight, png);
    return png;
}

// The figure's folder: the data file and its two images.
class FigureDrive final : public FS::Drive {
public:
    PackFile::Content file(const KString& path) override
    {
        if (path == KString("figure/hero.kchr"))
            return PackFile::Content(KString::fromLatin1(data));
        if (path == KString("figure/body.png"))
            return PackFile::Content(KString::fromLatin1(piecePng(24, 16, Body)));
        if (path == KString("figure/arm.png"))
            return PackFile::Content(KString::fromLatin1(piecePng(40, 8, Arm, 6, Hand)));
        return PackFile::Content();
    }
    std::string data;
};

// A native object of class T, kept alive by a root: the canvas's ticks
// collect garbage.
template <class T>
T* make(RootedItems& items)
{
    Context* context =
        Context::createNative(nullptr, nullptr, sizeof(T), 0, 0, [](void* at) -> Object* { return new (at) T; });
    auto* object = reinterpret_cast<T*>(reinterpret_cast<char*>(context) + context->rootOffset);
    items.keep(object);
    return object;
}

PixelImage paintCharacter(Canvas& canvas, Character* character, int scale)
{
    const int pw = 200 * scale, ph = 100 * scale;
    GLPixelTarget target(pw, ph);
    EXPECT_TRUE(target.isComplete());
    Canvas::Root root;
    root.setSize(200, 100);
    root.setScale(float(scale));
    CanvasPaintScript* script = canvas.recorder().beginFrame(&root, KRecti{0, 0, pw, ph});
    ItemPaintData data;
    data.target = script->rootTarget()->world;
    data.transform = data.target->projection;
    canvas.recorder().painter().state = &data;
    canvas.recorder().painter().fillRect(Color::fromRgbF(1, 1, 1, 1), 0, 0, 200, 100);
    character->paint(canvas.recorder().painter());
    script->closeTarget(script->rootTarget());
    canvas.recorder().painter().state = nullptr;
    std::unique_ptr<CanvasPaintScript> frame = canvas.recorder().endFrame();
    canvas.gl().executeGL(nullptr, frame.get());
    return target.read();
}

// Whether the pixel at item point (x, y) has the colour, per channel within
// a few steps.
testing::AssertionResult colourAt(const PixelImage& image, float x, float y, int scale, uint32_t colour)
{
    const int px = int(x * float(scale)), py = int(y * float(scale));
    const uint32_t actual = image.at(px, py);
    for (int shift = 0; shift < 32; shift += 8) {
        if (std::abs(int((actual >> shift) & 0xFF) - int((colour >> shift) & 0xFF)) > 8)
            return testing::AssertionFailure() << "at (" << x << ", " << y << ") @" << scale << "x: " << std::hex
                                               << actual << " instead of " << colour;
    }
    return testing::AssertionSuccess();
}

} // namespace

// The three-bone figure posed by "wave" at 375 ms on the canvas clock: the
// root moved 37.5 right and stretched 1.375 times across, the arm hung from
// its pivot (at the stretched offset 13.75) and turned 25 degrees; the leg has
// no image. The probes check that the images stand where the pose puts them.
TEST(CharacterPixels, PosedFigure)
{
    GLContext* context = pixelTestContext();
    ASSERT_TRUE(context);
    ASSERT_TRUE(TextureLoader::global().startGL(context));
    Canvas& canvas = pixelTestCanvas();

    RootedItems items;
    KivoTest::CharacterSpec spec = KivoTest::threeBoneCharacter();
    spec.bones[1].tx = 20; // the arm's image starts at its pivot
    auto* drive = new FigureDrive;
    drive->data = KivoTest::writeCharacterEntry(spec);
    auto* character = make<Character>(items);
    character->setUrl(KString::fromLiteral("figure/hero.kchr"));
    ASSERT_TRUE(character->load(drive));
    ASSERT_TRUE(TextureLoader::global().waitForIdle(5000));
    ASSERT_TRUE(character->imageSlot(0)->isReady());
    ASSERT_TRUE(character->imageSlot(1)->isReady());

    canvas.frameLoop().advance(false, 0); // the clock's first tick: 0
    auto* wave = make<CharacterAnimation>(items);
    wave->setTarget(character);
    wave->setPose(KString::fromLiteral("wave"));
    wave->start();
    canvas.frameLoop().advance(false, 0.375);
    ASSERT_TRUE(wave->running());
    EXPECT_FLOAT_EQ(character->pose()->record(0).dx, 37.5f);
    EXPECT_FLOAT_EQ(character->pose()->record(1).rotation, 25);

    for (int scale : {1, 2}) {
        const PixelImage image = paintCharacter(canvas, character, scale);
        ASSERT_FALSE(image.empty());
        EXPECT_TRUE(matchesGolden(image, "character-posed", scale));
        // The body: 33 by 16 around (137.5, 50).
        EXPECT_TRUE(colourAt(image, 125, 45, scale, Body));
        EXPECT_TRUE(colourAt(image, 145, 56, scale, Body));
        EXPECT_TRUE(colourAt(image, 118, 50, scale, White));
        // The arm: 40 long from (151.25, 50) at 25 degrees, its hand last.
        const float c = std::cos(25 * float(M_PI) / 180), s = std::sin(25 * float(M_PI) / 180);
        EXPECT_TRUE(colourAt(image, 151.25f + 28 * c, 50 + 28 * s, scale, Arm));
        EXPECT_TRUE(colourAt(image, 151.25f + 37 * c, 50 + 37 * s, scale, Hand));
        EXPECT_TRUE(colourAt(image, 179, 50, scale, White)); // where the unturned arm would lie
    }

    wave->stop();
    items.release();
    drive->release();
}
