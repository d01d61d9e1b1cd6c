/*
 * Holds a suspended script frame as a value and can enter it again. Copies add a reference to the
 * scope and register blocks, moves pass the references on and leave the source all zero, and the
 * destructor gives them back. Resuming hands the interpreter the address of the continuation
 * itself, so the value must stay alive while that run still reads it. Marking borrows the resume
 * position as a flag, which ties mark() and resume() together.
 */
#include "vm/interpreter/continuation_object.h"

#include "vm/interpreter/js_context.h"
#include "vm/interpreter/runtime.h"
#include "vm/interpreter/saved_registers.h"
#include "vm/interpreter/scope_block.h"
#include "vm/interpreter/vme.h"
#include "vm/object/context.h"
#include "vm/object/gc.h"
#include "vm/object/object.h"

#include <ostream>
#include <utility>

namespace Ruda::VM {

namespace {
// The resume position of a continuation whose marking is under way.
const uint8_t* const Marking = reinterpret_cast<const uint8_t*>(~uintptr_t(0));

void retainBlocks(const ContinuationObject& c)
{
    ScopeBlock::retain(c.frameScope);
    SavedRegisters::retain(c.savedRegisters);
}

} // namespace

ContinuationObject::ContinuationObject(const ContinuationObject& other)
    : self(other.self), frameScope(other.frameScope), savedRegisters(other.savedRegisters),
      resumePosition(other.resumePosition)
{
    retainBlocks(*this);
}

ContinuationObject::ContinuationObject(ContinuationObject&& other) noexcept
    : self(std::exchange(other.self, nullptr)), frameScope(std::exchange(other.frameScope, nullptr)),
      savedRegisters(std::exchange(other.savedRegisters, nullptr)),
      resumePosition(std::exchange(other.resumePosition, nullptr))
{
}

ContinuationObject& ContinuationObject::operator=(const ContinuationObject& other)
{
    // Retained before the old blocks are released: on self-assignment a block with a count of 1
    // goes to 2 and back to 1 instead of being freed at 0.
    retainBlocks(other);
    ScopeBlock* oldScope = frameScope;
    SavedRegisters* oldSaved = savedRegisters;
    self = other.self;
    frameScope = other.frameScope;
    savedRegisters = other.savedRegisters;
    resumePosition = other.resumePosition;
    ScopeBlock::release(oldScope);
    SavedRegisters::release(oldSaved);
    return *this;
}

ContinuationObject& ContinuationObject::operator=(ContinuationObject&& other) noexcept
{
    if (this != &other) {
        // old releases the previous blocks at the end of this scope, when the fields already have
        // their new values.
        ContinuationObject old(std::move(*this));
        self = std::exchange(other.self, nullptr);
        frameScope = std::exchange(other.frameScope, nullptr);
        savedRegisters = std::exchange(other.savedRegisters, nullptr);
        resumePosition = std::exchange(other.resumePosition, nullptr);
    }
    return *this;
}

ContinuationObject::~ContinuationObject()
{
    ScopeBlock::release(frameScope);
    SavedRegisters::release(savedRegisters);
}

void ContinuationObject::clear()
{
    // The fields are null before the destructor of old releases the blocks, so code reached by
    // that release finds an empty continuation.
    ContinuationObject old(std::move(*this));
}

void ContinuationObject::resume() const
{
    if (!resumePosition || resumePosition == Marking || !self)
        return;
    Context* context = self->context();
    if (context && context->isDying())
        return;
    // The frame's argument 0 is this continuation; the interpreter's Resume
    // rebuilds the registers from it. The frame releases the scope reference
    // given here when it leaves.
    uint64_t argument = reinterpret_cast<uintptr_t>(this);
    JSContext js = JSContext::forResume(Runtime::instance(), self, context, nullptr, &argument, 1, nullptr);
    ScopeBlock::retain(frameScope);
    js.frameScope = frameScope;
    // Entered mid-function: the function was verified when it was first run.
    VME()(&js, resumePosition, nullptr);
}

bool ContinuationObject::mark(GC::Marker* marker)
{
    if (resumePosition == Marking)
        return true;
    if (!resumePosition)
        return false;
    // The scope chain can lead back to this continuation, and the flag ends such a cycle at the
    // first test. The real position has to be put back afterwards, or resume() would do nothing.
    const uint8_t* position = std::exchange(resumePosition, Marking);
    GC::markObject(marker, self);
    ScopeBlock::markChain(frameScope, marker);
    SavedRegisters::mark(savedRegisters, marker);
    resumePosition = position;
    return true;
}

std::ostream& operator<<(std::ostream& stream, const ContinuationObject&)
{
    return stream << "continuation";
}

} // namespace Ruda::VM
