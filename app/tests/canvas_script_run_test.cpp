#include "app/tests/support/project_runner.h"
#include "app/tests/support/running_module.h"

#include "runtime/items/item_vg.h"
#include "vm/handles/handle_ops.h"
#include "vm/object/context.h"
#include "vm/object/context_record.h"
#include "vm/object/gc.h"
#include "vm/object/kivo_module.h"
#include "vm/object/meta_object.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace {

using Ruda::VM::CanvasRecording;

// Compiles a one-file program written to a scratch folder.
KString compileText(const std::string& name, const std::string& text)
{
    const KivoTest::ScratchProject files("canvas_script_" + name, {{"App.kivo", text}});
    std::string errors;
    const KString image = KivoTest::compileProjectCapturing(files.mainFile(), &errors);
    EXPECT_FALSE(image.isEmpty()) << errors;
    return image;
}

// A Canvas root with the handler body, a counter of handler runs and the
// painter it keeps.
std::string canvasProgram(const std::string& body, bool withHandler = true)
{
    std::string text = "Canvas as root {\n    width: 50; height: 40\n    property Int updates: 0\n"
                       "    property Canvas.Painter kept\n";
    if (withHandler)
        text +=
            "    on update(painter) {\n        updates = updates + 1\n        kept = painter\n" + body + "\n    }\n";
    return text + "}\n";
}

struct Loaded {
    explicit Loaded(const KString& image)
        : running(image), module(running.module()), context(running.context()),
          root(static_cast<ItemVG*>(Object::castTo(running.root(), ItemVG::staticMetaObject())))
    {
    }
    int32_t updates() const
    {
        const MetaObject::PropertyData* data = root->metaObject()->findProperty(KString("updates"));
        int32_t value = -1;
        if (data)
            HandleOps::dispatch(HandleOps::Read, root, reinterpret_cast<const MemberReference*>(data), &value);
        return value;
    }
    // The codes of the recording, in order.
    std::vector<uint32_t> codes() const
    {
        std::vector<uint32_t> out;
        const CanvasRecording* r = root->recording();
        for (size_t i = 0; r && i < r->commands.size();) {
            const auto code = uint32_t(r->commands[i]);
            out.push_back(code);
            i += 1 + size_t(std::max(CanvasRecording::argumentCount(code), 0));
        }
        return out;
    }
    RunningModule running;
    KivoModule* module = nullptr;
    Context* context = nullptr;
    ItemVG* root = nullptr;
};

float floatSlot(const CanvasRecording* r, size_t i)
{
    return CanvasRecording::floatOf(r->commands.at(i));
}

} // namespace

// What handlers record, command by command: unchanged setters record
// nothing, per-call colours leave the state alone, a sector is a move, a
// clockwise arc and a close, an unbalanced pop records nothing.
TEST(CanvasScriptRun, HandlersRecordTheirCommands)
{
    struct Case {
        const char* name;
        const char* body;
        std::vector<uint32_t> codes;
    };
    const Case cases[] = {
        {"push_pop", "painter.push(); painter.fillColor = #FF0000; painter.pop()", {23, 16, 24}},
        {"fills", "painter.fillColor = #FF0000; painter.fill(#00FF00); painter.fill()", {16, 8, 7}},
        {"line_width", "painter.lineWidth = 1; painter.lineWidth = 2; painter.lineWidth = 2", {18}},
        {"sector", "painter.sector(0, 0, 10, 0, 90)", {3, 14, 6}},
        {"fonts", "painter.font = \"\"; painter.font = \"Serif\"; painter.font = \"Serif\"", {21}},
        {"pop_alone", "painter.pop(); painter.pop()", {}},
        {"paths",
            "painter.beginPath(); painter.moveTo(1, 2); painter.lineTo(3, 4); painter.bezierTo(1, 2, 3, 4, 5, 6);"
            " painter.closePath(); painter.stroke(); painter.stroke(#00FF00)",
            {0, 3, 4, 5, 6, 9, 10}},
        {"shapes",
            "painter.rect(1, 2, 3, 4); painter.roundRect(1, 2, 3, 4, 5); painter.circle(1, 2, 3);"
            " painter.translate(1, 2); painter.rotate(45)",
            {11, 12, 13, 1, 2}},
        {"state",
            "painter.strokeColor = #00FF00; painter.lineCap = .Round; painter.lineJoin = .Bevel;"
            " painter.fontSize = 20; painter.lineCap = .Round",
            {17, 19, 20, 22}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Loaded loaded(compileText(c.name, canvasProgram(c.body)));
        ASSERT_NE(loaded.root, nullptr);
        loaded.root->requestUpdate();
        Object::flushPolish();
        EXPECT_EQ(loaded.updates(), 1);
        EXPECT_EQ(loaded.codes(), c.codes);
    }
}

// Argument slots: arcs carry their direction (clockwise by default, a named
// argument otherwise, the Vec2 form too), sectors always clockwise; texts and
// fonts are pooled each time with their index in the command.
TEST(CanvasScriptRun, ArgumentSlots)
{
    Loaded loaded(compileText("slots",
        canvasProgram("painter.arc(1, 2, 3, 0, 90); painter.arc(Vec2(4, 5), 6, 0, 90, direction: .CounterClockwise);"
                      " painter.sector(Vec2(7, 8), 9, 10, 20);"
                      " painter.drawText(10, 10, \"Hi\", alignment: .Right); painter.font = \"Serif\";"
                      " painter.drawText(1, 2, \"Hi\")")));
    ASSERT_NE(loaded.root, nullptr);
    loaded.root->requestUpdate();
    Object::flushPolish();
    const CanvasRecording* r = loaded.root->recording();
    ASSERT_NE(r, nullptr);
    ASSERT_EQ(loaded.codes(), (std::vector<uint32_t>{14, 14, 3, 14, 6, 15, 21, 15}));
    EXPECT_EQ(floatSlot(r, 3), 3.0f);
    EXPECT_EQ(CanvasRecording::intOf(r->commands[6]), 2);
    EXPECT_EQ(floatSlot(r, 8), 4.0f);
    EXPECT_EQ(CanvasRecording::intOf(r->commands[13]), 1);
    EXPECT_EQ(floatSlot(r, 15), 7.0f); // the sector's move to the centre
    EXPECT_EQ(CanvasRecording::intOf(r->commands[23]), 2);
    // drawText: x, y, string index, flags; the font and the second text
    // pool strings of their own even when equal.
    EXPECT_EQ(r->commands[28], 0u);
    EXPECT_EQ(CanvasRecording::intOf(r->commands[29]), 32);
    ASSERT_EQ(r->strings.size(), 3u);
    EXPECT_EQ(r->strings[0], KString("Hi"));
    EXPECT_EQ(r->strings[1], KString("Serif"));
    EXPECT_EQ(r->strings[2], KString("Hi"));
    EXPECT_EQ(CanvasRecording::intOf(r->commands.back()), 0);
}

// The handler runs only when the recording is stale: steady polishes call no
// script; a size change and "requestUpdate" rebuild once each.
TEST(CanvasScriptRun, RebuildsOnlyWhenStale)
{
    Loaded loaded(compileText("steady", canvasProgram("painter.rect(0, 0, 10, 10)")));
    ASSERT_NE(loaded.root, nullptr);
    loaded.root->requestUpdate();
    Object::flushPolish();
    ASSERT_EQ(loaded.updates(), 1);
    for (int i = 0; i < 3; ++i)
        Object::flushPolish();
    EXPECT_EQ(loaded.updates(), 1);
    loaded.root->setX(5);
    Object::flushPolish();
    EXPECT_EQ(loaded.updates(), 1); // a move is no size change
    loaded.root->sizeChanged(1);
    loaded.root->requestUpdate();
    Object::flushPolish();
    Object::flushPolish();
    EXPECT_EQ(loaded.updates(), 2);
    EXPECT_EQ(loaded.codes(), (std::vector<uint32_t>{11}));
}

// "$updateNow" empties the recording and answers a painter drawing into it
// at once.
TEST(CanvasScriptRun, UpdateNowAndNoHandler)
{
    Loaded loaded(compileText("now", canvasProgram("painter.rect(0, 0, 10, 10)")));
    ASSERT_NE(loaded.root, nullptr);
    loaded.root->requestUpdate();
    Object::flushPolish();
    ASSERT_EQ(loaded.codes().size(), 1u);
    ItemVG::Painter painter = loaded.root->updateNow();
    EXPECT_TRUE(loaded.codes().empty());
    ASSERT_TRUE(painter.data);
    ASSERT_EQ(painter.data->recording(), loaded.root->recording());
    Object::flushPolish();
    EXPECT_EQ(loaded.updates(), 1); // not stale: the handler does not run
}

TEST(CanvasScriptRun, WithoutHandlerNothingIsRecorded)
{
    Loaded bare(compileText("bare", canvasProgram("", false)));
    ASSERT_NE(bare.root, nullptr);
    bare.root->requestUpdate();
    Object::flushPolish();
    ASSERT_NE(bare.root->recording(), nullptr);
    EXPECT_TRUE(bare.root->recording()->commands.empty());
}

// A painter that outlives its canvas draws into nothing.
TEST(CanvasScriptRun, PainterOutlivesItsCanvas)
{
    ItemVG::Painter painter;
    {
        Loaded loaded(compileText("outlive", canvasProgram("painter.rect(0, 0, 10, 10)")));
        ASSERT_NE(loaded.root, nullptr);
        painter = loaded.root->updateNow();
        ASSERT_NE(painter.data->recording(), nullptr);
    }
    ASSERT_TRUE(painter.data);
    EXPECT_EQ(painter.data->recording(), nullptr);
}

// A kept painter cannot grow a recording without bound.
TEST(CanvasScriptRun, RecordingsAreCapped)
{
    CanvasRecording recording;
    size_t appended = 0;
    while (recording.append(CanvasRecording::Rect, {0, 0, 0, 0}))
        ++appended;
    EXPECT_EQ(appended, CanvasRecording::SlotLimit / 5);
    EXPECT_LE(recording.commands.size(), CanvasRecording::SlotLimit);
    EXPECT_FALSE(recording.appendWithString(CanvasRecording::DrawText, {0, 0}, KString("x"), {0}));
    EXPECT_TRUE(recording.strings.empty());
    recording.clear();
    EXPECT_TRUE(recording.append(CanvasRecording::Fill, {}));
}
