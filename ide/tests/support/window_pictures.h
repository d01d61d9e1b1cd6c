#pragma once

// Reading the window tests' windows back: the id a runner prints and a
// window's pixels over the test's own connection.

#include "support/gl_pixel_target.h"
#include "support/window_test_support.h"
#include "support/x11_test_client.h"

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
// swap a moment after the program made it.
inline PixelImage grabStableWindow(const std::string& display, const std::string& id)
{
    X11TestClient client(display);
    PixelImage last;
    for (int attempt = 0; attempt < 40; ++attempt) {
        const X11TestClient::Picture picture = client.grabWindow(uint32_t(std::stoul(id)));
        PixelImage image;
        image.width = picture.width;
        image.height = picture.height;
        image.pixels = picture.pixels;
        if (!last.empty() && image.pixels == last.pixels)
            return image;
        last = std::move(image);
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return last;
}

} // namespace KivoTest
