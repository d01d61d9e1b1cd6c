// The code editor's side of a live value change, for the link peer that
// shows it on a device: compiles a file in process with debug data, opens
// it in a headless code editor panel with that build, puts the cursor after
// a marker, scrubs the handle there by a drag distance and writes the
// packets the panel sends, as link frames, to a file.
//   kivo_live_value_writer <file.kivo> <marker> <drag> <frames file>
// Prints "record INDEX LINE" for the build's record under the cursor (line
// 1-based) and "text TEXT" for the file after the scrub (line breaks as
// "\n").
#include "compiler/components/compiler.h"
#include "core/log/kc_packet.h"
#include "core/text/text_document.h"
#include "ide/editor/code_editor_live_values.h"
#include "ide/editor/kivo_code_editor.h"
#include "ide/project/drives/ide_drive.h"
#include "runtime/registry/builtin_component_types.h"
#include "support/editor_flags.h"
#include "vm/debug/debug_data.h"
#include "vm/object/component_type_registry.h"
#include "vm/object/object.h"

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

int main(int argc, char** argv)
{
    if (argc != 5) {
        std::fprintf(stderr, "usage: %s <file.kivo> <marker> <drag> <frames file>\n", argv[0]);
        return 2;
    }
    const std::filesystem::path file = std::filesystem::absolute(argv[1]);
    std::ifstream in(file, std::ios::binary);
    if (!in) {
        std::fprintf(stderr, "cannot read %s\n", argv[1]);
        return 1;
    }
    std::stringstream bytes;
    bytes << in.rdbuf();
    const std::string source = bytes.str();
    const std::string marker = argv[2];
    if (source.find(marker) == std::string::npos) {
        std::fprintf(stderr, "no \"%s\" in the file\n", marker.c_str());
        return 1;
    }

    BuiltinComponentTypes::install();
    ComponentTypeRegistry::registerBuiltins();
    auto data = std::make_shared<Helium::Debug::Data>(KString("build:writer"));
    const FS::Path main = KivoProjectDrive::forLocalPath(KString::fromUtf8(file.parent_path().string()))
                              .child(KString::fromUtf8(file.filename().string()));
    Helium::Compiler compiler;
    compiler.compile(main, data.get());
    if (!compiler.errors().empty()) {
        std::fprintf(stderr, "the file does not compile\n");
        return 1;
    }

    IdeTest::FlagsEnvironment environment;
    KivoCodeEditor editor(&environment);
    std::string frames;
    editor.liveValues()->setPacketSink([&frames](const KCPacket& packet) {
        const KString frame = packet.frame();
        frames.append(frame.constData(), size_t(frame.length()));
    });
    const KString text = KString::fromUtf8(source.data(), int(source.size()));
    editor.openText(text);
    Object::flushPolish();
    editor.buildChanged(data, compiler.errors(), main.path());
    TextDocument* document = editor.sourceDocument();
    const KString mark = KString::fromUtf8(marker.data(), int(marker.size()));
    const int at = text.indexOf(mark) + mark.length();
    document->setCursor(document->cursorForPosition(at));

    KivoCodeEditorLiveValues* live = editor.liveValues();
    const Helium::Debug::ValueRecord* record = live->debugArtifactAtCursor();
    if (!record) {
        std::fprintf(stderr, "the build recorded no live value after \"%s\"\n", marker.c_str());
        return 1;
    }
    std::printf("record %d %d\n", int(record->index), document->lineOf(int(record->offset)) + 1);
    const double drag = std::strtod(argv[3], nullptr);
    live->latchLiveEdit();
    live->liveEditValueChanged(drag);
    live->releaseLiveEdit();

    std::ofstream out(argv[4], std::ios::binary);
    out.write(frames.data(), std::streamsize(frames.size()));
    std::string shown;
    for (char c : document->text().toUtf8().toStdString())
        shown += c == '\n' ? std::string("\\n") : std::string(1, c);
    std::printf("text %s\n", shown.c_str());
    return out ? 0 : 1;
}
