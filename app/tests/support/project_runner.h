#pragma once

#include "core/fs/path.h"
#include "core/string/kstring.h"
#include "vm/object/component_type.h"

#include <cstdio>
#include <functional>
#include <memory>
#include <vector>

class Context;

namespace Helium::Debug {
class Data;
}

namespace KivoTest {

// Runs a project without a screen, for tests: registers the built-in
// component types, compiles the main file with the whole pipeline, creates
// the module and its root context (which fires the program's start handler),
// prints the program's log on standard output and runs turns as the
// canvas's frame loop makes them (polish flush, delays, idle tasks, the main
// event loop) until nothing is due or the time limit has passed.
struct RunOptions {
    // A main file, or a pack file (as `kivo -pack` writes it) when it ends in
    // ".kfs": its project record's main file is compiled from the pack, and
    // the program reads its files from the pack, as `kivo -run` plays one.
    KString mainFile;
    unsigned timeLimitMs = 5000;
    // When not empty, the compiled module bytes are written to this file.
    KString moduleOut;
    // When not empty, nothing is compiled: the module bytes are read from
    // this file and run (mainFile is then not needed).
    KString moduleIn;
    // When set, a garbage collection is asked for before every tick, so that
    // one runs at each turn; a run in which none ran fails.
    bool collectEveryTurn = false;
    // Context flags given to the root context as it is made (-desktop: the
    // desktop input and look).
    uint32_t contextFlags = 0;
    // The font lookup flags of the module's contexts (-own-module: the
    // environment's own modules' 2 and 4, Avenir names on San Francisco
    // faces and '$' names).
    int32_t fontLookupFlags = 0;
    // The project's font folder, which the module's contexts search before
    // the glyph cache's own (runProject sets it to the main file's "fonts"
    // folder when there is one).
    KString fontsFolder;
    // The main root's screen shape (-screen-shape) when 0 or more, and its
    // safe-area insets left, right, top, bottom (-safe-area) when set; the
    // program's root item is then shown on the main root, so that the
    // insets reach its items.
    int screenShape = -1;
    // The desktop scroll bars as with permanent (legacy) scrollers
    // (-legacy-scrollers) or the Windows look (-windows-look), and the
    // program's root object as their component library instead of the
    // built-in one (-scroll-bar-library: its "scrollBar" and "scrollBarWin"
    // make the bars).
    bool legacyScrollers = false;
    bool windowsLook = false;
    bool programIsBarLibrary = false;
    bool hasSafeArea = false;
    float safeArea[4] = {0, 0, 0, 0};
    // When set, a watchdog thread ends the process when the run is still
    // going 250 ms after the time limit (the main thread stuck inside one
    // long step, where the loop's own check cannot see the time): the time
    // limit's line goes to the error stream and the status is 1. What runs
    // once the run has settled (whenSettled) has a limit of its own. Only
    // for a process that runs nothing else.
    bool watchdog = false;
    // Called once the run has settled (nothing due, no error), with the
    // root context still alive; a non-zero answer becomes the status.
    std::function<int(Context*)> whenSettled;
    // Name tables of native types the compile sees besides the root names
    // (-ide: the environment's own item types).
    std::vector<const ComponentTypeNameTable*> nativeLibraries;
    // The root of the drive the program reads its files from; null: the
    // local disk's (runProject sets it for a pack).
    FS::Path files;
};

// Sets the process up for runs (built-in types, main loop, the drive of web
// URLs) once; types a test registers afterwards follow the built-in ones.
void prepareRunTime();

// What a window's loop does in one frame between two input events: runs
// the work the main loop has (posted closures, due timers), installs
// finished picture loads, and while more is outstanding (HTTP exchanges,
// pictures, timers) waits for it, 16 ms at most.
void runPostedWork();

// 0 after a clean run; 1 after a compile failure (the errors are printed on
// err), a refused module, a VM error (with its backtrace), anything on the
// error channel or the time limit. The program itself answers 2 for its own
// usage errors.
int runProject(const RunOptions& options, std::FILE* err);

// The run of compiled module bytes (options.mainFile is not read): 1 when
// the module is refused, a call is abandoned, anything is reported on the
// error channel or the time limit passes; else 0.
int runModule(
    const KString& image, std::shared_ptr<Helium::Debug::Data> debugData, const RunOptions& options, std::FILE* err);

// The same compile the run does: the module bytes, empty on failure with the
// errors printed on err. With debugData, the compile keeps its debug data
// there (the source locations of backtraces).
KString compileProject(const KString& mainFile, std::FILE* err,
    std::shared_ptr<Helium::Debug::Data>* debugData = nullptr,
    const std::vector<const ComponentTypeNameTable*>& nativeLibraries = {});
// The same for a main file of a drive of its own (a pack's).
KString compileProject(const FS::Path& mainFile, std::FILE* err,
    std::shared_ptr<Helium::Debug::Data>* debugData = nullptr,
    const std::vector<const ComponentTypeNameTable*>& nativeLibraries = {});

} // namespace KivoTest
