#pragma once

#include "support/gl_pixel_target.h"

#include <functional>
#include <string>

class Item;

namespace IdeTest {

// Paints item as the content of the canvas's main root of w x h points at
// scale into a framebuffer of its own and reads it back; an empty image
// without a GL context. The root lets the item go afterwards.
PixelImage paintItem(Item* item, float w, float h, float scale);

// Runs paint in a child process and compares its picture with the golden
// there: this process never picks an OpenGL display, which the window
// tests of the same binary must choose themselves.
testing::AssertionResult matchesGoldenInChild(
    const std::function<PixelImage()>& paint, const std::string& golden, int scale);

} // namespace IdeTest
