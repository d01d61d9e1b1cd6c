#!/usr/bin/env bash
# Sets up the machine, builds every test binary and runs the tests: once in a
# normal build, once with the address and undefined-behaviour sanitizers, and
# the tests of code shared between threads once more with the thread
# sanitizer; then runs every fuzz target for a short while (scripts/fuzz.sh).
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
[ "${KIVO_SKIP_SETUP:-}" = 1 ] || bash "$root/scripts/setup.sh"
jobs="${KIVO_JOBS:-$(nproc)}"
# GL tests draw on Mesa's software rasteriser, whose output is the same on
# every machine; no shader cache is written between runs.
export LIBGL_ALWAYS_SOFTWARE=1 GALLIUM_DRIVER=llvmpipe MESA_SHADER_CACHE_DISABLE=true

# Each tree is removed once its tests have passed, so that only one is on the
# disk at a time (KIVO_KEEP_TREES=1 keeps them).
drop_tree() {
  [ "${KIVO_KEEP_TREES:-}" = 1 ] || rm -rf "$1"
}
df -h "$root" | tail -1 | awk '{ print "test.sh: " $4 " free on the disk of the project folder" }'

bash "$root/scripts/check_format.sh"

bash "$root/scripts/build.sh" "$root/build/test" -DCMAKE_BUILD_TYPE=RelWithDebInfo
ctest --test-dir "$root/build/test" --output-on-failure --parallel "$jobs" --timeout 300
drop_tree "$root/build/test"

bash "$root/scripts/build.sh" "$root/build/asan" -DCMAKE_BUILD_TYPE=Debug -DKIVO_SANITIZE=ON -DKIVO_BUILD_BENCH=OFF
# Unoptimised code with the address sanitizer's red zones needs about twice
# the stack per script call; the interpreter's call-depth budget is half the
# stack limit, so the sanitized tests get a 16 MB stack (where the hard limit
# allows) to reach the call depths programs may use.
# The 2,000-file module equality row compiles a dozen times in the sanitized
# build; 1,200 s leaves it room on a loaded machine.
(
  ulimit -s 16384 2>/dev/null || true
  ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1 \
    LSAN_OPTIONS=suppressions="$root/core/tests/support/lsan.supp":print_suppressions=0 \
    ctest --test-dir "$root/build/asan" --output-on-failure --parallel "$jobs" --timeout 1200
)
drop_tree "$root/build/asan"

# The thread sanitizer over the tests of code that threads share: only the
# binaries that hold them are built, and only those tests run.
KIVO_BUILD_TARGETS="kivo_compiler_tests kivo_core_graphics_tests kivo_core_net_tests kivo_runtime_tests kivo_ide_tests kivo_link_tests kivo_app_tests" bash "$root/scripts/build.sh" "$root/build/tsan" \
  -DCMAKE_BUILD_TYPE=RelWithDebInfo -DKIVO_SANITIZE_THREAD=ON -DKIVO_BUILD_BENCH=OFF
# The module cache's copy of a new process's module runs beside a thread
# that digests it (BinaryCache.*); the load parses files on worker threads
# and reads them there (UnitLoader.AParseAhead..., UnitLoader.FilesRead...),
# and makes scans late beside the compile (UnitLoader.ScansMade...).
TSAN_OPTIONS="halt_on_error=1 second_deadlock_stack=1" \
  "$root/build/tsan/compiler/kivo_compiler_tests" --gtest_filter='CompilerCache.*:BinaryCache.*:UnitLoader.CancelledFromAnotherThread:UnitLoader.AParseAheadLoadsWhatOneThreadLoads:UnitLoader.FilesReadOnWorkersAreReadOnceAndRecordedInTheLoadsOrder:UnitLoader.ScansMadeAfterTheLoadGiveWhatScansOnTheCompilesThreadGive:JsonModelRows.LoadsInTheBackground:SuggestionThreads.*:AheadMethods.*'
# A compile that releases its units before the link hands the stored forms
# to the sink on a thread of their own, beside the link's and the split's
# threads; the fixtures' equality, the warm compiles and the module cache
# go through it.
TSAN_OPTIONS="halt_on_error=1 second_deadlock_stack=1" \
  "$root/build/tsan/app/kivo_app_tests" --gtest_filter='Run/FixtureModuleEquality.*:WarmCompileTest.*:CompileMemory.*:ModuleCache.*'
# Media: the camera queue, GStreamer's streaming threads and the drive
# source's waiting reads (GLib and GStreamer themselves are suppressed).
TSAN_OPTIONS="halt_on_error=1 second_deadlock_stack=1 suppressions=$root/core/tests/support/tsan.supp" \
  "$root/build/tsan/runtime/kivo_runtime_tests" --gtest_filter='Cameras.*:MediaDrive.*'
# Maps and location: the map thread beside the canvas, the tile source's
# threads and the GeoClue client's thread (GLib, GIO and Mesa suppressed).
# Some tests keep a loopback server for the whole run, never joined: thread
# leaks at exit are not reported here.
TSAN_OPTIONS="halt_on_error=1 second_deadlock_stack=1 report_thread_leaks=0 suppressions=$root/core/tests/support/tsan.supp" \
  "$root/build/tsan/runtime/kivo_runtime_tests" --gtest_filter='Map*:HttpTileSource.*:Location.*'
# The build compiler compiles on a worker while the editors change files;
# symbol answers come from the suggestion loop to menus that may have gone;
# big texts reparse on the outline's worker; a compile reads the project's files
# from several threads in one load; project search and quick open
# run on workers of their own; activities are counted from any thread. The
# cases that compile a module run in a child that the binary starts afresh
# (ide/tests/support/test_isolation.cpp): the sanitizer refuses new threads
# in a child forked after earlier tests' threads.
TSAN_OPTIONS="halt_on_error=1 second_deadlock_stack=1" \
  "$root/build/tsan/ide/kivo_ide_tests" --gtest_filter='BuildManager.*:Drives.ReadsFromSeveralThreadsInOneLoadAnswerAsOneThread:PackExport.*:CodeEditorContextMenu.*:CodeSuggestions.*:CodeOutline.BigTextsReparseOnAWorker:FindPanel.*:LiveObjectPick.*:ProjectSearch.*:QuickOpenIndex.*:QuickOpen.*:Activities.*'
# The link drive answers readers of any thread, its requests and answers
# posted between their loops; the preview server reads its link from the
# transport's thread.
TSAN_OPTIONS="halt_on_error=1 second_deadlock_stack=1" \
  "$root/build/tsan/link/kivo_link_tests" --gtest_filter='KivoLinkDrive*:KCServerTest.*'
# The link's transport reads and writes on a link thread of its own and
# hands frames to its owner's loop.
TSAN_OPTIONS="halt_on_error=1 second_deadlock_stack=1" \
  "$root/build/tsan/core/kivo_core_net_tests" --gtest_filter='KCServerComms.*'
# The X11 clipboard answers other programs on a thread of its own.
TSAN_OPTIONS="halt_on_error=1 second_deadlock_stack=1" \
  "$root/build/tsan/core/kivo_core_graphics_tests" --gtest_filter='X11Clipboard.*'
drop_tree "$root/build/tsan"

bash "$root/scripts/fuzz.sh"
