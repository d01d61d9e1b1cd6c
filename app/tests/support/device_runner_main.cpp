// A test-only program: a headless device that serves the preview link.
//   kivo_device_runner [-size <w>x<h>] [-scale <s>] [-stepped]
//                      [-viewer <pack>] [-print-debug <file>] [-share-service <url>]
//                      (-listen <address>:<port> | -fd <descriptor>)
// The canvas's main root has the given size and the device the given pixel
// scale; the frame loop ticks at 60 Hz on the host clock, or by exactly
// 16 ms a tick with -stepped. -listen serves TCP at the address (port 0
// takes a free port and prints "port <n>"); -fd serves an inherited stream
// socket and ends with status 0 when its peer closes it. -viewer names the
// viewer pack, whose "main.kivo" is the startup program. Every write of a
// startup property prints "startup <name>=<value>", and each program shown
// prints its live values, "live <index> type <type> <file>:<line>:<column>".
// -print-debug writes the shown program's compounds to a file as JSON each
// time a program with debug data is shown: per compound its id, flags and
// objects (running index, name, nested compound id or 0) and its declared
// properties (property index, whether static, the declaration's source), so
// that a peer builds object references from data.
// Standard input takes one command a line: "tap <x> <y>" touches the main
// root at a point and lets go ("tapped <x> <y>"); "share <id>" shows a shared
// project (printing "share refused" when the device refuses), "restartShare",
// "deleteShare" and "refreshShare" are the startup program's share commands,
// and "frame <png>" saves the main root's picture as the inspector paints it,
// with its highlights ("frame saved <png>").
#include "app/tests/support/project_runner.h"
#include "compiler/components/debug_member_variable.h"
#include "core/device/device_info.h"
#include "core/eventloop/event_loop.h"
#include "core/eventloop/platform/runloop.h"
#include "core/eventloop/socket_notifier.h"
#include "core/gl/platform/gl_context.h"
#include "core/image/kimage.h"
#include "core/json/json_value.h"
#include "core/link/link_address.h"
#include "core/settings/ksettings.h"
#include "link/inspector/highlight_paint_visitor.h"
#include "link/server/kc_server.h"
#include "runtime/canvas/canvas.h"
#include "runtime/canvas/canvas_frame_loop.h"
#include "runtime/canvas/canvas_input.h"
#include "runtime/paint/canvas_gl.h"
#include "runtime/paint/gl_api.h"
#include "runtime/textures/texture_loader.h"
#include "vm/debug/debug_data.h"
#include "vm/object/object.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

#include <unistd.h>
#include <vector>

namespace {

int usage(const char* program)
{
    std::fprintf(stderr,
        "usage: %s [-size <w>x<h>] [-scale <s>] [-stepped] [-viewer <pack>] [-print-debug <file>] [-share-service "
        "<url>] (-listen "
        "<address>:<port> | -fd <descriptor>)\n",
        program);
    return 2;
}

void printProperty(const KString& name, const DebuggerVariant& value)
{
    std::printf("startup %s=%s\n", name.toStdString().c_str(), value.toString().toUtf8().toStdString().c_str());
    std::fflush(stdout);
}

void printLiveValues(const KCServer& server)
{
    const std::shared_ptr<Helium::Debug::Data> data = server.shownDebugData();
    if (!data)
        return;
    for (const Helium::Debug::ValueRecord* record : data->records()) {
        if (!(record->flags & Helium::Debug::ValueRecord::InUse))
            continue;
        const Helium::Debug::Position at = data->location(record->locationIndex);
        KString file = data->relativeSourcePath(at.fileId);
        if (file.isEmpty())
            file = data->sourcePath(at.fileId);
        std::printf("live %d type %d %s:%d:%d\n", record->index, int(record->constantKind),
            file.toUtf8().toStdString().c_str(), at.line, at.column);
    }
    std::fflush(stdout);
}

void printDebugData(const KCServer& server, const std::string& path)
{
    const std::shared_ptr<Helium::Debug::Data> data = server.shownDebugData();
    if (!data || path.empty())
        return;
    std::vector<const Helium::Debug::Compound*> compounds;
    for (const auto& [id, compound] : data->compounds())
        compounds.push_back(compound);
    std::sort(compounds.begin(), compounds.end(),
        [](const Helium::Debug::Compound* a, const Helium::Debug::Compound* b) { return a->id < b->id; });
    std::vector<JsonValue> list;
    for (const Helium::Debug::Compound* compound : compounds) {
        std::vector<JsonValue> objects;
        for (const Helium::Debug::Compound::Object* object : compound->objects) {
            JsonValue entry(JsonValue::Dictionary);
            entry.insert(KString("index"), JsonValue(object->index));
            entry.insert(KString("name"), object->name);
            entry.insert(KString("nested"), JsonValue(object->nested ? object->nested->id : 0));
            objects.push_back(entry);
        }
        // The declared properties the inspector reports for the compound:
        // property index, whether static, and the declaration's source.
        std::vector<JsonValue> properties;
        for (const Helium::Debug::Variable* variable : data->variables()) {
            if (variable->kind != Helium::Debug::Variable::Member || variable->compoundId != int32_t(compound->id))
                continue;
            const auto* member = static_cast<const Helium::Debug::MemberVariable*>(variable);
            if (!(member->flags & Helium::Debug::MemberVariable::Declared))
                continue;
            JsonValue property(JsonValue::Dictionary);
            property.insert(KString("index"), JsonValue(member->memberIndex));
            property.insert(KString("static"), JsonValue(member->metaObject != 0));
            property.insert(KString("source"), data->sourceTextAt(variable));
            properties.push_back(property);
        }
        JsonValue entry(JsonValue::Dictionary);
        entry.insert(KString("id"), JsonValue(compound->id));
        entry.insert(KString("flags"), JsonValue(int(compound->flags)));
        entry.insert(KString("objects"), JsonValue(objects));
        entry.insert(KString("properties"), JsonValue(properties));
        list.push_back(entry);
    }
    JsonValue document(JsonValue::Dictionary);
    document.insert(KString("buildId"), data->name());
    document.insert(KString("compounds"), JsonValue(list));
    const std::string text = document.toJson(0).toUtf8().toStdString();
    const std::string temporary = path + ".tmp";
    if (FILE* file = std::fopen(temporary.c_str(), "wb")) {
        std::fwrite(text.data(), 1, text.size(), file);
        std::fclose(file);
        std::rename(temporary.c_str(), path.c_str());
    }
}

} // namespace

int main(int argc, char** argv)
{
    float width = 320, height = 480, scale = 1;
    bool stepped = false;
    std::string listen, viewer, debugPath;
    int descriptor = -1;
    for (int i = 1; i < argc; ++i) {
        if (!std::strcmp(argv[i], "-size") && i + 1 < argc) {
            if (std::sscanf(argv[++i], "%fx%f", &width, &height) != 2)
                return usage(argv[0]);
        } else if (!std::strcmp(argv[i], "-scale") && i + 1 < argc) {
            scale = std::strtof(argv[++i], nullptr);
        } else if (!std::strcmp(argv[i], "-stepped")) {
            stepped = true;
        } else if (!std::strcmp(argv[i], "-listen") && i + 1 < argc) {
            listen = argv[++i];
        } else if (!std::strcmp(argv[i], "-viewer") && i + 1 < argc) {
            viewer = argv[++i];
        } else if (!std::strcmp(argv[i], "-print-debug") && i + 1 < argc) {
            debugPath = argv[++i];
        } else if (!std::strcmp(argv[i], "-share-service") && i + 1 < argc) {
            // The share service's base URL, stored as the setting the
            // preview server reads; its links name "share.example".
            KSettings settings;
            settings.setString(KString("share/baseUrl"), KString::fromUtf8(std::string(argv[++i])));
            settings.setString(KString("share/host"), KString("share.example"));
        } else if (!std::strcmp(argv[i], "-fd") && i + 1 < argc) {
            descriptor = std::atoi(argv[++i]);
        } else {
            return usage(argv[0]);
        }
    }
    const bool sizeOk = width >= 1 && height >= 1 && width <= 8192 && height <= 8192;
    if (!sizeOk || !(scale > 0 && scale <= 4) || listen.empty() == (descriptor < 0))
        return usage(argv[0]);
    LinkAddress address;
    int port = 0;
    if (!listen.empty()) {
        const size_t colon = listen.rfind(':');
        if (colon == std::string::npos ||
            !LinkAddress::fromText(KString::fromUtf8(listen.substr(0, colon)), &address)) {
            std::fprintf(stderr, "-listen: '%s' is not <address>:<port>\n", listen.c_str());
            return 2;
        }
        port = std::atoi(listen.c_str() + colon + 1);
    }

    KivoTest::prepareRunTime();
    DeviceInfo::setScale(scale);
    // Screenshots paint on a surfaceless context.
    static GLContext gl;
    const bool haveGL = GLContext::create(gl, false, 0) && GLApi::load();
    Canvas* canvas = Canvas::instance();
    if (!canvas) {
        static Canvas own;
        canvas = &own;
    }
    if (haveGL) {
        gl.makeCurrent();
        TextureLoader::global().startGL(&gl);
        if (!canvas->gl().setupGL(&gl))
            std::fprintf(stderr, "no GL canvas: screenshots are empty\n");
    } else {
        std::fprintf(stderr, "no GL context: screenshots are empty\n");
    }
    Canvas::Root* root = canvas->mainRoot();
    root->setSize(width, height);
    root->setScale(scale);

    KCServer server(canvas);
    server.startupPropertyChanged.connect(&printProperty);
    server.programChanged.connect([&server, &debugPath] {
        printDebugData(server, debugPath);
        printLiveValues(server);
    });
    if (!viewer.empty())
        server.setViewerPack(KString::fromUtf8(viewer));
    if (!server.loadSimulatorAgent(true))
        std::fprintf(stderr, "the startup program did not load\n");
    const uint64_t periodNs = 16666667;
    const double start = double(Canvas::hostNowNs()) / 1e9;
    server.reportDisplayTiming(uint64_t(Canvas::hostNowNs()), periodNs);
    EventLoop::mainLoop()->startTimer(16, [&] {
        canvas->frameLoop().advance(stepped, double(Canvas::hostNowNs()) / 1e9 - start);
        server.reportFrame(canvas->frameLoop().frameStatistics());
    });

    if (descriptor >= 0) {
        if (!server.attach(descriptor, true))
            return 1;
        // The agent's link: its end is the device's end.
        server.linkClosed.connect([] {
            std::fflush(nullptr);
            std::exit(0);
        });
    } else {
        server.setListenAddress(address, port);
        if (!server.enable())
            return 1;
        if (port == 0) {
            std::printf("port %d\n", server.listeningPort());
            std::fflush(stdout);
        }
    }
    // Commands on standard input, one a line.
    std::string pending;
    auto input = std::make_unique<SocketNotifier>(0, SocketNotifier::Readable);
    input->activated.connect([&](int, unsigned) {
        char chunk[4096];
        const ssize_t n = ::read(0, chunk, sizeof chunk);
        if (n <= 0) {
            // The end of the input (or none): stop watching it.
            EventLoop::mainLoop()->post([&input] { input.reset(); });
            return;
        }
        pending.append(chunk, size_t(n));
        size_t end;
        while ((end = pending.find('\n')) != std::string::npos) {
            const std::string line = pending.substr(0, end);
            pending.erase(0, end + 1);
            const size_t space = line.find(' ');
            const std::string command = line.substr(0, space);
            const std::string argument = space == std::string::npos ? std::string() : line.substr(space + 1);
            if (command == "share") {
                if (!server.showShare(KString::fromUtf8(argument)))
                    std::printf("share refused\n");
            } else if (command == "restartShare") {
                server.restartShare();
            } else if (command == "deleteShare") {
                server.deleteShare();
            } else if (command == "refreshShare") {
                server.refreshShare();
            } else if (command == "tap") {
                // A finger down and up at a point of the main root.
                float x = 0, y = 0;
                Canvas::Root* main = canvas->mainRoot();
                const _Vector2<float> size = main->size();
                if (std::sscanf(argument.c_str(), "%f %f", &x, &y) == 2 && size.x > 0 && size.y > 0) {
                    const double now = canvas->frameLoop().clock();
                    const CanvasInput::TouchData touch{{x / size.x, y / size.y}, 1, now};
                    canvas->input().touchEvent(main, CanvasInput::TouchBegan, touch, CanvasInput::FingerSource);
                    canvas->input().touchEvent(main, CanvasInput::TouchEnded, touch, CanvasInput::FingerSource);
                    std::printf("tapped %g %g\n", double(x), double(y));
                } else {
                    std::printf("tap needs <x> <y>\n");
                }
            } else if (command == "frame" && !argument.empty()) {
                Object::flushPolish();
                const KImage image = canvas->gl().grabRoot(canvas->mainRoot(), server.highlightVisitor());
                if (!image.isNull() && image.save(KString::fromUtf8(argument)))
                    std::printf("frame saved %s\n", argument.c_str());
                else
                    std::printf("frame failed %s\n", argument.c_str());
            } else if (!command.empty()) {
                std::printf("unknown command %s\n", command.c_str());
            }
            std::fflush(stdout);
        }
    });
    Platform::RunLoop::current()->run();
    return 0;
}
