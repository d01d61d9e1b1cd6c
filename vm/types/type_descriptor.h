#pragma once

#include "core/log/value_type.h"
#include "core/string/kstring.h"

#include <cstdint>
#include <typeinfo>

namespace Ruda::VM {

// The record of one built-in value type (core/log/value_types.def). The fixed part
// (names, flags, cell sizes, dispatcher ids) is built before main; setUp
// completes the rest when the VM runtime record is created.
struct TypeDescriptor {
    static constexpr uint32_t TypeNamed = 0x1;
    static constexpr uint32_t TypeSimple = 0x2;
    static constexpr uint32_t TypeOrdered = 0x4;
    static constexpr uint32_t TypeCallOnValue = 0x8;
    static constexpr uint32_t NoOperator = 0xFFFFFFFFu;
    static constexpr int Count = int(ValueTypeCount);

    // A literal name: the length shifted left by 2 and the static text.
    struct LiteralName {
        uint32_t lengthWord = 0;
        const char* text = "";
        KString toString() const { return KString::fromLiteral(text); }
    };

    uint32_t id = 0;
    uint32_t parentId = 0;
    LiteralName name;
    LiteralName shortName;
    uint32_t flags = 0;
    uint8_t accessible = 0;
    uint64_t cellSize = 0;
    uint32_t fullCellOps = 0;
    uint32_t itemCellOps = 0;
    uint64_t compactCellSize = 0;
    uint32_t compactCellOps = 0;
    uint64_t listCellSize = 0;
    uint32_t listCellOps = 0;
    // The native type the property cells' dispatchers are made for (null
    // where the cells come with another subsystem).
    const std::type_info* cellType = nullptr;
    void (*setUp)(TypeDescriptor* self) = nullptr;
    uint64_t frameSize = 0;
    uint64_t arrayFrameSize = 0;
    uint32_t newOp[3] = {NoOperator, NoOperator, NoOperator};
    uint32_t initOp[3] = {NoOperator, NoOperator, NoOperator};
    uint32_t destroyOp[2] = {NoOperator, NoOperator};
    uint32_t assignOp[2] = {NoOperator, NoOperator};
    uint32_t markOp = NoOperator;
    uint32_t equalOp = NoOperator;
    uint32_t notEqualOp = NoOperator;
    uint32_t toStringOp = NoOperator;
    uint32_t toVariantOp = NoOperator;
    // The "(bool)" conversion of the types that are not tested by one of the
    // intrinsic entries chosen by kind (the regular-expression types).
    uint32_t toBoolOp = NoOperator;
    // String only: the unary operator that appends the operand's text to the
    // string variable out points to, in its own buffer when that buffer is
    // private and has room (`s = s + t` on a scope variable).
    uint32_t appendOp = NoOperator;
    const void* dictionaryOps = nullptr;

    ValueType type() const { return ValueType(id); }

    // The record of an id (below Count).
    static TypeDescriptor& at(uint32_t id);
    static TypeDescriptor& at(ValueType type) { return at(idOf(type)); }
    // The type word of a value type: its id shifted left by 4.
    static constexpr uint64_t typeWord(ValueType type) { return uint64_t(idOf(type)) << 4; }
    // The first named record whose qualified name equals name exactly; 0 when none.
    static uint32_t findByName(const KString& name);
    // Ids of the named records whose parent is id.
    static std::vector<uint32_t> nestedTypes(uint32_t id);
    // The dictionary key index of a type id, -1 when it is not a key type.
    static int keyIndex(uint32_t id);
    // Runs every setUp callback in id order (the runtime record's creation).
    static void setUpAll();
    // Whether setUpAll ran.
    static bool isSetUp();
};

} // namespace Ruda::VM
