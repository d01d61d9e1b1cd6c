#pragma once

// Cut-out character animation: "Character", an item that loads a bone tree
// with its images and animations from one data file and paints the tree
// under the pose its animations build; "CharacterAnimation", an animation
// that adds one of the file's animations into a character's pose; and
// "CharacterBone", an item with a name. Their meta-objects are complete but
// no registry row lists them: programs cannot create them yet.

#include "runtime/animation/animation.h"
#include "runtime/items/item.h"
#include "vm/handles/khandle.h"

class CanvasPainter;
class CharacterData;
class CharacterPose;
class CharacterPrivate;
class Texture;
namespace FS {
class Drive;
}

class Character final : public Item {
public:
    Character();
    MetaObject* classMetaObject() const override;
    static MetaObject* staticMetaObject();
    static Character* of(Object* object);

    KString url() { return m_url.read(this); }
    bool setUrl(const KString& v) { return m_url.write(this, v); }
    bool setConfig(const KString& v) { return m_config.write(this, v); }

    // Loads "url" from drive once (the initialisation step does so from the
    // context's module drive); false when there is no usable data.
    bool load(FS::Drive* drive);
    // Null without checked data.
    const CharacterData* data() const;
    CharacterPose* pose();
    // The image slots: one per image of the data (empty for a refused name);
    // null past the last.
    size_t imageSlotCount() const;
    Texture* imageSlot(size_t slot);
    // The configuration bit painting uses: 0 unless "config" was assigned.
    uint32_t configurationMask();

    void completeInitialize() override;
    void destroyCallback() override;
    void paint(const CanvasPainter& painter) override;
    bool hasContent() override;

private:
    friend struct CharacterMembers;
    CharacterPrivate* m_private = nullptr;
    KHandle<KString, HandleConfig<MemberFlag::ValueProperty>> m_url;
    KHandle<KString, HandleConfig<MemberFlag::ValueProperty>> m_config;
};

class CharacterAnimation final : public Animation {
public:
    struct Private : Animation::Private {
        bool running = false;
        int32_t elapsed = 0;
    };

    CharacterAnimation();
    MetaObject* classMetaObject() const override;
    static MetaObject* staticMetaObject();

    bool setPose(const KString& v) { return m_pose.write(this, v); }
    bool setTarget(Object* v) { return m_target.write(this, v); }
    bool setFactor(float v) { return m_factor.write(this, v); }
    bool setSpeed(float v) { return m_speed.write(this, v); }
    bool setReverse(bool v) { return m_reverse.write(this, v); }

    void reset(int mode) override;
    Animation::Private* createPrivate() override;
    int32_t step(int32_t elapsed, int32_t iterationStart, bool* cancelled) override;

private:
    friend struct CharacterMembers;
    KHandle<KString, HandleConfig<MemberFlag::ValueProperty>> m_pose;
    KHandle<Object*, HandleConfig<MemberFlag::ValueProperty | MemberFlag::ObjectValue>> m_target;
    KHandle<float, HandleConfig<MemberFlag::ValueProperty>> m_factor;
    KHandle<float, HandleConfig<MemberFlag::ValueProperty>> m_speed;
    KHandle<bool, HandleConfig<MemberFlag::ValueProperty>> m_reverse;
};

class CharacterBone final : public Item {
public:
    CharacterBone() = default;
    MetaObject* classMetaObject() const override;
    static MetaObject* staticMetaObject();
    bool setName(const KString& v) { return m_name.write(this, v); }

private:
    friend struct CharacterMembers;
    KHandle<KString, HandleConfig<MemberFlag::ValueProperty>> m_name;
};
