#pragma once

namespace Helium {

class Compiler;
class CompoundUnit;

// The unit-level handlers of one compound, compiled in declaration order
// after its property assignment: a file unit's program handlers, a
// definition unit's handlers written on the definition itself.
class GlobalEventHandlerPass {
public:
    static void run(Compiler* compiler, CompoundUnit* compound);
};

} // namespace Helium
