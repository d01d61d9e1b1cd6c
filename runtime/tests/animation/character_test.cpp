#include "runtime/animation/character.h"

#include "core/fs/drive.h"
#include "core/fs/pack_file.h"
#include "runtime/animation/character_data.h"
#include "runtime/animation/character_pose.h"
#include "runtime/canvas/canvas.h"
#include "runtime/canvas/canvas_recorder.h"
#include "runtime/paint/canvas_paint_script.h"
#include "runtime/paint/canvas_painter.h"
#include "runtime/paint/item_paint_data.h"
#include "runtime/paint/paint_op.h"
#include "runtime/paint/paint_script_layer.h"
#include "runtime/textures/texture.h"
#include "support/character_writer.h"
#include "vm/interpreter/canvas_hooks.h"
#include "vm/interpreter/task.h"
#include "vm/object/context.h"
#include "vm/object/meta_object.h"

#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <new>
#include <string>
#include <vector>

namespace {

// Files by path; lives for the process, as the texture loader's fetches may
// still read it after a test.
class FileDrive final : public FS::Drive {
public:
    PackFile::Content file(const KString& path) override
    {
        const auto found = files.find(path.toStdString());
        if (found == files.end())
            return PackFile::Content();
        return PackFile::Content(KString(found->second.data(), int(found->second.size())));
    }
    std::map<std::string, std::string> files;
};

FileDrive& drive()
{
    static auto* d = new FileDrive;
    return *d;
}

// The animation clock: callbacks called with the time since their start; a
// result other than -1 ends a callback, which then gets phase 1 unless it was
// stopped.
class Clock final : public Ruda::VM::CanvasHooks {
public:
    Clock() { install(this); }
    ~Clock() override { install(nullptr); }
    void startAnimation(FrameCallback callback, void* data) override
    {
        records.push_back(std::make_unique<Record>(Record{callback, data, now}));
    }
    void stopAnimation(FrameCallback callback, void* data) override
    {
        for (auto& r : records) {
            if (r->callback == callback && r->data == data)
                r->cancelled = true;
        }
    }
    Ruda::TaskVoid idleTask() override { return Ruda::TaskVoid(); }
    Ruda::TaskVoid paintTask(Ruda::VM::JSContext*) override { return Ruda::TaskVoid(); }
    void addScriptTime(uint64_t) override { }
    void advance(double ms)
    {
        now = ms;
        for (size_t i = 0; i < records.size(); ++i) {
            Record& r = *records[i];
            if (r.cancelled ||
                r.callback(Ruda::VM::FramePhase::Tick, now - r.start, r.start, &r.cancelled, r.data) ==
                    Ruda::VM::FrameResult::KeepRunning)
                continue;
            const bool stopped = r.cancelled;
            r.cancelled = true;
            if (!stopped)
                r.callback(Ruda::VM::FramePhase::Removed, 0, 0, nullptr, r.data);
        }
    }
    struct Record {
        FrameCallback callback;
        void* data;
        double start;
        bool cancelled = false;
    };
    std::vector<std::unique_ptr<Record>> records;
    double now = 0;
};

template <class T>
T* make()
{
    Context* context =
        Context::createNative(nullptr, nullptr, sizeof(T), 0, 0, [](void* at) -> Object* { return new (at) T; });
    return reinterpret_cast<T*>(reinterpret_cast<char*>(context) + context->rootOffset);
}

Character* loaded(const std::string& path, const std::string& bytes)
{
    drive().files[path] = bytes;
    auto* character = make<Character>();
    character->setUrl(KString::fromLatin1(path));
    character->load(&drive());
    return character;
}

} // namespace

TEST(Character, MetaObjectsAreComplete)
{
    struct Row {
        const MetaObject* meta;
        const MetaObject* parent;
        std::vector<const char*> members;
    };
    const Row rows[] = {
        {Character::staticMetaObject(), Item::staticMetaObject(), {"url", "config"}},
        {CharacterAnimation::staticMetaObject(), Animation::staticMetaObject(),
            {"pose", "target", "factor", "speed", "reverse"}},
        {CharacterBone::staticMetaObject(), Item::staticMetaObject(), {"name"}},
    };
    for (const Row& row : rows) {
        EXPECT_EQ(row.meta->parent(), row.parent) << row.meta->name().toStdString();
        for (const char* member : row.members)
            EXPECT_NE(row.meta->findProperty(KString(member)), nullptr) << member;
    }
    EXPECT_EQ(Character::staticMetaObject()->name().toStdString(), "Character");
}

// Loading takes the file's entry 0 once; image names that are absolute or
// climb out of the data's folder leave their slot empty.
TEST(Character, LoadsOnceAndRefusesEscapingImageNames)
{
    KivoTest::CharacterSpec spec = KivoTest::threeBoneCharacter();
    spec.images = {"parts/body.png", "../secret.png"};
    spec.bones[1].image = 1;
    Character* character = loaded("figures/hero.kchr", KivoTest::writeCharacterEntry(spec));
    ASSERT_NE(character->data(), nullptr);
    EXPECT_EQ(character->imageSlotCount(), 2u);
    EXPECT_FALSE(character->imageSlot(0)->isEmpty());
    EXPECT_TRUE(character->imageSlot(1)->isEmpty());
    EXPECT_EQ(character->imageSlot(2), nullptr);
    character->setUrl(KString::fromLiteral("figures/other.kchr"));
    EXPECT_TRUE(character->load(&drive())); // the first load stays
    EXPECT_EQ(character->data()->boneCount(), 3u);
    EXPECT_EQ(character->configurationMask(), 0u);
    character->setConfig(KString::fromLiteral("armed"));
    EXPECT_EQ(character->configurationMask(), 2u);
    character->setConfig(KString::fromLiteral("unknown"));
    EXPECT_EQ(character->configurationMask(), 0u);
    Context::destroyExplicitly(character->context());

    for (const char* name : {"/etc/passwd", "a/../../b.png", "http://host/x.png", ".."}) {
        spec.images = {"body.png", name};
        Character* other = loaded("figures/bad.kchr", KivoTest::writeCharacterEntry(spec));
        ASSERT_NE(other->data(), nullptr) << name;
        EXPECT_TRUE(other->imageSlot(1)->isEmpty()) << name;
        Context::destroyExplicitly(other->context());
    }
}

// An animation plays its pose into the character on the clock: speed 2 ends
// a 1000 ms timeline at 500 with the pose of 1000. Without data (a missing or
// broken file) or without a target it ends in its first frame.
TEST(Character, AnimationsPoseTheirTarget)
{
    Clock clock;
    Character* character = loaded("figures/hero.kchr", KivoTest::writeCharacterEntry(KivoTest::threeBoneCharacter()));
    auto* wave = make<CharacterAnimation>();
    wave->setTarget(character);
    wave->setPose(KString::fromLiteral("wave"));
    wave->setSpeed(2);
    wave->start();
    clock.advance(250);
    EXPECT_TRUE(wave->running());
    EXPECT_FLOAT_EQ(character->pose()->record(0).dx, 50);
    clock.advance(500);
    EXPECT_FALSE(wave->running());
    EXPECT_FLOAT_EQ(character->pose()->record(0).dx, 100);

    std::string broken = KivoTest::writeCharacterEntry(KivoTest::threeBoneCharacter());
    broken.resize(40);
    Character* empty = loaded("figures/broken.kchr", broken);
    EXPECT_EQ(empty->data(), nullptr);
    EXPECT_EQ(empty->pose(), nullptr);
    auto* lost = make<CharacterAnimation>();
    lost->setTarget(empty);
    lost->setPose(KString::fromLiteral("wave"));
    lost->start();
    auto* aimless = make<CharacterAnimation>();
    aimless->setPose(KString::fromLiteral("wave"));
    aimless->start();
    clock.advance(516);
    EXPECT_FALSE(lost->running());
    EXPECT_FALSE(aimless->running());
    for (Object* o : std::initializer_list<Object*>{wave, lost, aimless, character, empty})
        Context::destroyExplicitly(o->context());
}

// Painting records one image per placed bone that has a ready texture,
// under the placement's transform; the configuration drops bones.
TEST(Character, PaintRecordsThePlacedImages)
{
    Character* character = loaded("figures/hero.kchr", KivoTest::writeCharacterEntry(KivoTest::threeBoneCharacter()));
    // Hand-made ready textures stand in for the loaded images.
    for (size_t i = 0; i < 2; ++i) {
        auto* data = new Texture::SharedData;
        data->flags = Texture::Data::External;
        data->atlas = {uint32_t(5 + i), i == 0 ? 20 : 8, i == 0 ? 10 : 8, 0, 0, 1, 1};
        data->width = i == 0 ? 20 : 8;
        data->height = i == 0 ? 10 : 8;
        data->state = Texture::Ready;
        character->imageSlot(i)->bind(data, character);
        data->releaseUse(); // the creator's use
    }
    Canvas canvas;
    Canvas::Root root;
    root.setSize(200, 100);
    CanvasPaintScript* script = canvas.recorder().beginFrame(&root, KRecti{0, 0, 200, 100});
    ItemPaintData state;
    state.target = script->rootTarget()->world;
    // Item units of a 200 by 100 item onto the normalised square.
    state.transform = Matrix4::translation(-1, -1);
    state.transform.scale(0.01f, 0.02f);
    canvas.recorder().painter().state = &state;
    auto drawn = [&](const char* config) {
        if (config)
            character->setConfig(KString(config));
        const int32_t before = script->opCount();
        character->paint(canvas.recorder().painter());
        std::vector<Matrix4> transforms;
        for (int32_t i = before; i < script->opCount(); ++i) {
            if (script->op(i)->kind & PaintOp::Draw)
                transforms.push_back(script->op(i)->state.transform);
        }
        return transforms;
    };
    const std::vector<Matrix4> all = drawn(nullptr);
    ASSERT_EQ(all.size(), 2u); // the root and the arm; the leg has no image
    const _Vector2<float> corner = all[0].map({0, 0}); // the root's image from (90, 45)
    EXPECT_NEAR(corner.x, -0.1f, 1e-5);
    EXPECT_NEAR(corner.y, -0.1f, 1e-5);
    EXPECT_EQ(drawn("armed").size(), 1u);
    EXPECT_EQ(drawn("plain").size(), 1u);
    // An image whose square lies outside the visible area is not recorded.
    state.transform = Matrix4();
    EXPECT_TRUE(drawn("unknown").empty());
    canvas.recorder().painter().state = nullptr;
    canvas.recorder().endFrame();
    Context::destroyExplicitly(character->context());
}
