#pragma once

#include "compiler/components/stage_clock.h"
#include "compiler/passes/compound_pass.h"
#include "core/string/kstring.h"

#include <cstdint>
#include <optional>
#include <unordered_set>
#include <vector>

namespace FS {
class Path;
}

namespace Helium {

class Compiler;
class UnitLoader;
struct SourceUnit;

// Gives the whole free pages of the heap, every thread's arena included,
// back to the system (glibc's trim; nothing on another C library).
void returnFreePages();

// What one compile's pipeline carries from step to step.
struct PipelineRun {
    UnitLoader& loader;
    const FS::Path& path;
    // Units compiled by an earlier compile on the same compiler: they keep
    // their compound units and the script types step skips them.
    std::unordered_set<const SourceUnit*> done;
    // The module image, made by the last step.
    std::optional<KString> module;
};

// One row of the compile pipeline (Compiler::pipeline): either a step over
// the whole compile, or passes that run in turn on each selected compound of
// the order list, each compound made the current one while its passes run.
struct PipelineStep {
    // Which compounds of the order list the passes run on.
    enum class Over : uint8_t {
        All,
        MainUnit, // the compounds of the main file
        Definitions, // the definition units
    };
    // Where the driver tests for cancellation; a cancelled compile stops there.
    enum Cancel : uint8_t {
        NoCheck = 0,
        Before = 1,
        BeforeEachCompound = 2,
        AfterEachCompound = 4,
    };
    // A step over the whole compile; false stops the pipeline.
    using CompileStep = bool (Compiler::*)(PipelineRun& run);

    const char* name = nullptr;
    CompileStep once = nullptr;
    std::vector<CompoundPass> passes = {};
    Over over = Over::All;
    uint8_t cancel = NoCheck;
    // Options that stop the pipeline before the step.
    uint32_t stopsWith = 0;
    // Options without which the step is skipped; when they are set, the
    // pipeline ends after the step.
    uint32_t onlyWith = 0;
    // The compiler is propagating symbols while the step runs.
    bool propagating = false;
    // The step compiles its compounds' methods: a worker thread selects
    // those the direct path takes a few compounds ahead of the one laid out
    // (Ruda::AheadMethodWindow), when the compile parses ahead too.
    bool selectsMethodsAhead = false;
    // The stage of the stage clock that ends where the step begins: the
    // time since the last mark is counted to it.
    std::optional<StageClock::Stage> endsStage = std::nullopt;
};

} // namespace Helium
