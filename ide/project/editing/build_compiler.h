#pragma once

// Compiles a project on a thread of its own, one compile at a time, and
// hands the result back on the thread that made it. A new compile cancels
// the one in flight; a cancelled compile delivers nothing. Each compile reads
// the project through a drive on which the editors' unsaved texts stand in
// for their files, and records every question it asked that drive (files
// read, files looked for, folders listed) with the answer, so the caller can
// tell later whether a rebuild would read anything else. The parsed units
// are kept between compiles in a cache of this compiler's own.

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

    void compile(const UnsavedFiles& unsavedFiles, const FS::Path& mainFile, const std::vector<FS::Path>& extraFiles);
    void cancel();
    bool isCompiling() const;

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
