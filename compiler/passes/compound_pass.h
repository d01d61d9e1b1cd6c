#pragma once

namespace Helium {

class Compiler;
class CompoundUnit;

// The one entry point every pass of the compile pipeline has: a static
// `run(Compiler*, CompoundUnit*)` of the pass's class, which runs the pass
// over one compound (the driver has made it the current compound). The
// pipeline table lists passes as pointers of this type.
using CompoundPass = void (*)(Compiler* compiler, CompoundUnit* compound);

} // namespace Helium
