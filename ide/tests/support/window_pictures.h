#pragma once

// Reading the window tests' windows back: the id a runner prints and a
// window's pixels over the test's own connection.

#include "support/gl_pixel_target.h"
#include "support/window_test_support.h"
#include "support/x11_test_client.h"

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <string>
#include <thread>
#include <utility>

namespace KivoTest {

// The window id a runner printed on its line "window <id>"; empty when none came.
inline std::string printedWindowId(TestProcess& process)
{
    const std::string line = process.waitForLine("window ");
    return line.empty() ? std::string() : line.substr(7);
}

// The window's pixels once two reads in a row agree: the server copies a
// swap a moment after the program made it. A window still wholly black has
// not shown its first frame yet (a busy machine): it is read again for up to
// 10 s before that picture counts.
inline PixelImage grabStableWindow(const std::string& display, const std::string& id)
{
    X11TestClient client(display);
    PixelImage last;
    const auto blackUntil = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    for (int attempt = 0; attempt < 40; ++attempt) {
        const X11TestClient::Picture picture = client.grabWindow(uint32_t(std::stoul(id)));
        PixelImage image;
        image.width = picture.width;
        image.height = picture.height;
        image.pixels = picture.pixels;
        const bool black = std::all_of(
            image.pixels.begin(), image.pixels.end(), [](uint32_t pixel) { return (pixel & 0xffffffu) == 0; });
        if (black && std::chrono::steady_clock::now() < blackUntil)
            attempt = 0;
        else if (!last.empty() && image.pixels == last.pixels)
            return image;
        last = std::move(image);
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return last;
}

// A picture from `grab` once it matches the golden, read again for up to
// 10 s: on a busy machine a window may show a stable picture that is not yet
// its program's (a menu strip or a menu just mapped showing what lies under
// it, an animation not yet at its end) until its next frames are drawn. After
// 10 s the last reading counts, so a wrong picture still fails.
template <typename Grab>
PixelImage grabUntilGolden(Grab&& grab, const std::string& golden, int scale)
{
    PixelImage expected;
    const bool known = readPng(goldenPath(golden, scale), expected);
    PixelImage image = grab();
    for (const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
         known && !compareImages(image, expected).empty() && std::chrono::steady_clock::now() < until;) {
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        image = grab();
    }
    return image;
}

// `grab`'s picture compared with the golden, read again as grabUntilGolden does.
template <typename Grab>
testing::AssertionResult showsGolden(Grab&& grab, const std::string& golden, int scale)
{
    return matchesGolden(grabUntilGolden(std::forward<Grab>(grab), golden, scale), golden, scale);
}

// The window's stable pixels once they match the golden (grabUntilGolden).
inline PixelImage grabWindowShowing(
    const std::string& display, const std::string& id, const std::string& golden, int scale)
{
    return grabUntilGolden([&] { return grabStableWindow(display, id); }, golden, scale);
}

} // namespace KivoTest
