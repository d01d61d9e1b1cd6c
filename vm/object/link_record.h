#pragma once

#include <cstdint>

// What a compiled module links by index: the standard library's member,
// property and constant tables and the component type registry, and by
// distance: the interpreter's handler words, which begin every instruction.
// A module records a digest of them when it is written; a process whose
// tables differ (another build, another registration) refuses it, since its
// indexes would name other code there.
namespace LinkRecord {

// The digest of this process's tables as they stand; never 0 (0 in a module
// means that it records no link: an image built by hand).
uint32_t digest();
// The same with handlerWords (one per opcode) in the place of this build's.
uint32_t digest(const int64_t* handlerWords);

// The digest of handler words, one per opcode. They are label distances in
// the interpreter's dispatch function, laid out by the C++ compiler: the
// same sources built with other options (another optimisation level) give
// other words.
uint32_t handlerDigest(const int64_t* handlerWords);

} // namespace LinkRecord
