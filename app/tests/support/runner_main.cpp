// A test-only program: runs a project without a screen (see project_runner.h).
//   kivo_test_runner [-module-out <file>] [-module-in <file>] [-time-limit <ms>]
//                    [-keys <codes>] [-touches <script>] [-device <model>] [-collect]
//                    [<main file>]
// -keys: once the run has settled, the program's root item is shown on a
// root and each key code of the comma-separated list ("14" a press, "14r" a
// release) goes to Canvas::keyEvent, as a window would send it; what the
// canvas answered is printed ("key Key_A press: taken").
// -touches: once the run has settled, the root item is shown on a root of its
// own size and the input script (the statements of runInputScript: press,
// move, release, wheel, ... stamped "@<n>ms") goes to Canvas::touchEvent and
// wheelEvent, the clock stepping in 16 ms ticks between stamps. "|"
// separates statements too (the fixtures' args.txt cannot hold ";"). A
// script error is printed ("-touches: line 2: ...") and the status is 1.
// -collect: a garbage collection runs at every tick of the run (the canvas
// collects only when one was asked for); the run fails when none ran.
// -device: once the run has settled, the device the run time imitates
// becomes the model named (a platform string of the device table, as the
// simulator sets it) and the canvas turns one tick, so that what follows the
// device (conditioned values, their bindings and changed handlers) is printed.
#include "app/tests/support/project_runner.h"
#include "core/device/device_info.h"
#include "runtime/canvas/canvas.h"
#include "runtime/input/key_event.h"
#include "runtime/items/item.h"
#include "support/input_recording.h"
#include "vm/object/context.h"
#include "vm/object/meta_object.h"

#include <cstdlib>
#include <cstring>
#include <sstream>
#include <string>

namespace {

int feedKeys(Context* context, const std::string& list)
{
    Object* top = context ? context->rootObject() : nullptr;
    auto* item = static_cast<Item*>(Object::castTo(top, Item::staticMetaObject()));
    Canvas* canvas = Canvas::instance();
    if (!item || !canvas) {
        std::fprintf(stderr, "-keys: the program's root object is not an item\n");
        return 1;
    }
    Canvas::Root root(true);
    root.setSizeMode(Canvas::Root::SizeIndependent);
    root.setContext(context);
    root.setItem(item);
    std::istringstream in(list);
    std::string code;
    int status = 0;
    while (std::getline(in, code, ',')) {
        KeyEvent event;
        char* end = nullptr;
        const long key = std::strtol(code.c_str(), &end, 10);
        if (end == code.c_str() || key < 0 || key > KeyEvent::Key_Unknown || (*end && std::strcmp(end, "r"))) {
            std::fprintf(stderr, "-keys: '%s' is not a key code\n", code.c_str());
            status = 1;
            break;
        }
        event.key = int32_t(key);
        event.type = *end == 'r' ? KeyEvent::Release : KeyEvent::Press;
        const bool taken = canvas->keyEvent(&root, &event);
        std::printf("key %s %s: %s\n", KeyEvent::keyName(event.key), event.isPress() ? "press" : "release",
            taken ? "taken" : "not taken");
        std::fflush(stdout);
    }
    root.setItem(nullptr);
    return status;
}

int feedTouches(Context* context, const std::string& script)
{
    Object* top = context ? context->rootObject() : nullptr;
    auto* item = static_cast<Item*>(Object::castTo(top, Item::staticMetaObject()));
    Canvas* canvas = Canvas::instance();
    if (!item || !canvas) {
        std::fprintf(stderr, "-touches: the program's root object is not an item\n");
        return 1;
    }
    const float width = item->width(), height = item->height();
    if (!(width > 0) || !(height > 0)) {
        std::fprintf(stderr, "-touches: the program's root item has no size\n");
        return 1;
    }
    Canvas::Root root(true);
    root.setSizeMode(Canvas::Root::SizeIndependent);
    root.setContext(context);
    root.setItem(item);
    root.setSize(width, height);
    std::string statements = script;
    for (char& c : statements) {
        if (c == '|')
            c = ';';
    }
    const std::string error = runInputScript(*canvas, &root, statements, 0.016);
    std::fflush(stdout);
    if (!error.empty())
        std::fprintf(stderr, "-touches: %s\n", error.c_str());
    canvas->cancelTouches(&root);
    root.setItem(nullptr);
    return error.empty() ? 0 : 1;
}

int switchDevice(const std::string& model)
{
    const KString name = KString::fromUtf8(model);
    bool known = false;
    for (const DeviceInfo::Device& device : DeviceInfo::table())
        known = known || (!device.modelId.isEmpty() && name.startsWith(device.modelId));
    Canvas* canvas = Canvas::instance();
    if (!known || !canvas) {
        std::fprintf(stderr, "-device: '%s' is no model of the device table\n", model.c_str());
        return 1;
    }
    DeviceInfo::setPlatformName(name);
    canvas->advance(true, canvas->clock() + 0.016);
    std::fflush(stdout);
    return 0;
}

} // namespace

int main(int argc, char** argv)
{
    KivoTest::RunOptions options;
    for (int i = 1; i < argc; ++i) {
        if (!std::strcmp(argv[i], "-module-out") && i + 1 < argc) {
            options.moduleOut = KString::fromCString(argv[++i]);
        } else if (!std::strcmp(argv[i], "-module-in") && i + 1 < argc) {
            options.moduleIn = KString::fromCString(argv[++i]);
        } else if (!std::strcmp(argv[i], "-time-limit") && i + 1 < argc) {
            options.timeLimitMs = static_cast<unsigned>(std::strtoul(argv[++i], nullptr, 10));
        } else if (!std::strcmp(argv[i], "-keys") && i + 1 < argc) {
            const std::string keys = argv[++i];
            options.whenSettled = [keys](Context* context) { return feedKeys(context, keys); };
        } else if (!std::strcmp(argv[i], "-touches") && i + 1 < argc) {
            const std::string script = argv[++i];
            options.whenSettled = [script](Context* context) { return feedTouches(context, script); };
        } else if (!std::strcmp(argv[i], "-collect")) {
            options.collectEveryTurn = true;
        } else if (!std::strcmp(argv[i], "-device") && i + 1 < argc) {
            const std::string model = argv[++i];
            options.whenSettled = [model](Context*) { return switchDevice(model); };
        } else if (argv[i][0] != '-' && options.mainFile.isEmpty()) {
            options.mainFile = KString::fromCString(argv[i]);
        } else {
            std::fprintf(stderr,
                "usage: %s [-module-out <file>] [-module-in <file>] [-time-limit <ms>] [<main file>]\n", argv[0]);
            return 2;
        }
    }
    if (options.mainFile.isEmpty() == options.moduleIn.isEmpty()) {
        std::fprintf(
            stderr, "usage: %s [-module-out <file>] [-module-in <file>] [-time-limit <ms>] [<main file>]\n", argv[0]);
        return 2;
    }
    return KivoTest::runProject(options, stderr);
}
