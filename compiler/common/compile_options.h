#pragma once

#include <cstdint>

namespace Helium {

// The option bits of a compilation, read by the component compiler and the
// code generator.
struct CompileOptionBits {
    // A user's program (the build manager's compiles, the preview server's
    // loads); the compiler reads nothing from it.
    static constexpr uint32_t UserProgram = 0x1;
    static constexpr uint32_t SuggestionMode = 0x4;
    static constexpr uint32_t SymbolInformation = 0x8;
    static constexpr uint32_t Autotest = 0x20;
    static constexpr uint32_t NoSuggestionPasses = 0x40;
    static constexpr uint32_t EnumFromInteger = 0x80;
    static constexpr uint32_t NoBehaviours = 0x100;
    static constexpr uint32_t RootMode = 0x200;
};

} // namespace Helium
