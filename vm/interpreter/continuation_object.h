#pragma once

#include <cstdint>
#include <iosfwd>

class Object;

namespace GC {
class Marker;
}

namespace Ruda::VM {

class ScopeBlock;
class SavedRegisters;

// What a suspended script frame leaves behind: the object whose code was
// suspended (its context is where the frame resumes), the frame's scope block
// and saved registers (both counted), and the address of the Resume
// instruction at which it continues. All zero is the empty continuation.
class ContinuationObject {
public:
    Object* self = nullptr;
    ScopeBlock* frameScope = nullptr;
    SavedRegisters* savedRegisters = nullptr;
    const uint8_t* resumePosition = nullptr;

    ContinuationObject() = default;
    // Takes over one reference of each block the caller made or retained.
    ContinuationObject(Object* self, ScopeBlock* scope, SavedRegisters* saved, const uint8_t* resumeAt)
        : self(self), frameScope(scope), savedRegisters(saved), resumePosition(resumeAt)
    {
    }
    ContinuationObject(const ContinuationObject& other);
    ContinuationObject(ContinuationObject&& other) noexcept;
    ContinuationObject& operator=(const ContinuationObject& other);
    ContinuationObject& operator=(ContinuationObject&& other) noexcept;
    ~ContinuationObject();

    bool isEmpty() const { return !resumePosition; }
    // Drops the blocks and leaves the continuation empty.
    void clear();

    // Runs the suspended frame now, in the context of self; nothing for an
    // empty continuation.
    void resume() const;

    // Marks the object's context, the scope chain and the saved registers.
    // A continuation already being marked (resume position -1) answers true
    // at once; an empty one false.
    bool mark(GC::Marker* marker);

    // Text form: "continuation".
    friend std::ostream& operator<<(std::ostream& stream, const ContinuationObject& continuation);
    friend bool operator==(const ContinuationObject& a, const ContinuationObject& b)
    {
        return a.self == b.self && a.frameScope == b.frameScope && a.savedRegisters == b.savedRegisters &&
            a.resumePosition == b.resumePosition;
    }
};
static_assert(sizeof(ContinuationObject) == 32);

} // namespace Ruda::VM
