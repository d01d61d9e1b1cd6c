#pragma once

#include "ide/editor/kivo_code_editor.h"

#include <cstdint>

namespace IdeTest {

// A code editor environment that only answers debug flags: no root object,
// no earlier crash.
class FlagsEnvironment : public KivoCodeEditor::Environment {
public:
    explicit FlagsEnvironment(uint64_t flags = 0) : flags(flags) { }
    Object* rootObject() override { return nullptr; }
    uint64_t debugFlags() override { return flags; }
    bool previousRunCrashed() override { return false; }
    uint64_t flags;
};

} // namespace IdeTest
