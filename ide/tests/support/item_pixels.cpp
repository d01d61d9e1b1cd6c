/*
 * Paints an item off screen through the process's one canvas, and checks a painting against a
 * golden picture in a forked child. paintItem lends the item to the canvas's main root and takes
 * it out again on each path after that, so the root keeps no pointer to it.
 */
#include "support/item_pixels.h"

#include "runtime/canvas/canvas.h"
#include "runtime/items/item.h"
#include "runtime/paint/canvas_gl.h"
#include "vm/object/object.h"

#include <cmath>
#include <cstdio>
#include <sys/wait.h>
#include <unistd.h>

namespace IdeTest {

PixelImage paintItem(Item* item, float w, float h, float scale)
{
    GLContext* gl = pixelTestContext();
    // The process's canvas, made here when no test made one before.
    static Canvas* const made = Canvas::instance() ? nullptr : new Canvas;
    (void)made;
    Canvas* canvas = Canvas::instance();
    if (!gl || !canvas || !canvas->gl().setupGL(gl)) {
        std::fprintf(stderr, "no GL canvas to paint on\n");
        return {};
    }
    Canvas::Root* root = canvas->mainRoot();
    root->setItem(item);
    root->setSize(w, h);
    root->setScale(scale);
    // Runs once the root has its item, size and scale, and before painting, so pending polish work
    // shows in the picture.
    Object::flushPolish();
    GLPixelTarget target(int(std::lround(w * scale)), int(std::lround(h * scale)));
    if (!target.isComplete()) {
        std::fprintf(stderr, "the framebuffer is incomplete\n");
        root->setItem(nullptr);
        return {};
    }
    canvas->gl().paintCurrentViewport(root, nullptr);
    PixelImage image = target.read();
    root->setItem(nullptr);
    return image;
}

testing::AssertionResult matchesGoldenInChild(
    const std::function<PixelImage()>& paint, const std::string& golden, int scale)
{
    // Text still buffered at the fork would be copied into the child and could be printed twice.
    std::fflush(stdout);
    std::fflush(stderr);
    const pid_t child = fork();
    if (child < 0)
        return testing::AssertionFailure() << "no child process";
    if (child == 0) {
        const testing::AssertionResult match = matchesGolden(paint(), golden, scale);
        if (!match)
            std::fprintf(stderr, "%s\n", match.message());
        std::fflush(stderr);
        // Skips the exit handlers and static destructors inherited from the parent; the verdict
        // travels as the exit status.
        _exit(match ? 0 : 1);
    }
    int status = 0;
    // A child killed by a signal counts as a mismatch too.
    if (waitpid(child, &status, 0) != child || !WIFEXITED(status) || WEXITSTATUS(status) != 0)
        return testing::AssertionFailure() << golden << "@" << scale << "x: the picture differs (see above)";
    return testing::AssertionSuccess();
}

} // namespace IdeTest
