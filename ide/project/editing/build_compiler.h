#pragma once

// Compiles a project on a thread of its own, one compile at a time, and
// hands the result back on the thread that made it. A new compile cancels
// the one in flight; a cancelled compile delivers nothing. Each compile reads
// the project through a drive on which the editors' unsaved texts stand in
// for their files, and records every question it asked that drive (files
// read, files looked for, folders listed) with the answer, so the caller can
// tell later whether a rebuild would read anything else. Every compile runs
// through one warm compile kept for this object's life: its parsed units,
// segments, kept link and build record stay in memory between compiles (none
// is stored). A compile with debug data is cold (the segments carry no debug
// records); one without links the kept segments where the edit allows.

#include "compiler/cache/compile_inputs.h"
#include "compiler/common/error.h"
#include "core/eventloop/delegate.h"
#include "core/fs/path.h"
#include "core/string/kstring.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <utility>
#include <vector>

namespace Helium::Debug {
class Data;
}

class KivoBuildCompilerPrivate;

class KivoBuildCompiler {
public:
    // Bit 0 of flags: compile with option 128 whatever the debug switches say.
    static constexpr int32_t EnumFromInteger = 1;
    // Bit 1: compile without debug data, warm where the edit allows;
    // finished gets no debug data and the module is lastResult's.
    static constexpr int32_t WithoutDebugData = 2;

    using UnsavedFiles = std::vector<std::pair<FS::Path, KString>>;

    explicit KivoBuildCompiler(int32_t flags);
    ~KivoBuildCompiler();
    KivoBuildCompiler(const KivoBuildCompiler&) = delete;
    KivoBuildCompiler& operator=(const KivoBuildCompiler&) = delete;

    // The main component's name (empty when errors were found), the errors,
    // the debug data (named "build:N"), the milliseconds since compile was
    // called, and what the compile asked its drive.
    delegate<void(const KString&, const std::vector<Helium::Error>&, const std::shared_ptr<Helium::Debug::Data>&,
        unsigned, const Helium::CompileInputs&)>
        finished;

    // How the last delivered compile made its module; set before finished.
    struct Result {
        KString module; // empty on errors
        bool linked = false; // from kept segments, else compiled cold
        KString coldReason;
        size_t segmentsCompiled = 0; // recompiled by a warm compile
    };
    const Result& lastResult() const;

    void compile(const UnsavedFiles& unsavedFiles, const FS::Path& mainFile, const std::vector<FS::Path>& extraFiles);
    void cancel();
    bool isCompiling() const;
    // Drops a build's records on the worker, between builds: freed there
    // unless another holder still has them.
    void release(std::shared_ptr<Helium::Debug::Data> data);

    // The option bits a compile with these flags and the current debug
    // switches gets.
    static uint32_t compileOptions(int32_t flags);

    // Runs on the worker when a compile starts (before it reads anything)
    // and when it has compiled (before its result is posted); tests hold a
    // compile or change files there. Set before compiling.
    enum class Stage {
        Started,
        Compiled
    };
    void setStageHook(std::function<void(Stage)> hook);

private:
    std::shared_ptr<KivoBuildCompilerPrivate> d;
};
