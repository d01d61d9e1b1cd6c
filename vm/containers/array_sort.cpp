/*
 * Runs a script comparison on two cell values, and sorts a list of indices through a plain
 * comparison callback, so the sort itself never touches or moves an element.
 */
#include "vm/containers/typed_array.h"

#include "vm/interpreter/bytecode.h"
#include "vm/interpreter/js_context.h"
#include "vm/interpreter/runtime.h"
#include "vm/interpreter/vme.h"
#include "vm/object/context.h"
#include "vm/object/object.h"

namespace Ruda::VM {

// Each early exit answers false, "not before"; a merge in sortIndices that gets only false keeps
// the order it was given.
bool callLessThan(const FunctionObject& lessThan, uint64_t first, uint64_t second)
{
    if (!lessThan.isScriptFunction() || !lessThan.object)
        return false;
    Context* context = lessThan.object->context();
    if (!context || context->isDying())
        return false;
    // The callee holds pointers to these two locals, so they must outlive the run.
    uint64_t arguments[2] = {first, second};
    uint64_t result = 0;
    JSContext callee(Runtime::instance());
    callee.capturedScope = lessThan.scope;
    callee.self = lessThan.object;
    callee.context = context;
    callee.arguments = arguments;
    callee.argumentCount = 2;
    callee.result = &result;
    const char* code = decodeImageRef(context->imageBase, lessThan.function()->code);
    VME::run(&callee, reinterpret_cast<const uint8_t*>(code));
    // Only the low byte decides: 0x100 reads as false. A callee that writes nothing also gives
    // false, as result starts at 0.
    return (result & 0xFF) != 0;
}

// Stable: on a tie the left run's index goes first. Time is O(n log n), with one extra buffer of n
// indices.
void sortIndices(std::vector<uint32_t>& order, bool (*less)(void* state, uint32_t a, uint32_t b), void* state)
{
    const size_t n = order.size();
    if (n < 2)
        return;
    // Bottom-up merge sort: every read is bounded by the run it merges, so an
    // inconsistent comparison cannot walk out of the buffers.
    std::vector<uint32_t> buffer(n);
    std::vector<uint32_t>* from = &order;
    std::vector<uint32_t>* to = &buffer;
    for (size_t width = 1; width < n; width *= 2) {
        for (size_t low = 0; low < n; low += 2 * width) {
            // Clamping covers a short tail: with n = 5, width = 2, low = 4, both bounds are 5, so
            // the right run is empty and index 4 is just copied.
            const size_t middle = std::min(low + width, n);
            const size_t high = std::min(low + 2 * width, n);
            size_t a = low;
            size_t b = middle;
            size_t out = low;
            while (a < middle && b < high) {
                // Take from the right run only when it belongs strictly before.
                if (less(state, (*from)[b], (*from)[a]))
                    (*to)[out++] = (*from)[b++];
                else
                    (*to)[out++] = (*from)[a++];
            }
            while (a < middle)
                (*to)[out++] = (*from)[a++];
            while (b < high)
                (*to)[out++] = (*from)[b++];
        }
        std::swap(from, to);
    }
    // Each pass swaps the buffers: n = 5 takes three (widths 1, 2, 4) and ends in buffer, so it is
    // copied back; n = 4 takes two and ends in order.
    if (from != &order)
        order = *from;
}

} // namespace Ruda::VM
