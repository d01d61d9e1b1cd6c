#!/usr/bin/env bash
# Sets up the machine, builds Kivo and runs its main job.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
bash "$root/scripts/setup.sh"
bash "$root/scripts/build.sh" "$root/build/release" -DCMAKE_BUILD_TYPE=Release -DKIVO_BUILD_TESTS=OFF
"$root/build/release/kivo" -version
"$root/build/release/kivo" -help || true
"$root/build/release/kivo" -compile "$root/fixtures/run/hello/App.kivo"
# The sample program in a window: on a machine without a display in an Xvfb
# of its own, with a screenshot of the window saved and its path printed.
bash "$root/scripts/play_sample.sh" "$root/build/release/kivo"
