#pragma once

// One tag per native element type of the typed containers. Elements cross an
// array or a dictionary typed (a pointer to the native type) or in cell form
// (the address of such a value), so compiled code reads or writes a container
// as holding T only where the container's tag is T's: a module whose code
// names another element type is refused at the access.

#include <type_traits>

class Color;
class KString;
class KUrl;

namespace Ruda::VM {

struct ElementTag {
    // Held in the 8-byte cell itself (numbers, Bool, colours, pointers);
    // every other type is held by the address of the value.
    bool inlineCell = false;
    // An inline pointer (an object's address), not a number.
    bool pointer = false;
};

template <class T>
const ElementTag* elementTagOf()
{
    static const ElementTag tag{std::is_same_v<T, bool> || std::is_same_v<T, int> || std::is_same_v<T, unsigned> ||
            std::is_same_v<T, float> || std::is_same_v<T, double> || std::is_same_v<T, Color> || std::is_pointer_v<T>,
        std::is_pointer_v<T>};
    return &tag;
}

// A URL is its text, one layout: URL keys are met as texts.
template <>
inline const ElementTag* elementTagOf<KUrl>()
{
    return elementTagOf<KString>();
}

} // namespace Ruda::VM
