#!/usr/bin/env bash
# Configures and builds one build tree: build.sh <build dir> [cmake options...]
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
dir="$1"; shift
export CCACHE_DIR="${CCACHE_DIR:-$HOME/.cache/kivo-ccache}"
# Paths below the project folder are hashed relative to it, so clones in other
# folders (CI's) share the cache.
export CCACHE_BASEDIR="${CCACHE_BASEDIR:-$root}"
# With debug info ccache hashes the build folder too unless told not to, which
# would make every clone miss; the debug info then names the folder of the
# build that filled the cache, which only a debugger reads.
export CCACHE_NOHASHDIR="${CCACHE_NOHASHDIR:-1}"
# The cache is kept small enough to share a small disk with the build trees.
export CCACHE_MAXSIZE="${CCACHE_MAXSIZE:-3G}"
cmake -S "$root" -B "$dir" -G Ninja "$@"
# KIVO_BUILD_TARGETS: build only these targets (space-separated).
targets=()
for target in ${KIVO_BUILD_TARGETS:-}; do targets+=(--target "$target"); done
cmake --build "$dir" --parallel "${KIVO_JOBS:-$(nproc)}" "${targets[@]}"
