/*
 * Builds a small bytecode image around one anchor spec and runs it as live bindings on an item. A
 * target word for the spec comes from the item itself, build lays out spec, functions and records,
 * and attach makes the image the context's base and starts the bindings. Records are offsets into
 * that image, so it must stay in place until detach.
 */
#include "support/anchor_bindings.h"

#include "support/bytecode_assembler.h"
#include "vm/interpreter/bytecode.h"
#include "vm/object/context.h"

#include <cstring>

#pragma GCC diagnostic ignored "-Winvalid-offsetof"

namespace AnchorBindings {

// The slot stores the distance from itself to the target, and the returned word is the slot's
// offset in the item. That offset is even, whereas offsetTo sets the low bit to mark a direct
// distance. One slot means one linked target per item.
uint64_t Anchored::linkTo(Item* target)
{
    link = static_cast<uint64_t>(reinterpret_cast<char*>(target) - reinterpret_cast<char*>(&link));
    return offsetof(Anchored, link);
}

uint64_t Anchored::offsetTo(Item* target) const
{
    return static_cast<uint64_t>(reinterpret_cast<const char*>(target) - reinterpret_cast<const char*>(this)) | 1;
}

Image build(const ItemAnchorSpec& spec, int axis)
{
    TestBytecode::Assembler a;
    // Starting at 8 keeps offset 0 free to mean an unbound cell.
    a.startAt(8);
    const size_t specAt = a.here();
    a.bytes().resize(a.bytes().size() + sizeof(ItemAnchorSpec));
    std::memcpy(a.bytes().data() + specAt, &spec, sizeof(ItemAnchorSpec));
    Image image;
    const bool cells[2] = {spec.determinesPosition(), spec.determinesSize()};
    for (int kind = 0; kind < 2; ++kind) {
        if (!cells[kind])
            continue;
        const size_t fn = a.beginFunction(4, Ruda::VM::FrameFlags::Binding);
        a.emit("LoadAnchor", {0, 1, specAt, uint64_t(axis), uint64_t(kind)});
        a.emit("RetBinding", {0, 1});
        a.finishFunction(fn);
        const MemberReference target = Item::geometryMember(axis + 2 * kind);
        // The record's object words lead from the instance back to the item.
        const uint64_t toItem =
            static_cast<uint64_t>(-static_cast<int64_t>(offsetof(Anchored, bindings) + kind * sizeof(BindingInstance)));
        image.records[kind] = a.data({toItem, toItem, target.offset, target.dispatcher, uint64_t(1) << 32, fn});
    }
    image.words.assign((a.bytes().size() + 7) / 8, 0);
    std::memcpy(image.words.data(), a.bytes().data(), a.bytes().size());
    return image;
}

void attach(Anchored* item, Image& image)
{
    item->context()->imageBase = reinterpret_cast<char*>(image.words.data());
    for (int kind = 0; kind < 2; ++kind) {
        if (!image.records[kind])
            continue;
        BindingInstance* binding = &item->bindings[kind];
        binding->link = image.records[kind] | BindingInstance::Scheduled;
        BindingInstance::run(binding, {item->context(), 0});
    }
}

void detach(Anchored* item)
{
    item->context()->imageBase = nullptr;
}

} // namespace AnchorBindings
