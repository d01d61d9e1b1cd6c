// The designer's placeholder of Video and Camera, painted: the fill, the
// frame and its diagonals in place of any picture, and nothing of it when
// the item is not a placeholder.
#include "runtime/canvas/canvas.h"
#include "runtime/items/design_placeholder.h"
#include "runtime/media/camera.h"
#include "runtime/media/video.h"
#include "support/gl_pixel_target.h"
#include "support/rooted_items.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// The premultiplied pixel of a straight ARGB colour over transparent, as the
// target reads it (R in the low byte).
uint32_t over(uint32_t argb)
{
    const uint32_t a = argb >> 24;
    auto channel = [a](uint32_t c) { return (c * a + 127) / 255; };
    return a << 24 | channel(argb & 0xFF) << 16 | channel((argb >> 8) & 0xFF) << 8 | channel((argb >> 16) & 0xFF);
}

bool near(uint32_t a, uint32_t b)
{
    for (int k = 0; k < 32; k += 8) {
        const int d = int((a >> k) & 0xFF) - int((b >> k) & 0xFF);
        if (d > 2 || d < -2)
            return false;
    }
    return true;
}

template <class T>
void checkPlaceholder(const char* name)
{
    RootedItems objects;
    T* item = objects.make<T>();
    item->setWidth(120);
    item->setHeight(60);
    const PixelImage plain = paintRootItem(item, 120, 60);
    EXPECT_EQ(plain.at(30, 10), 0u) << name << ": no picture, no placeholder";

    item->privateData()->flags |= Item::Private::DesignPlaceholder;
    EXPECT_TRUE(item->hasContent()) << name;
    const PixelImage shown = paintRootItem(item, 120, 60);
    const uint32_t fill = over(DesignPlaceholder::FillColor);
    // Inside, away from the lines and the label: the fill alone.
    EXPECT_TRUE(near(shown.at(30, 10), fill)) << name << std::hex << " " << shown.at(30, 10) << " " << fill;
    EXPECT_TRUE(near(shown.at(90, 50), fill)) << name;
    // The frame along every edge and the diagonals through the corners.
    for (auto [x, y] : {std::pair{0, 30}, {119, 30}, {60, 0}, {60, 59}, {6, 3}, {113, 3}}) {
        EXPECT_NE(shown.at(x, y), fill) << name << " at " << x << ", " << y;
        EXPECT_GT(shown.at(x, y) >> 24, fill >> 24) << name << " at " << x << ", " << y;
    }

    item->setWidth(0);
    EXPECT_EQ(paintRootItem(item, 120, 60).at(30, 10), 0u) << name << ": width 0 draws nothing";
    objects.release();
}

} // namespace

TEST(MediaPlaceholder, VideoAndCameraDrawTheirPlaceholderInsteadOfAPicture)
{
    ASSERT_TRUE(pixelTestContext());
    checkPlaceholder<Video>("Video");
    checkPlaceholder<Camera>("Camera");
}
