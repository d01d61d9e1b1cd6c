#pragma once

#include "core/geometry/vector2.h"
#include "core/string/kstring.h"
#include "runtime/items/item_extension.h"
#include "vm/object/object.h"

#include <cstdint>
#include <vector>

// The drag-and-drop extensions as the canvas drives them. Their script
// members and handlers come with the drag-and-drop types; native code
// derives from them and overrides the answers.

// On the dragged item: the canvas writes "active" and "targeted".
class DragExtension : public ItemExtension {
public:
    uint32_t features() const override { return DragSource; }
    bool enabled = true;
    bool crossWindow = false;
    bool active = false;
    bool targeted = false;
};

// On an item that takes drops.
class DropExtension : public ItemExtension {
public:
    enum Operation : int32_t {
        None = 0,
        Copy = 1,
        Generic = 2
    };
    static constexpr int64_t HideDragIcon = int64_t(1) << 32;

    uint32_t features() const override { return DropTarget; }
    // The operation in the low 32 bits (0 refuses), HideDragIcon to hide the
    // dragged items' picture; the base refuses.
    virtual int64_t requestDrop(Object* object, _Vector2<float> point);
    virtual void drop(Object* object);
    // The drag stayed on this target for a second.
    virtual void expand(Object* object);

    bool enabled = true;
    bool targeted = false;
    float targetX = 0;
    float targetY = 0;
};

// An item that wants updates while a drag is over it; a null object means
// the drag left it or ended.
class DropHoverExtension : public ItemExtension {
public:
    uint32_t features() const override { return DropHover; }
    virtual bool accepts(Object* object, _Vector2<float> point);
    virtual void dragUpdate(Object* object, _Vector2<float> point);
};

class DropOverExtension : public ItemExtension {
public:
    uint32_t features() const override { return DropOver; }
    virtual bool accepts(Object* object, _Vector2<float> point);
    virtual void dragUpdate(Object* object, _Vector2<float> point);
};

namespace DragAndDrop {

// The payload of files dragged in from outside: their names in order.
class File : public Object {
public:
    const std::vector<KString>& names() const { return m_names; }
    // The first name also registers the release of the list with the
    // object's context, which frees the object without its destructor.
    void append(const KString& name);

private:
    void releaseNames();
    std::vector<KString> m_names;
    bool m_releaseRegistered = false;
};

} // namespace DragAndDrop
