#pragma once

#include <cstdint>

// What a compiled module links by index: the standard library's member,
// property and constant tables and the component type registry. A module
// records a digest of them when it is written; a process whose tables differ
// (another build, another registration) refuses it, since its indexes would
// name other code there.
namespace LinkRecord {

// The digest of this process's tables as they stand; never 0 (0 in a module
// means that it records no link: an image built by hand).
uint32_t digest();

} // namespace LinkRecord
