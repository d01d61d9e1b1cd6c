#pragma once

#include "core/color/color.h"
#include "runtime/paint/capture_source.h"
#include "vm/handles/khandle.h"
#include "vm/object/object.h"

#include <cstdint>
#include <vector>

class EnumType;
class Item;
namespace Ruda::VM {
struct JSContext;
}

// "Shader.Source": names an item and a rectangle of it that the canvas
// renders into a layer of its own, at most once a frame; a capture of it can
// be asked for once, to a PNG on the desktop or to a callback.
class ShaderEffectSource : public Object {
public:
    // "Shader.Source.Option" flags.
    static constexpr int32_t CaptureDepthBuffer = 1;
    static constexpr int32_t DepthFuncLess = 2;
    static constexpr int32_t CaptureUnderSourceItem = 4;

    ShaderEffectSource();
    MetaObject* classMetaObject() const override;
    static MetaObject* staticMetaObject();
    static EnumType* optionEnum();

    Item* sourceItem();
    bool setSourceItem(Object* item)
    {
        enlist();
        return m_sourceItem.write(this, item);
    }
    bool setWidth(float width) { return m_width.write(this, width); }
    bool setSourceWidth(float width) { return m_sourceWidth.write(this, width); }
    bool setSourceHeight(float height) { return m_sourceHeight.write(this, height); }
    void setPaddings(float left, float top, float right, float bottom)
    {
        m_leftPadding.write(this, left);
        m_topPadding.write(this, top);
        m_rightPadding.write(this, right);
        m_bottomPadding.write(this, bottom);
    }
    int32_t options() { return m_options.read(this); }
    bool live() { return m_live.read(this); }
    // The properties as the canvas's capture reads them: sizes that were
    // never given are left unset.
    CaptureSource captureSource();

    // Asks for the source's pixels after the next frame, saved on the desktop
    // as "<name> <date> at <time>.png" ("Kivo ..." without a name).
    void saveToGallery(const KString& name);
    // A change of the source item: repaints the one consumer that samples
    // the source, or the whole canvas when none or several are known.
    void sourceChanged();
    // Notes an item that samples the source (its one consumer, or several:
    // then, and for a consumer of another context, changes repaint the whole
    // canvas).
    void noteConsumer(Item* consumer);
    // Asks the next render of the source to render again, even within the
    // frame in progress ("scheduleUpdate"); requests no paint by itself.
    void scheduleUpdate();
    // An item that sources render themselves (not the scene beneath it) was
    // marked for repaint: each such source's sourceChanged. False when no
    // source renders the item any more.
    static bool capturedItemChanged(Item* item);

    // The sources that were given an item, in the order they were first
    // given one (the render graph looks up which of them capture an item);
    // a source leaves the list when its context goes.
    static const std::vector<ShaderEffectSource*>& enlisted();
    void destroyCallback() override;

private:
    friend struct ShaderSourceMembers;
    void itemChanged(void*, uint32_t)
    {
        enlist();
        sourceChanged();
    }
    // Joins the list of sources (once; only a source in a context, whose
    // going is told).
    void enlist();
    void sourceWidthChanged(void*, uint32_t) { m_assigned |= 1; }
    void sourceHeightChanged(void*, uint32_t) { m_assigned |= 2; }
    void widthChanged(void*, uint32_t) { m_assigned |= 4; }
    void heightChanged(void*, uint32_t) { m_assigned |= 8; }
    static void saveToGalleryMethod(ShaderEffectSource* self, Ruda::VM::JSContext* call);
    static void scheduleUpdateMethod(ShaderEffectSource* self, Ruda::VM::JSContext* call);

    KHandle<Object*, HandleConfig<0, &ShaderEffectSource::itemChanged>> m_sourceItem;
    KHandle<float, HandleConfig<0>> m_sourceX;
    KHandle<float, HandleConfig<0>> m_sourceY;
    KHandle<float, HandleConfig<0, &ShaderEffectSource::sourceWidthChanged>> m_sourceWidth;
    KHandle<float, HandleConfig<0, &ShaderEffectSource::sourceHeightChanged>> m_sourceHeight;
    KHandle<float, HandleConfig<0>> m_leftPadding;
    KHandle<float, HandleConfig<0>> m_rightPadding;
    KHandle<float, HandleConfig<0>> m_topPadding;
    KHandle<float, HandleConfig<0>> m_bottomPadding;
    KHandle<float, HandleConfig<0, &ShaderEffectSource::widthChanged>> m_width;
    KHandle<float, HandleConfig<0, &ShaderEffectSource::heightChanged>> m_height;
    KHandle<int32_t, HandleConfig<0>> m_options;
    KHandle<bool, HandleConfig<0>> m_live;
    KHandle<Color, HandleConfig<0>> m_backgroundColor;
    uint32_t m_assigned = 0; // 1 sourceWidth, 2 sourceHeight, 4 width, 8 height
    // 0 no consumer known; an item address: the one consumer (of this
    // source's context, so it goes with the source); bit 0: several.
    uintptr_t m_consumer = 0;
    bool m_enlisted = false;
};
