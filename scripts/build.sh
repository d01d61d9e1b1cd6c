#!/usr/bin/env bash
# Configures and builds one build tree: build.sh <build dir> [cmake options...]
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
dir="$1"; shift
export CCACHE_DIR="${CCACHE_DIR:-$HOME/.cache/kivo-ccache}"
cmake -S "$root" -B "$dir" -G Ninja "$@"
cmake --build "$dir" --parallel "${KIVO_JOBS:-$(nproc)}"
