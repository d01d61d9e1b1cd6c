/*
 * Describes a piece of the scene to be rendered into its own layer and tells the canvas when that
 * piece changes. Scripts set the properties through the meta-object built here; captureSource()
 * reads them into a plain CaptureSource value. Sources join one static list, which
 * capturedItemChanged() walks to turn an item's repaint into sourceChanged() on the sources that
 * render it. From there the repaint goes to the single item recorded by noteConsumer(), or to the
 * whole canvas. The list holds bare pointers, so joining it is tied to a context and to
 * destroyCallback(), which takes the pointer out again.
 */
#include "runtime/items/shader_source.h"

#include "core/log/kdebug.h"
#include "runtime/items/item.h"
#include "runtime/items/item_meta_object.h"
#include "runtime/items/native_members.h"
#include "runtime/items/row_meta_object.h"
#include "runtime/paint/capture_source.h"
#include "runtime/paint/frame_clock.h"
#include "runtime/paint/frame_recorder.h"
#include "vm/handles/handle_state.h"
#include "vm/handles/native_members.h"
#include "vm/interpreter/js_context.h"
#include "vm/object/enum_type.h"
#include "vm/object/meta_object.h"
#include "vm/object/type_registry.h"
#include "vm/stdlib/stdlib_support.h"

#include <algorithm>
#include <cstring>

// The meta-object builder (friend, for the cells' offsets).
struct ShaderSourceMembers {
    using PropertyData = MetaObject::PropertyData;
    using MethodData = MetaObject::MethodData;

    template <class M>
    static uint64_t offsetIn(M ShaderEffectSource::*member)
    {
        return NativeMembers::offsetIn(member);
    }
    template <class M>
    static PropertyData cell(M ShaderEffectSource::*member, uint64_t type)
    {
        PropertyData data;
        data.offset = offsetIn(member);
        // The id comes from the cell's full handle type, change callback included, so m_sourceX
        // and m_sourceWidth are both floats but ask different types for it. The reference has to
        // be stripped because the member access yields one.
        data.handleOps = std::remove_reference_t<decltype(std::declval<ShaderEffectSource>().*member)>::dispatcherId();
        data.typeWord = type;
        data.flags = PropertyData::ValueProperty | PropertyData::DesignerSimple;
        return data;
    }
    static PropertyData method(uint32_t dispatcher, MethodData* signature)
    {
        PropertyData data;
        // A method has no cell in the object, hence the all-ones offset; its type word carries the
        // signature's address instead of a type.
        data.offset = ~uint64_t(0);
        data.handleOps = dispatcher;
        data.typeWord = reinterpret_cast<uint64_t>(signature);
        data.flags = PropertyData::Method;
        return data;
    }
    static void build(MetaObject* m)
    {
        using ItemLanguage::FloatType;
        m->addEnum(ShaderEffectSource::optionEnum());
        const uint64_t option = MetaObject::enumTypeId(ShaderEffectSource::optionEnum()->index());
        const uint64_t colorType = NativeMembers::typeWordOf(Ruda::ValueType::Color);
        auto add = [m](const char* name, const PropertyData& data) { m->addProperty(KString(name), data); };
        add("sourceItem", cell(&ShaderEffectSource::m_sourceItem, ItemLanguage::itemTypeCode()));
        add("sourceX", cell(&ShaderEffectSource::m_sourceX, FloatType));
        add("sourceY", cell(&ShaderEffectSource::m_sourceY, FloatType));
        add("sourceWidth", cell(&ShaderEffectSource::m_sourceWidth, FloatType));
        add("sourceHeight", cell(&ShaderEffectSource::m_sourceHeight, FloatType));
        add("leftPadding", cell(&ShaderEffectSource::m_leftPadding, FloatType));
        add("rightPadding", cell(&ShaderEffectSource::m_rightPadding, FloatType));
        add("topPadding", cell(&ShaderEffectSource::m_topPadding, FloatType));
        add("bottomPadding", cell(&ShaderEffectSource::m_bottomPadding, FloatType));
        add("width", cell(&ShaderEffectSource::m_width, FloatType));
        add("height", cell(&ShaderEffectSource::m_height, FloatType));
        add("options", cell(&ShaderEffectSource::m_options, option));
        add("live", cell(&ShaderEffectSource::m_live, ItemLanguage::BoolType));
        add("backgroundColor", cell(&ShaderEffectSource::m_backgroundColor, colorType));
        add("scheduleUpdate",
            method(NativeMethod<&ShaderEffectSource::scheduleUpdateMethod>::dispatcherId(),
                MethodData::createSignature(0, 0, {})));
        const uint64_t text = Ruda::VM::Stdlib::typeWord(Ruda::VM::Stdlib::StringType);
        std::vector<MethodData::Parameter> gallery{{TypeRegistry::encodeNativeType("gallery"), text}};
        add("saveToGallery",
            method(NativeMethod<&ShaderEffectSource::saveToGalleryMethod>::dispatcherId(),
                MethodData::createSignature(0, 0, gallery)));
    }
};

ShaderEffectSource::ShaderEffectSource()
{
    // "live" is true and "backgroundColor" transparent until set (the cells'
    // zero words are false and opaque black).
    m_live.state |= HandleState::BoolValue;
    const Color transparent(0xFF000000u);
    static_assert(sizeof(transparent) <= sizeof(m_backgroundColor.slot), "a colour fits its cell");
    std::memcpy(m_backgroundColor.slot, &transparent, sizeof(transparent));
}

EnumType* ShaderEffectSource::optionEnum()
{
    // The lambda runs on the first call only, so later calls get the same type and the index used
    // in the property's type word stays put.
    static EnumType* type = [] {
        static const char key = 0;
        EnumType* e = TypeRegistry::createFlagEnum(&key, KString::fromLiteral("Shader.Source.Option"));
        e->addValue(KString::fromLiteral("CaptureDepthBuffer"), CaptureDepthBuffer);
        e->addValue(KString::fromLiteral("DepthFuncLess"), DepthFuncLess);
        e->addValue(KString::fromLiteral("CaptureUnderSourceItem"), CaptureUnderSourceItem);
        return e;
    }();
    return type;
}

MetaObject* ShaderEffectSource::classMetaObject() const
{
    return staticMetaObject();
}

MetaObject* ShaderEffectSource::staticMetaObject()
{
    return rowMetaObject<ShaderEffectSource>([](MetaObject* meta) { ShaderSourceMembers::build(meta); });
}

Item* ShaderEffectSource::sourceItem()
{
    // The cell accepts any Object, so the class is checked here before the pointer is used as an
    // Item.
    Object* object = m_sourceItem.read(this);
    return static_cast<Item*>(Object::castTo(object, Item::staticMetaObject()));
}

namespace {

std::vector<ShaderEffectSource*>& sourceList()
{
    static std::vector<ShaderEffectSource*> list;
    return list;
}

} // namespace

// This is the live list, not a copy: a source that joins or leaves during a walk invalidates the
// iterators.
const std::vector<ShaderEffectSource*>& ShaderEffectSource::enlisted()
{
    return sourceList();
}

void ShaderEffectSource::enlist()
{
    // An object outside a context is never told of its going: it stays out.
    if (m_enlisted || contextOffset == 0)
        return;
    m_enlisted = true;
    // Without this request the object would go unannounced and its pointer in the list would
    // dangle.
    registerDestroyCallback();
    sourceList().push_back(this);
}

void ShaderEffectSource::destroyCallback()
{
    if (m_enlisted) {
        std::vector<ShaderEffectSource*>& list = sourceList();
        // Removing this way keeps the remaining sources in the order they joined.
        list.erase(std::remove(list.begin(), list.end(), this), list.end());
        m_enlisted = false;
    }
    Object::destroyCallback();
}

CaptureSource ShaderEffectSource::captureSource()
{
    // An item given by the component's own first write triggers no itemChanged(), so the source
    // may not be on the list yet; without this, later repaints of the item would miss it.
    enlist();
    CaptureSource s;
    s.sourceItem = sourceItem();
    s.sourceX = m_sourceX.read(this);
    s.sourceY = m_sourceY.read(this);
    // A size counts as given once written, by a change or by the component's
    // own value (whose first write calls no change callback).
    auto given = [this](uint32_t state, uint32_t bit) { return (m_assigned & bit) || (state & HandleState::Assigned); };
    // For example, when setWidth(200) changes the cell, widthChanged() sets bit 4 and s.width
    // becomes 200; a sourceWidth with neither its bit nor the Assigned state is skipped, and
    // s.sourceWidth keeps the default of CaptureSource.
    if (given(m_sourceWidth.state, 1))
        s.sourceWidth = m_sourceWidth.read(this);
    if (given(m_sourceHeight.state, 2))
        s.sourceHeight = m_sourceHeight.read(this);
    s.leftPadding = m_leftPadding.read(this);
    s.rightPadding = m_rightPadding.read(this);
    s.topPadding = m_topPadding.read(this);
    s.bottomPadding = m_bottomPadding.read(this);
    if (given(m_width.state, 4))
        s.width = m_width.read(this);
    if (given(m_height.state, 8))
        s.height = m_height.read(this);
    s.options = m_options.read(this);
    s.backgroundColor = m_backgroundColor.read(this);
    return s;
}

void ShaderEffectSource::sourceChanged()
{
    // An item's address is even, so bit 0 is free as the "several" mark. Both 0 and 1 fall through
    // to the canvas-wide paint.
    if (m_consumer && !(m_consumer & 1)) {
        reinterpret_cast<Item*>(m_consumer)->update(Item::UpdateRepaint);
        return;
    }
    if (FrameClock* canvas = FrameClock::current())
        canvas->requestPaint();
}

void ShaderEffectSource::noteConsumer(Item* consumer)
{
    // "Several" is final: noting A twice keeps A, noting B then gives 1, and noting A again leaves
    // it at 1.
    if (!consumer || (m_consumer & 1) || m_consumer == reinterpret_cast<uintptr_t>(consumer))
        return;
    // Objects of one context go together: the consumer cannot outlive the
    // source. Another one, or one of another context, counts as several.
    if (m_consumer == 0 && contextOffset != 0 && consumer->context() == context())
        m_consumer = reinterpret_cast<uintptr_t>(consumer);
    else
        m_consumer = 1;
}

void ShaderEffectSource::scheduleUpdate()
{
    // Without a current recorder the request is dropped, not kept for a later one.
    if (FrameRecorder* recorder = FrameRecorder::current())
        recorder->rearmCapture(this);
}

bool ShaderEffectSource::capturedItemChanged(Item* item)
{
    bool found = false;
    // A consumer's repaint may reach other sources' items: walk a copy.
    const std::vector<ShaderEffectSource*> sources = sourceList();
    for (ShaderEffectSource* source : sources) {
        // Read as stored: a repaint inside a binding must not make the
        // binding depend on the source.
        Object* object = KHandle<Object*>::load(source->m_sourceItem.view(), source);
        // Sources that capture beneath the item are passed over and do not count as found: options
        // 5 has bit 4 set and is skipped, options 3 is notified. The walk goes on after a match,
        // as several sources may name one item.
        if (object != item || (KHandle<int32_t>::load(source->m_options.view(), source) & CaptureUnderSourceItem))
            continue;
        found = true;
        source->sourceChanged();
    }
    return found;
}

void ShaderEffectSource::saveToGallery(const KString& name)
{
    // The properties are read now, at the call, although the pixels are taken only after the next
    // frame.
    if (FrameRecorder* recorder = FrameRecorder::current())
        recorder->requestCapture(this, captureSource(), name, nullptr);
    else
        KDebug() << "Canvas: a capture was asked for without a canvas: nothing was captured\n";
}

void ShaderEffectSource::saveToGalleryMethod(ShaderEffectSource* self, Ruda::VM::JSContext* call)
{
    if (!self)
        return;
    KString name;
    if (call && call->argumentCount > 0)
        name = Ruda::VM::Stdlib::stringAt(call, 0);
    // The name is needed after the call has returned, so it must own its characters rather than
    // lean on the call's argument.
    name.ensureOwned();
    self->saveToGallery(name);
}

void ShaderEffectSource::scheduleUpdateMethod(ShaderEffectSource* self, Ruda::VM::JSContext*)
{
    if (self)
        self->scheduleUpdate();
}
