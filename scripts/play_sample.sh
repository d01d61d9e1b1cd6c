#!/usr/bin/env bash
# Plays the sample project with `kivo -run`: play_sample.sh <kivo> [<main file>].
# With a display the window opens there until it is closed. Without one an
# Xvfb of its own is started, the program plays for a moment, a screenshot
# of its window is saved and its path printed, and everything started here
# is stopped again.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
kivo="$1"
project="${2:-$root/fixtures/play/first/App.kivo}"

if [ -n "${DISPLAY:-}" ]; then
  exec "$kivo" -run "$project"
fi

shot="${KIVO_SCREENSHOT:-$(dirname "$kivo")/play-sample.png}"
work="$(mktemp -d)"
pids=()
cleanup() {
  for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done
  wait 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT

# The server picks a free display number and writes it to the pipe.
exec {displayfd}<> <(:)
Xvfb -displayfd "$displayfd" -screen 0 1280x1024x24 -nolisten tcp >"$work/xvfb.log" 2>&1 &
pids+=($!)
read -r -t 20 number <&"$displayfd" || { echo "play_sample.sh: Xvfb did not start" >&2; exit 1; }
export DISPLAY=":$number"
# No GPU on a headless machine: Mesa draws in software.
export LIBGL_ALWAYS_SOFTWARE=1 GALLIUM_DRIVER=llvmpipe
# The window's saved place stays out of the user's own preferences.
export XDG_CONFIG_HOME="$work" XDG_DATA_HOME="$work"

"$kivo" -run "$project" >"$work/play.log" 2>&1 &
player=$!
pids+=("$player")
window=""
for _ in $(seq 1 100); do
  window="$(xdotool search --onlyvisible --name '^Test Application$' 2>/dev/null | head -n 1 || true)"
  [ -n "$window" ] && break
  if ! kill -0 "$player" 2>/dev/null; then break; fi
  sleep 0.1
done
if [ -z "$window" ]; then
  cat "$work/play.log" >&2
  echo "play_sample.sh: the window did not open" >&2
  exit 1
fi
# A second of play: the first frames and the opening animation.
sleep 1
import -window "$window" "$shot"
kill -TERM "$player"
wait "$player" || true
echo "Played $project; screenshot: $shot"
