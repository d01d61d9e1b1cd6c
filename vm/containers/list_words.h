#pragma once

// The checks of a list cell's storage words (List, list_cell.h): the seal of
// words this process wrote, and why words from a module image are refused.
#include <cstdint>

class Context;
class Object;

namespace Ruda::VM::ListWords {

// The seal of a cell's words: a digest of the cell's address, the words
// (storage without its traced bit) and a key made once per process.
uint32_t seal(const void* cell, uint64_t storage, uint64_t slots);
// The key of one kind of list (element type and layout), named by an object
// of its own: the kind's seals are the seal above with the key mixed in, so
// that words one kind sealed are told from words no list sealed. Nonzero.
uint32_t kindKey(const void* kind);
// Whether a key is the key of a kind of this process.
bool isKindKey(uint32_t key);

// Image storage of an object list at offset in the context's module image:
// {u32 count, u32 capacity, count 8-byte distances from the owner}, each 0 or
// leading to a registered object whose instance lies inside the owner's
// context block. Null when sound, else the refusal.
const char* objectStorageRefusal(const Context* context, const Object* owner, uint64_t offset);
// The same bounds without the elements (no owner to resolve them from).
const char* storageBoundsRefusal(const Context* context, uint64_t offset, uint64_t slotBytes);
// An element-slot table at offset in the module image: {u32 count, count u32}.
const char* slotTableRefusal(const Context* context, uint64_t offset);

} // namespace Ruda::VM::ListWords
