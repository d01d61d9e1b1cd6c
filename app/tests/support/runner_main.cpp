// A test-only program: runs a project without a screen (see project_runner.h).
//   kivo_test_runner [-module-out <file>] [-module-in <file>] [-time-limit <ms>]
//                    [-keys <codes>] [-touches <script>] [-focused] [-device <model>]
//                    [-on-device <model>] [-collect] [<main file>]
// -keys: once the run has settled, the program's root item is shown on a
// root of a focused window and each key code of the comma-separated list
// ("14" a press, "14r" a release) goes to Canvas::keyEvent, as a window would
// send it; what the canvas answered is printed ("key Key_A press: taken").
// Modifier letters before a "+" are held with the key (S Shift, C Command,
// O Option, T Control: "S+2" is Shift+Left), and an entry that starts with
// "'" types its characters, one press each with the character as its text
// ("'hello"). A code may carry "/"-separated fields: "m=<bits>" the event's
// modifiers, "t=<text>" its text, "c=<characters>" its second text,
// "repeat" an auto-repeat. Two other entries: "hold=<bits>" sets the
// modifier keys held now, "keyboard=<inset>" sends a software keyboard change
// through Canvas::keyboardEvent, and "nav=<0|1>" switches the root's arrow-key
// navigation off or on. The canvas turns one 16 ms tick after each key and
// keyboard change, as the frame loop of a window would.
// -touches: once the run has settled, the root item is shown on a root of its
// own size and the input script (the statements of runInputScript: press,
// move, release, wheel, ... stamped "@<n>ms") goes to Canvas::touchEvent and
// wheelEvent, the clock stepping in 16 ms ticks between stamps. "|"
// separates statements too (the fixtures' args.txt cannot hold ";"). A
// script error is printed ("-touches: line 2: ...") and the status is 1.
// -focused: the root of -touches is in a focused window, so that items
// taking focus from a touch get keyboard focus.
// -on-device: the run imitates the device of that model from its start
// (items that choose a behaviour by device when they are made see it).
// -safe-area: "<left>,<right>,<top>,<bottom>", the main root's safe-area
// insets from the start; the program's root item is shown on the main root
// and the canvas passes them down to its items.
// -collect: a garbage collection runs at every tick of the run (the canvas
// collects only when one was asked for); the run fails when none ran.
// -web: web dialogs open windows of a test backend (each of its events is
// printed: "web #1 opens", "web #1 loads <url>", "web #1 closed"), and once
// the run has settled the comma-separated actions run: "dismiss" (the user
// closes the newest open window), "go=<url>" (its page goes to url),
// "late=<n>" (window n reports a close again, as a late report would),
// "tick" (the canvas turns once, delivering queued changed handlers).
// -replace: "<file>=<with>" pairs, comma-separated, of files of the project's
// folder. The project runs from a copy of its folder (a temporary folder,
// removed at the end); once the run has settled, each <with> is copied over
// its <file> in turn, and the run goes on, ticking, until the texture loader
// has reloaded what showed the file (5 s at most) and one more tick has
// delivered the changed handlers.
// -keys and -touches may be given together and more than once: the lists
// and scripts run in the order given on one root (of the item's size, its
// window focused from the first key list on, or from the start with
// -focused); each script's stamps count from the clock's time when it
// starts. After the last one the canvas turns one more tick, so that the
// changed handlers its last statement queued run before the run ends.
// -touches and -keys take their script from a file with "@<file>" (relative
// to the project's folder), one statement or entry a line; between the
// steps of either the main loop runs what was posted to it (a picture an
// input handler started loading finishes).
// -http-server: "<folder>", a folder of the project served over HTTP on
// the loopback interface (a file by its path, "?delay=<ms>" answering that
// much later, a missing file 404). The project runs from a copy of its
// folder in which every "http://loopback.test" of its .kivo and .json files
// names that server and every "http://refused.test" an address where
// nothing listens (127.0.0.2); so does a "http://loopback.test" in the
// variables naming the map's tile server and geocoder (KIVO_MAP_TILES,
// KIVO_GEOCODER_URL). A run waits for the HTTP exchanges it started.
// -time-limit: the run ends at the limit even while one step has not
// returned (a watchdog thread prints the limit's line and ends the process).
// -device: once the run has settled, the device the run time imitates
// becomes the model named (a platform string of the device table, as the
// simulator sets it) and the canvas turns one tick, so that what follows the
// device (conditioned values, their bindings and changed handlers) is printed.
#include "app/tests/support/look_options.h"
#include "app/tests/support/project_runner.h"
#include "app/tests/support/webkit_dialog_driver.h"
#include "core/device/device_info.h"
#include "core/eventloop/platform/runloop.h"
#include "core/text/platform/text_glyph_cache.h"
#include "ide/items/ide_item_module.h"
#include "ide/items/kivo_help_link_gesture.h"
#include "ide/shell/resources.h"
#include "ide/shell/shell_item_module.h"
#include "runtime/canvas/canvas.h"
#include "runtime/canvas/canvas_frame_loop.h"
#include "runtime/canvas/canvas_input.h"
#include "runtime/input/input.h"
#include "runtime/input/key_event.h"
#include "runtime/input/keyboard_event.h"
#include "runtime/items/item.h"
#include "runtime/textures/texture_loader.h"
#include "support/fake_web_dialog_backend.h"
#include "support/http_test_server.h"
#include "support/input_recording.h"
#include "support/xvfb_server.h"
#include "vm/object/context.h"
#include "vm/object/meta_object.h"

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

namespace {

// The key code of a typed character: its letter or digit key, else none.
int32_t keyOfCharacter(char c)
{
    if (c >= 'a' && c <= 'z')
        return KeyEvent::Key_A + (c - 'a');
    if (c >= 'A' && c <= 'Z')
        return KeyEvent::Key_A + (c - 'A');
    if (c >= '0' && c <= '9')
        return KeyEvent::Key_0 + (c - '0');
    return KeyEvent::Key_Unknown;
}

std::string modifierNames(uint32_t modifiers)
{
    std::string out;
    const std::pair<uint32_t, const char*> names[] = {
        {0x1, "Shift+"}, {0x2, "Command+"}, {0x4, "Option+"}, {0x8, "Control+"}};
    for (const auto& [bit, name] : names) {
        if (modifiers & bit)
            out += name;
    }
    return out;
}

// Parses "[SCOT]+code[r]"; false for anything else.
bool parseKey(const std::string& entry, KeyEvent& event)
{
    std::string rest = entry;
    uint32_t modifiers = 0;
    if (const size_t plus = entry.find('+'); plus != std::string::npos) {
        for (char c : entry.substr(0, plus)) {
            const char* letters = "SCOT";
            const char* at = std::strchr(letters, c);
            if (!at || !c)
                return false;
            modifiers |= 1u << (at - letters);
        }
        rest = entry.substr(plus + 1);
    }
    char* end = nullptr;
    const long key = std::strtol(rest.c_str(), &end, 10);
    if (end == rest.c_str() || key < 0 || key > KeyEvent::Key_Unknown || (*end && std::strcmp(end, "r")))
        return false;
    event.key = int32_t(key);
    event.modifiers = modifiers;
    event.type = *end == 'r' ? KeyEvent::Release : KeyEvent::Press;
    return true;
}

// An input script given on the command line, or "@<file>": the file's text
// (a path relative to the project's folder, else to the working folder).
bool scriptText(const std::string& given, const std::string& mainFile, std::string& text)
{
    namespace fs = std::filesystem;
    if (given.empty() || given[0] != '@') {
        text = given;
        return true;
    }
    fs::path file = given.substr(1);
    std::error_code error;
    if (file.is_relative() && !mainFile.empty()) {
        const fs::path inProject = fs::absolute(mainFile, error).parent_path() / file;
        if (!error && fs::exists(inProject, error))
            file = inProject;
    }
    std::ifstream in(file, std::ios::binary);
    if (!in)
        return false;
    text.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    // A file's lines are statements too.
    for (char& c : text) {
        if (c == '\n')
            c = ';';
    }
    return true;
}

// Sends a -keys list to a root that shows the program; the window is
// focused first.
int feedKeys(Canvas* canvas, Canvas::Root& root, const std::string& list)
{
    root.setWindowFocused(true);
    std::istringstream in(list);
    std::string entry;
    int status = 0;
    // A window turns the frame loop between keystrokes: the changed handlers
    // queued by a key (focus moves, text edits) run before the next one.
    auto turn = [&] {
        canvas->frameLoop().advance(true, canvas->frameLoop().clock() + 0.016);
        KivoTest::runPostedWork();
        std::fflush(stdout);
    };
    auto send = [&](KeyEvent& event) {
        const bool taken = canvas->input().keyEvent(&root, &event);
        std::string typed;
        if (!event.text.isEmpty())
            typed = " '" + event.text.toStdString() + "'";
        std::printf("key %s%s%s %s: %s\n", modifierNames(event.modifiers).c_str(), KeyEvent::keyName(event.key),
            typed.c_str(), event.isPress() ? "press" : "release", taken ? "taken" : "not taken");
        std::fflush(stdout);
        turn();
    };
    while (std::getline(in, entry, ',')) {
        if (entry.rfind("hold=", 0) == 0) {
            Input::setCurrentModifiers(uint32_t(std::strtoul(entry.c_str() + 5, nullptr, 10)));
            continue;
        }
        if (entry.rfind("nav=", 0) == 0) {
            root.setKeyNavigation(entry != "nav=0");
            continue;
        }
        if (entry.rfind("keyboard=", 0) == 0) {
            auto payload = std::make_shared<KeyboardEventPayload>();
            payload->value = std::strtof(entry.c_str() + 9, nullptr);
            const bool taken = canvas->input().keyboardEvent(&root, payload);
            std::printf("keyboard %g: %s\n", double(payload->value), taken ? "taken" : "not taken");
            std::fflush(stdout);
            turn();
            continue;
        }
        if (!entry.empty() && entry[0] == '\'') {
            for (char c : entry.substr(1)) {
                KeyEvent event;
                event.key = keyOfCharacter(c);
                event.text = KString::fromUtf8(std::string(1, c));
                send(event);
            }
            continue;
        }
        std::vector<std::string> fields;
        {
            std::istringstream parts(entry);
            std::string field;
            while (std::getline(parts, field, '/'))
                fields.push_back(field);
        }
        KeyEvent event;
        bool bad = fields.empty() || !parseKey(fields[0], event);
        for (size_t i = 1; i < fields.size() && !bad; ++i) {
            const std::string& f = fields[i];
            if (f.rfind("m=", 0) == 0)
                event.modifiers |= uint32_t(std::strtoul(f.c_str() + 2, nullptr, 10));
            else if (f.rfind("t=", 0) == 0)
                event.text = KString::fromUtf8(f.substr(2));
            else if (f.rfind("c=", 0) == 0)
                event.keyCharacters = KString::fromUtf8(f.substr(2));
            else if (f == "repeat")
                event.isAutoRepeat = true;
            else
                bad = true;
        }
        if (bad) {
            std::fprintf(stderr, "-keys: '%s' is not a key code\n", entry.c_str());
            status = 1;
            break;
        }
        send(event);
    }
    return status;
}

// Runs a -touches script on a root that shows the program, its stamps
// counted from the canvas clock's time when it starts.
int feedTouches(Canvas* canvas, Canvas::Root& root, const std::string& script)
{
    // The double tap's clock follows the canvas clock that the script steps.
    Input::setHostClock([canvas] { return uint64_t(canvas->frameLoop().clock() * 1e9); });
    std::string statements = script;
    for (char& c : statements) {
        if (c == '|')
            c = ';';
    }
    const std::string error =
        runInputScript(*canvas, &root, statements, 0.016, &KivoTest::runPostedWork, canvas->frameLoop().clock());
    std::fflush(stdout);
    if (!error.empty())
        std::fprintf(stderr, "-touches: %s\n", error.c_str());
    canvas->input().cancelTouches(&root);
    Input::setHostClock(nullptr);
    return error.empty() ? 0 : 1;
}

// One -keys list or -touches script, in the order of the arguments.
struct InputStep {
    bool keys = false;
    std::string script; // the argument: the text, or "@<file>"
};

// Shows the program's root item on one root and runs the steps in turn:
// a root of the item's size when any step is a touch script (a window
// focused from the start with -focused, from the first key list on
// otherwise), else one sized by the item. A last tick delivers the changed
// handlers the last statement queued, as the next frame of a window would.
int feedInput(Context* context, const std::vector<InputStep>& steps, bool focused, const std::string& mainFile)
{
    Object* top = context ? context->rootObject() : nullptr;
    auto* item = static_cast<Item*>(Object::castTo(top, Item::staticMetaObject()));
    Canvas* canvas = Canvas::instance();
    bool touches = false;
    for (const InputStep& step : steps)
        touches = touches || !step.keys;
    const char* option = touches ? "-touches" : "-keys";
    if (!item || !canvas) {
        std::fprintf(stderr, "%s: the program's root object is not an item\n", option);
        return 1;
    }
    const float width = item->width(), height = item->height();
    if (touches && (!(width > 0) || !(height > 0))) {
        std::fprintf(stderr, "-touches: the program's root item has no size\n");
        return 1;
    }
    Canvas::Root root(true);
    root.setSizeMode(Canvas::Root::SizeIndependent);
    root.setContext(context);
    root.setItem(item);
    if (touches)
        root.setSize(width, height);
    if (focused)
        root.setWindowFocused(true);
    // Known to the canvas when keys go to it, so that the program's root
    // look-ups find it.
    const bool keys = std::any_of(steps.begin(), steps.end(), [](const InputStep& s) { return s.keys; });
    if (keys)
        canvas->addRoot(&root);
    int status = 0;
    for (const InputStep& step : steps) {
        std::string text;
        if (!scriptText(step.script, mainFile, text)) {
            std::fprintf(stderr, "%s: cannot read %s\n", step.keys ? "-keys" : "-touches", step.script.c_str() + 1);
            status = 1;
            break;
        }
        if (step.keys) {
            // A file's lines are entries too.
            for (char& c : text) {
                if (c == ';')
                    c = ',';
            }
            status = feedKeys(canvas, root, text);
        } else {
            status = feedTouches(canvas, root, text);
        }
        if (status != 0)
            break;
    }
    canvas->frameLoop().advance(true, canvas->frameLoop().clock() + 0.016);
    KivoTest::runPostedWork();
    std::fflush(stdout);
    if (keys)
        canvas->removeRoot(&root);
    root.setWindowFocused(false);
    root.setItem(nullptr);
    return status;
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
    canvas->frameLoop().advance(true, canvas->frameLoop().clock() + 0.016);
    std::fflush(stdout);
    return 0;
}

// Copies a project folder into a fresh temporary folder; empty on failure.
std::string copyProjectFolder(const std::string& mainFile, std::string& copiedMain)
{
    namespace fs = std::filesystem;
    std::error_code error;
    const fs::path main = fs::absolute(mainFile, error);
    char pattern[] = "/tmp/kivo-replace-XXXXXX";
    if (error || !mkdtemp(pattern))
        return {};
    const fs::path folder(pattern);
    fs::copy(main.parent_path(), folder, fs::copy_options::recursive, error);
    if (error) {
        fs::remove_all(folder, error);
        return {};
    }
    copiedMain = (folder / main.filename()).string();
    return folder.string();
}

int replaceFiles(const std::string& folder, const std::string& list)
{
    namespace fs = std::filesystem;
    Canvas* canvas = Canvas::instance();
    std::shared_ptr<Platform::RunLoop> loop = Platform::RunLoop::current();
    std::istringstream in(list);
    std::string entry;
    while (std::getline(in, entry, ',')) {
        const size_t equals = entry.find('=');
        if (equals == std::string::npos || !canvas) {
            std::fprintf(stderr, "-replace: '%s' is not <file>=<with>\n", entry.c_str());
            return 1;
        }
        const fs::path target = fs::path(folder) / entry.substr(0, equals);
        const fs::path with = fs::path(folder) / entry.substr(equals + 1);
        // Loads and reloads still on their way end first, so that the swap
        // is a change after them and the lines it prints are the same on
        // every run.
        const auto settled = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (TextureLoader::global().pendingJobs() > 0 && std::chrono::steady_clock::now() < settled) {
            loop->runFor(2000000);
            TextureLoader::global().installFinished();
            canvas->frameLoop().advance(true, canvas->frameLoop().clock() + 0.016);
        }
        const int64_t before = TextureLoader::global().reloadCount();
        std::error_code error;
        // Written in place, as an editor saves: the watcher sees the write end.
        fs::copy_file(with, target, fs::copy_options::overwrite_existing, error);
        if (error) {
            std::fprintf(stderr, "-replace: cannot copy '%s': %s\n", entry.c_str(), error.message().c_str());
            return 1;
        }
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (TextureLoader::global().reloadCount() == before && std::chrono::steady_clock::now() < until) {
            loop->runFor(2000000);
            TextureLoader::global().installFinished();
            canvas->frameLoop().advance(true, canvas->frameLoop().clock() + 0.016);
        }
        if (TextureLoader::global().reloadCount() == before) {
            std::fprintf(stderr, "-replace: nothing reloaded '%s' within 20 s\n", entry.c_str());
            return 1;
        }
        canvas->frameLoop().advance(true, canvas->frameLoop().clock() + 0.016);
        std::fflush(stdout);
    }
    return 0;
}

int runWebActions(FakeWebDialogBackend& backend, const std::string& list)
{
    std::istringstream in(list);
    std::string entry;
    while (std::getline(in, entry, ',')) {
        bool done = false;
        if (entry == "dismiss") {
            done = backend.dismiss();
        } else if (entry.rfind("go=", 0) == 0) {
            done = backend.navigate(entry.substr(3));
        } else if (entry == "tick") {
            if (Canvas* canvas = Canvas::instance())
                canvas->frameLoop().advance(true, canvas->frameLoop().clock() + 0.016);
            done = true;
        } else if (entry.rfind("late=", 0) == 0) {
            backend.reportDismissed(int(std::strtol(entry.c_str() + 5, nullptr, 10)));
            done = true;
        } else {
            std::fprintf(stderr, "-web: '%s' is not an action\n", entry.c_str());
            return 1;
        }
        if (!done)
            backend.note("web: no open window for " + entry);
    }
    std::fflush(stdout);
    return 0;
}

// The loopback server of -http-server: the files of one folder, by path
// ("?delay=<ms>" waits that long before answering), a missing one 404.
KivoTest::HttpTestReply serveFolder(const std::filesystem::path& root, const KivoTest::HttpTestRequest& request)
{
    std::string path = request.target, query;
    if (const size_t mark = path.find('?'); mark != std::string::npos) {
        query = path.substr(mark + 1);
        path.resize(mark);
    }
    int delayMs = 0;
    if (const size_t at = query.find("delay="); at != std::string::npos)
        delayMs = std::atoi(query.c_str() + at + 6);
    KivoTest::HttpTestReply reply;
    std::ifstream in;
    if (!path.empty() && path[0] == '/' && path.find("..") == std::string::npos)
        in.open(root / path.substr(1), std::ios::binary);
    if (!in || std::filesystem::is_directory(root / path.substr(1))) {
        reply = KivoTest::HttpTestReply::make(404, "not found");
    } else {
        const std::string body((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        const std::string extension = std::filesystem::path(path).extension().string();
        const char* type = extension == ".json" ? "application/json"
            : extension == ".html"              ? "text/html"
                                                : "text/plain";
        reply = KivoTest::HttpTestReply::make(request.method == "GET" ? 200 : 405, body, type);
    }
    reply.delayMs = delayMs;
    return reply;
}

// The map's tile server and geocoder variables name the loopback server
// where they say "http://loopback.test".
void pointVariablesAtServer(int port)
{
    const std::string name = "http://loopback.test";
    for (const char* variable : {"KIVO_MAP_TILES", "KIVO_GEOCODER_URL"}) {
        const char* value = std::getenv(variable);
        if (!value)
            continue;
        std::string text = value;
        const std::string address = "http://127.0.0.1:" + std::to_string(port);
        for (size_t at = text.find(name); at != std::string::npos; at = text.find(name, at + address.size()))
            text.replace(at, name.size(), address);
        setenv(variable, text.c_str(), 1);
    }
}

// Puts the loopback addresses into the project files of a copied folder:
// "http://loopback.test" becomes the server's address and
// "http://refused.test" one where nothing listens (the server's port on
// another loopback address: the server listens on 127.0.0.1 only).
bool pointAtServer(const std::string& folder, int port)
{
    namespace fs = std::filesystem;
    const std::pair<std::string, std::string> names[] = {
        {"http://loopback.test", "http://127.0.0.1:" + std::to_string(port)},
        {"http://refused.test", "http://127.0.0.2:" + std::to_string(port)}};
    std::error_code error;
    for (const fs::directory_entry& entry : fs::recursive_directory_iterator(folder, error)) {
        const std::string extension = entry.path().extension().string();
        if (!entry.is_regular_file() || (extension != ".kivo" && extension != ".json"))
            continue;
        std::ifstream in(entry.path(), std::ios::binary);
        std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        in.close();
        for (const auto& [name, address] : names) {
            for (size_t at = text.find(name); at != std::string::npos; at = text.find(name, at + address.size()))
                text.replace(at, name.size(), address);
        }
        std::ofstream out(entry.path(), std::ios::binary | std::ios::trunc);
        if (!out.write(text.data(), std::streamsize(text.size())))
            return false;
    }
    return !error;
}

} // namespace

int main(int argc, char** argv)
{
    KivoTest::RunOptions options;
    // Kept to the process's end: windows close as the run's contexts go.
    FakeWebDialogBackend* web = nullptr;
    // -webkit: actions on the real web dialog windows once the run settled;
    // -xvfb: the run has an X server of its own.
    std::string webkitActions;
    bool startXvfb = false;
    std::string replacements;
    std::string servedFolder;
    // Read before -touches makes its closure.
    bool focusedTouches = false;
    // The -keys lists and -touches scripts, run one after the other on one root.
    std::vector<InputStep> inputSteps;
    // -ide: the program is one of the environment's own, which sees its item types.
    bool ideItems = false;
    for (int i = 1; i < argc; ++i) {
        if (!std::strcmp(argv[i], "-focused"))
            focusedTouches = true;
    }
    for (int i = 1; i < argc; ++i) {
        if (!std::strcmp(argv[i], "-module-out") && i + 1 < argc) {
            options.moduleOut = KString::fromCString(argv[++i]);
        } else if (!std::strcmp(argv[i], "-module-in") && i + 1 < argc) {
            options.moduleIn = KString::fromCString(argv[++i]);
        } else if (!std::strcmp(argv[i], "-time-limit") && i + 1 < argc) {
            options.timeLimitMs = static_cast<unsigned>(std::strtoul(argv[++i], nullptr, 10));
        } else if ((!std::strcmp(argv[i], "-keys") || !std::strcmp(argv[i], "-touches")) && i + 1 < argc) {
            const bool keys = !std::strcmp(argv[i], "-keys");
            inputSteps.push_back(InputStep{keys, argv[++i]});
            options.whenSettled = [&inputSteps, focusedTouches, &options](Context* context) {
                return feedInput(context, inputSteps, focusedTouches, options.mainFile.toStdString());
            };
        } else if (!std::strcmp(argv[i], "-http-server") && i + 1 < argc) {
            servedFolder = argv[++i];
        } else if (!std::strcmp(argv[i], "-ide")) {
            ideItems = true;
        } else if (!std::strcmp(argv[i], "-focused")) {
            // Read above.
        } else if (!std::strcmp(argv[i], "-on-device") && i + 1 < argc) {
            const KString name = KString::fromCString(argv[++i]);
            bool known = false;
            for (const DeviceInfo::Device& device : DeviceInfo::table())
                known = known || (!device.modelId.isEmpty() && name.startsWith(device.modelId));
            if (!known) {
                std::fprintf(stderr, "-on-device: '%s' is no model of the device table\n", argv[i]);
                return 2;
            }
            DeviceInfo::setPlatformName(name);
        } else if (!std::strcmp(argv[i], "-web") && i + 1 < argc) {
            const std::string actions = argv[++i];
            if (!web)
                web = new FakeWebDialogBackend;
            web->echo = true;
            FakeWebDialogBackend* backend = web;
            options.whenSettled = [backend, actions](Context*) { return runWebActions(*backend, actions); };
        } else if (!std::strcmp(argv[i], "-webkit") && i + 1 < argc) {
            webkitActions = argv[++i];
        } else if (!std::strcmp(argv[i], "-xvfb")) {
            startXvfb = true;
        } else if (!std::strcmp(argv[i], "-own-module")) {
            options.fontLookupFlags |=
                TextGlyphCache::LookupContext::AvenirSubstitution | TextGlyphCache::LookupContext::InternalNames;
        } else if (const int look = KivoTest::readLookOption(argc, argv, i, options)) {
            if (look < 0)
                return 2;
        } else if (!std::strcmp(argv[i], "-collect")) {
            options.collectEveryTurn = true;
        } else if (!std::strcmp(argv[i], "-replace") && i + 1 < argc) {
            replacements = argv[++i];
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
    std::string copiedFolder;
    if (!replacements.empty() || !servedFolder.empty()) {
        std::string copiedMain;
        const std::string projectMain = options.mainFile.toStdString();
        copiedFolder = options.mainFile.isEmpty() ? std::string() : copyProjectFolder(projectMain, copiedMain);
        if (copiedFolder.empty()) {
            std::fprintf(stderr, "%s: the project folder could not be copied\n",
                replacements.empty() ? "-http-server" : "-replace");
            return 1;
        }
        options.mainFile = KString::fromUtf8(copiedMain);
        if (!replacements.empty()) {
            options.whenSettled = [copiedFolder, replacements](
                                      Context*) { return replaceFiles(copiedFolder, replacements); };
        }
    }
    // -http-server: a loopback HTTP server of the files of a folder of the
    // project, which the project's files reach as http://loopback.test.
    std::unique_ptr<KivoTest::HttpTestServer> server;
    if (!servedFolder.empty()) {
        const std::filesystem::path root = std::filesystem::path(copiedFolder) / servedFolder;
        server = std::make_unique<KivoTest::HttpTestServer>(
            [root](const KivoTest::HttpTestRequest& request) { return serveFolder(root, request); });
        if (!pointAtServer(copiedFolder, server->port())) {
            std::fprintf(stderr, "-http-server: the project's files could not be rewritten\n");
            return 1;
        }
        pointVariablesAtServer(server->port());
    }
    // A run stuck inside one step still ends at its time limit.
    options.watchdog = true;
    std::unique_ptr<KivoTest::XvfbServer> xvfb;
    if (startXvfb) {
        xvfb = std::make_unique<KivoTest::XvfbServer>(KivoTest::XvfbServer::windowTestOptions(false));
        if (!xvfb->running()) {
            std::fprintf(stderr, "-xvfb: %s\n", xvfb->error().c_str());
            return 1;
        }
        setenv("DISPLAY", xvfb->display().c_str(), 1);
    }
    if (!webkitActions.empty()) {
        options.whenSettled = [&webkitActions, &server](Context*) {
            KivoTest::WebKitDriverHooks hooks;
            const char* display = std::getenv("DISPLAY");
            hooks.display = display ? display : "";
            hooks.requests = [&server] {
                return server ? server->requests() : std::vector<KivoTest::HttpTestRequest>();
            };
            hooks.tick = [] {
                if (Canvas* canvas = Canvas::instance())
                    canvas->frameLoop().advance(true, canvas->frameLoop().clock() + 0.016);
            };
            return KivoTest::runWebKitActions(webkitActions, hooks);
        };
    }
    // The environment's own item types follow the built-in ones.
    KivoTest::prepareRunTime();
    if (ideItems) {
        // As the environment compiles its own modules: the IDE namespace,
        // then the shell's; the theme finds its resources.
        options.nativeLibraries.push_back(registerIdeItemTypes());
        options.nativeLibraries.push_back(shellItemModule());
        installShellResourceHooks();
        // The environment's link opener, as a line of the run's output.
        KivoHelpLinkGesture::setLinkOpener([](const KString& target) {
            std::printf("open link %s\n", target.toUtf8().toStdString().c_str());
            std::fflush(stdout);
        });
    }
    const int status = KivoTest::runProject(options, stderr);
    server.reset();
    if (!copiedFolder.empty()) {
        std::error_code error;
        std::filesystem::remove_all(copiedFolder, error);
    }
    return status;
}
