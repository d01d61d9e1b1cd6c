#pragma once

#include "core/clipboard/platform/clipboard.h"
#include "core/eventloop/opaque_id.h"
#include "core/geometry/vector2.h"
#include "core/string/kstring.h"
#include "runtime/items/item_extension.h"
#include "vm/handles/khandle.h"
#include "vm/object/object.h"

#include <cstdint>
#include <memory>
#include <utility>
#include <vector>

class EnumType;
class HandleBatch;
struct DragAndDropMembers;
class SystemComponent;
namespace Ruda::VM {
struct JSContext;
}

// The drag-and-drop elements ("DragAndDrop.Drag", "DragAndDrop.Drop", the
// payloads "DragAndDrop.File" and "DragAndDrop.Image") and the abstract
// "$DropHover" and "$DropOver" through which other elements follow a drag.
// The canvas drives them (runtime/canvas/canvas_drag.cpp); its writes of
// the read-only properties go through a HandleBatch so that the changes of
// one drag step are delivered together.

// "DragAndDrop.Drag", on the item that starts a drag of a payload object with
// an instance of "dragDelegate" as its picture.
class DragExtension : public ItemExtension {
public:
    DragExtension();

    MetaObject* classMetaObject() const override;
    static MetaObject* staticMetaObject();
    uint32_t features() const override { return DragSource; }

    bool enabled() { return m_enabled.read(this); }
    bool setEnabled(bool on) { return m_enabled.write(this, on); }
    bool crossWindow() { return m_crossWindow.read(this); }
    bool setCrossWindow(bool on) { return m_crossWindow.write(this, on); }
    bool active() { return m_active.read(this); }
    bool targeted() { return m_targeted.read(this); }
    // The canvas's writes; with a batch the notification waits for it.
    void setActive(bool on, HandleBatch* batch = nullptr);
    void setTargeted(bool on, HandleBatch* batch = nullptr);
    SystemComponent* dragDelegate();
    bool setDragDelegate(SystemComponent* component);

    // Starts a drag of payload with the delegate's hotspot under the pointer
    // (the script's "beginDrag"). A disabled extension does nothing; one whose
    // item shows in no root, without a delegate, or whose delegate makes no
    // item logs why and starts nothing.
    void beginDrag(Object* payload, _Vector2<float> hotspot);

private:
    friend struct DragAndDropMembers;
    void trueRead(void*, bool* out, uint32_t) { *out = true; }

    KHandle<bool, HandleConfig<0, &NullHandleCallback, &DragExtension::trueRead>> m_enabled;
    KHandle<bool, HandleConfig<>> m_crossWindow;
    KHandle<bool, HandleConfig<>> m_active;
    KHandle<bool, HandleConfig<>> m_targeted;
    KHandle<Object*, HandleConfig<MemberFlag::ValueProperty | MemberFlag::ObjectValue>> m_dragDelegate;
};

// "DragAndDrop.Drop", on an item that takes drops: asked through
// "dropRequest" while a drag moves over it, told through "dropped".
class DropExtension : public ItemExtension {
public:
    // "DragAndDrop.Drop.Operation".
    enum Operation : int32_t {
        None = 0,
        Copy = 1,
        Generic = 2
    };
    static constexpr int64_t HideDragIcon = int64_t(1) << 32;

    DropExtension();

    MetaObject* classMetaObject() const override;
    static MetaObject* staticMetaObject();
    static EnumType* operationEnum();
    uint32_t features() const override { return DropTarget; }

    // Runs the "dropRequest" handlers and answers what they left: the
    // operation in the low 32 bits (0 refuses), HideDragIcon when one asked to
    // hide the dragged items' picture.
    virtual int64_t requestDrop(Object* object, _Vector2<float> point);
    // Runs the "dropped" handlers.
    virtual void drop(Object* object);
    // The drag stayed on this target for a second: runs the "expand" handlers.
    virtual void expand(Object* object);

    // The script's "acceptDrop" and "hideDragIcon", answered by requestDrop.
    void acceptDrop(int32_t operation) { m_acceptedOperation = operation; }
    void hideDragIcon() { m_hideDragIconFlag = true; }

    bool enabled() { return m_enabled.read(this); }
    bool setEnabled(bool on) { return m_enabled.write(this, on); }
    bool targeted() { return m_targeted.read(this); }
    float targetX() { return m_targetX.read(this); }
    float targetY() { return m_targetY.read(this); }
    void setTargeted(bool on, HandleBatch* batch = nullptr);
    void setTargetPosition(_Vector2<float> point, HandleBatch* batch = nullptr);

private:
    friend struct DragAndDropMembers;
    void trueRead(void*, bool* out, uint32_t) { *out = true; }

    KHandle<bool, HandleConfig<0, &NullHandleCallback, &DropExtension::trueRead>> m_enabled;
    KHandle<bool, HandleConfig<>> m_targeted;
    KHandle<float, HandleConfig<>> m_targetX;
    KHandle<float, HandleConfig<>> m_targetY;
    uint64_t m_expand = 0; // event cells: their dependents words
    uint64_t m_dropped = 0;
    uint64_t m_dropRequest = 0;

protected:
    int32_t m_acceptedOperation = 0;
    bool m_hideDragIconFlag = false;
};

// "$DropHover": the first accepting one under the pointer hears of every
// drag step; a null object means the drag left it or ended.
class DropHoverExtension : public ItemExtension {
public:
    MetaObject* classMetaObject() const override;
    static MetaObject* staticMetaObject();
    uint32_t features() const override { return DropHover; }
    virtual bool accepts(Object* object, _Vector2<float> point) = 0;
    virtual void dragUpdate(Object* object, _Vector2<float> point) = 0;
};

// "$DropOver": every accepting one on the pointer's path hears of the drag.
class DropOverExtension : public ItemExtension {
public:
    MetaObject* classMetaObject() const override;
    static MetaObject* staticMetaObject();
    uint32_t features() const override { return DropOver; }
    virtual bool accepts(Object* object, _Vector2<float> point) = 0;
    virtual void dragUpdate(Object* object, _Vector2<float> point) = 0;
};

namespace DragAndDrop {

// "DragAndDrop": the namespace of the family (no members, no instances).
struct Namespace {
    static MetaObject* staticMetaObject();
};

// Registers the family with the component type registry (the environment's
// shell does this for its programs; the test runner and tests call it).
void registerTypes();

// "DragAndDrop.File": files dragged in from outside ("urls", in order) or a
// payload that language code makes ("originId").
class File : public Object {
public:
    File() = default;

    MetaObject* classMetaObject() const override;
    static MetaObject* staticMetaObject();

    const std::vector<KString>& names() const { return m_names; }
    // The first name also registers the release of the list with the
    // object's context, which frees the object without its destructor.
    void append(const KString& name);

private:
    friend struct ::DragAndDropMembers;
    void releaseNames();
    std::vector<KString> m_names;
    bool m_releaseRegistered = false;
    uint64_t m_urlsDependents = 0;
    KHandle<OpaqueId, HandleConfig<>> m_originId;
};

// "DragAndDrop.Image": an image dragged in from outside.
class Image : public Object {
public:
    struct Private;
    Image() = default;

    MetaObject* classMetaObject() const override;
    static MetaObject* staticMetaObject();
    void destroyCallback() override;

    // Replaces the held image (the window layer, when an image is dragged in).
    void setImageData(std::shared_ptr<Clipboard::ImageData> data);
    // "baseName": the held image's name, "image" without one.
    KString baseName() const;
    // "temporaryFileName": a PNG file of the held image; empty without one.
    KString temporaryFileName();
    // The PNG bytes of the held image; empty without one.
    KString pngData() const;

private:
    friend struct ::DragAndDropMembers;
    Private* ensurePrivate();
    Private* m_private = nullptr; // freed with the context
};

} // namespace DragAndDrop
