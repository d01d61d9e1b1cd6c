#pragma once

// Anchor bindings in hand-made bytecode, as compiled components will have
// them: an image holding an anchor spec and, for each cell the spec
// determines (the position and the size on its axis), a binding record
// whose function is a LoadAnchor returned as the cell's value.

#include "runtime/items/item.h"
#include "runtime/items/item_anchors.h"
#include "vm/interpreter/binding_instance.h"

#include <cstddef>
#include <cstdint>
#include <vector>

namespace AnchorBindings {

// An anchored item: the binding instances of its position and size cells,
// and a link slot through which a spec can name its target.
class Anchored : public Item {
public:
    BindingInstance bindings[2];
    uint64_t link = 0;

    // The target word that leads through the link slot to target.
    uint64_t linkTo(Item* target);
    // The target word of target given as an offset from the item.
    uint64_t offsetTo(Item* target) const;
};

struct Image {
    std::vector<uint64_t> words;
    size_t records[2] = {0, 0}; // 0: the cell is not bound
};

Image build(const ItemAnchorSpec& spec, int axis);
// Points the item's context at the image (which must outlive it) and runs
// the bindings once.
void attach(Anchored* item, Image& image);
// Takes the image away from the item's context again.
void detach(Anchored* item);

} // namespace AnchorBindings
