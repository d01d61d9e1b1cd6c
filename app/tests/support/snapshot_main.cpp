// A test-only program: runs a project like the headless runner, then paints
// the canvas's main root with its program's root item on GL (llvmpipe in
// CI) and writes the frame as a PNG, or compares it with a golden.
//   kivo_snapshot_runner -size <w>x<h> [-scale <s>] [-out <file.png>] [-golden <name>] [-focused]
//                        [-device <model>] [-touches <script>] [-ide] [-dark] <main file>
// -ide: the program compiles with the environment's own item types; -dark:
// it is painted in the process-wide dark appearance.
// -focused: the root is shown in a focused window, so that items asking for
// focus get keyboard focus (text fields then show their caret).
// -device: the device the run time imitates from the start (a platform
// string of the device table).
// -touches: before the frame is painted, the input script (as the headless
// runner's -touches: runInputScript statements, "|" separating them too)
// goes to the root, the clock stepping 16 ms a tick; what it left running
// (a drag, a pressed button) is painted.
// -map-tiles: map views draw tiles of a loopback server made for the run
// (KIVO_MAP_TILES names it): 256-pixel PNG squares whose colour encodes the
// tile (red 40 z + 20, green 8 x + 4, blue 8 y + 4, each modulo 256); the
// frame is painted once every shown map has all its tiles.
#include "app/tests/support/look_options.h"
#include "app/tests/support/project_runner.h"
#include "core/color/color.h"
#include "core/device/device_info.h"
#include "core/gl/platform/gl_context.h"
#include "core/image/kimage.h"
#include "ide/items/ide_item_module.h"
#include "ide/shell/resources.h"
#include "ide/shell/shell_item_module.h"
#include "runtime/canvas/canvas.h"
#include "runtime/canvas/canvas_frame_loop.h"
#include "runtime/input/input.h"
#include "runtime/items/item.h"
#include "runtime/maps/map_view.h"
#include "runtime/paint/canvas_gl.h"
#include "runtime/paint/item_paint_data.h"
#include "runtime/textures/texture_loader.h"
#include "support/coded_tiles.h"
#include "support/gl_pixel_target.h"
#include "support/http_test_server.h"
#include "support/input_recording.h"
#include "support/loop_helpers.h"
#include "vm/object/context.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <regex>
#include <string>

namespace {

int usage(const char* program)
{
    std::fprintf(stderr,
        "usage: %s -size <w>x<h> [-scale <s>] [-out <file.png>] [-golden <name>] [-time-limit <ms>] [-focused] "
        "[-device <model>] [-touches <script>] [-map-tiles] <main file>\n",
        program);
    return 2;
}

} // namespace

int main(int argc, char** argv)
{
    KivoTest::RunOptions options;
    float width = 0, height = 0, scale = 1;
    std::string out, golden, touches;
    bool focused = false;
    bool ideItems = false;
    std::unique_ptr<KivoTest::HttpTestServer> tileServer;
    for (int i = 1; i < argc; ++i) {
        if (!std::strcmp(argv[i], "-size") && i + 1 < argc) {
            if (std::sscanf(argv[++i], "%fx%f", &width, &height) != 2)
                return usage(argv[0]);
        } else if (!std::strcmp(argv[i], "-scale") && i + 1 < argc) {
            scale = std::strtof(argv[++i], nullptr);
        } else if (!std::strcmp(argv[i], "-out") && i + 1 < argc) {
            out = argv[++i];
        } else if (!std::strcmp(argv[i], "-golden") && i + 1 < argc) {
            golden = argv[++i];
        } else if (!std::strcmp(argv[i], "-touches") && i + 1 < argc) {
            touches = argv[++i];
        } else if (!std::strcmp(argv[i], "-time-limit") && i + 1 < argc) {
            options.timeLimitMs = static_cast<unsigned>(std::strtoul(argv[++i], nullptr, 10));
        } else if (!std::strcmp(argv[i], "-map-tiles")) {
            tileServer = std::make_unique<KivoTest::HttpTestServer>(KivoTest::serveCodedTile);
            setenv("KIVO_MAP_TILES", tileServer->url("/tiles/{z}/{x}/{y}.png").c_str(), 1);
        } else if (!std::strcmp(argv[i], "-focused")) {
            focused = true;
        } else if (!std::strcmp(argv[i], "-ide")) {
            // The environment's own item types (the program is one of its modules).
            ideItems = true;
        } else if (!std::strcmp(argv[i], "-dark")) {
            // The process-wide dark appearance, palette and painters, as a
            // dark environment paints.
            Color::setDarkAppearance(true);
            ItemPaintData::shared().appearance = 1;
        } else if (const int look = KivoTest::readLookOption(argc, argv, i, options)) {
            if (look < 0)
                return 2;
        } else if (!std::strcmp(argv[i], "-device") && i + 1 < argc) {
            const KString name = KString::fromCString(argv[++i]);
            bool known = false;
            for (const DeviceInfo::Device& device : DeviceInfo::table())
                known = known || (!device.modelId.isEmpty() && name.startsWith(device.modelId));
            if (!known) {
                std::fprintf(stderr, "-device: '%s' is no model of the device table\n", argv[i]);
                return 2;
            }
            DeviceInfo::setPlatformName(name);
        } else if (argv[i][0] != '-' && options.mainFile.isEmpty()) {
            options.mainFile = KString::fromCString(argv[i]);
        } else {
            return usage(argv[0]);
        }
    }
    const bool sizeOk =
        std::isfinite(width) && std::isfinite(height) && width >= 1 && height >= 1 && width <= 8192 && height <= 8192;
    if (options.mainFile.isEmpty() || !sizeOk || !(scale > 0 && scale <= 4) || (out.empty() && golden.empty()))
        return usage(argv[0]);

    // Pictures upload in the share group of the context painted on.
    if (GLContext* gl = pixelTestContext())
        TextureLoader::global().startGL(gl);
    options.whenSettled = [&](Context* context) -> int {
        GLContext* gl = pixelTestContext();
        Canvas* canvas = Canvas::instance();
        if (!gl || !canvas || !canvas->gl().setupGL(gl)) {
            std::fprintf(stderr, "no GL canvas to paint on\n");
            return 1;
        }
        Item* item = static_cast<Item*>(Object::castTo(context->rootObject(), Item::staticMetaObject()));
        if (!item) {
            std::fprintf(stderr, "the program's root object is not an item\n");
            return 1;
        }
        Canvas::Root* root = canvas->mainRoot();
        root->setItem(item);
        root->setSize(width, height);
        root->setScale(scale);
        if (focused)
            root->setWindowFocused(true);
        Object::flushPolish();
        if (!touches.empty()) {
            for (char& c : touches) {
                if (c == '|')
                    c = ';';
            }
            Input::setHostClock([canvas] { return uint64_t(canvas->frameLoop().clock() * 1e9); });
            const std::string error = runInputScript(*canvas, root, touches, 0.016, &KivoTest::runPostedWork);
            Input::setHostClock(nullptr);
            if (!error.empty()) {
                std::fprintf(stderr, "-touches: %s\n", error.c_str());
                root->setItem(nullptr);
                return 1;
            }
            Object::flushPolish();
        }
        if (tileServer) {
            // The maps render on their thread once the canvas has GL; their
            // frames come back through the main loop.
            const bool complete = KivoTest::runUntil(
                [] {
                    Object::flushPolish();
                    return MapView::answersPending() == 0 && MapView::framesPending() == 0;
                },
                30000);
            if (!complete) {
                std::fprintf(stderr, "-map-tiles: the maps did not get their tiles\n");
                root->setItem(nullptr);
                return 1;
            }
        }
        const int pw = int(width * scale), ph = int(height * scale);
        GLPixelTarget target(pw, ph);
        if (!target.isComplete()) {
            std::fprintf(stderr, "the framebuffer of %d x %d pixels is incomplete\n", pw, ph);
            return 1;
        }
        canvas->gl().paintCurrentViewport(root, nullptr);
        PixelImage image = target.read();
        if (focused)
            root->setWindowFocused(false);
        root->setItem(nullptr);
        int status = 0;
        if (!out.empty() && !writePng(out, image)) {
            std::fprintf(stderr, "cannot write %s\n", out.c_str());
            status = 1;
        }
        if (!golden.empty()) {
            testing::AssertionResult match = matchesGolden(image, golden, int(std::lround(scale)));
            if (!match) {
                std::fprintf(stderr, "%s\n", match.message());
                status = 1;
            }
        }
        return status;
    };
    // The environment's own item types follow the built-in ones.
    KivoTest::prepareRunTime();
    if (ideItems) {
        // As the environment compiles its own modules: the IDE namespace,
        // then the shell's; the theme finds its resources.
        options.nativeLibraries.push_back(registerIdeItemTypes());
        options.nativeLibraries.push_back(shellItemModule());
        installShellResourceHooks();
    }
    const int status = KivoTest::runProject(options, stderr);
#if defined(__SANITIZE_ADDRESS__)
    // A process that painted through Mesa ends without the leak checker's
    // exit pass, whose thread tracer faults in such processes under CTest
    // (as the pixel tests do, support/gl_pixel_target.cpp); the address and
    // undefined-behaviour checks ran all along.
    std::fflush(nullptr);
    std::_Exit(status);
#endif
    return status;
}
