#!/usr/bin/env bash
# Configures and builds one build tree: build.sh <build dir> [cmake options...]
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
dir="$1"; shift
export CCACHE_DIR="${CCACHE_DIR:-$HOME/.cache/kivo-ccache}"
# Paths below the project folder are hashed relative to it, so clones in other
# folders (CI's) share the cache.
export CCACHE_BASEDIR="${CCACHE_BASEDIR:-$root}"
cmake -S "$root" -B "$dir" -G Ninja "$@"
cmake --build "$dir" --parallel "${KIVO_JOBS:-$(nproc)}"
