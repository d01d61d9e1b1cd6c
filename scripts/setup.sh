#!/usr/bin/env bash
# Installs every Debian package that building, running and testing Kivo needs.
set -euo pipefail

packages=(
  build-essential cmake ninja-build ccache pkg-config git
  bison
  zlib1g-dev libbrotli-dev
  libicu-dev libglib2.0-dev
  libgtest-dev libgmock-dev libbenchmark-dev
  libcurl4-openssl-dev   # HTTP client behind HttpConnection
  # OpenGL contexts over EGL on Mesa; llvmpipe runs with no display
  libegl-dev
  libgl-dev
  libopengl-dev
  libegl-mesa0
  libgl1-mesa-dri
  # text lines: shaping and font lookup (FreeType below loads the faces)
  libharfbuzz-dev
  libfontconfig-dev
  # the font the text tests measure
  fonts-dejavu-core
  # the text layout benchmark's peer
  libpango1.0-dev
  libfreetype-dev        # glyph outlines for vector paths
  libre2-dev             # regular expressions
  libpng-dev             # PNG decoding and encoding of images
  libdeflate-dev         # PNG benchmark peer: a fast deflate of the same rows
  libjpeg62-turbo-dev    # JPEG decoding and encoding of images
  libtiff-dev            # TIFF images read from the pasteboard
  libpixman-1-dev        # general image scaling
  libcairo2-dev          # the item geometry benchmark's peer
  libglu1-mesa-dev       # the vector benchmark's peer: the GLU tessellator
  rapidjson-dev          # JSON benchmark peer
  libjsonparser-dev      # JSON benchmark peer
  libsimdjson-dev        # JSON benchmark peer (the vectorised parser)
  libuv1-dev             # event loop benchmark peer
  libcctz-dev      # time-zone rules for dates and times
  tzdata           # the zoneinfo files that cctz reads
  libminizip-dev   # reading zip archives
  libsqlite3-dev   # the project settings store
  sqlite3          # the undo database tests read the database with the sqlite3 tool
  liblua5.4-dev  # peer of the parser benchmark (luaL_loadbuffer)
  clang-format   # the one code style, checked by scripts/check_format.sh
  clang               # the fuzz tree (scripts/fuzz.sh)
  libclang-rt-14-dev  # libFuzzer and the sanitizer runtimes of clang 14
  lld                 # the kivo executable's link, which orders its text (app/CMakeLists.txt)
  fonts-inter            # built-in font stand-ins: Inter
  fonts-roboto-unhinted  # built-in font stand-ins: Roboto
  fonts-materialdesignicons-webfont     # built-in "$MaterialDesignIcons" and its name list
  fonts-material-design-icons-iconfont  # built-in "$MaterialDesignSymbols", its name list, the symbols
  fonts-noto-color-emoji                # colour emoji, an installed bitmap font
  lua5.4                                # the end-to-end benchmark's peer (the interpreter as a process)
  libxkbcommon-dev                      # keysym constants for key records (no X connection)
  libxcb1-dev                           # the X11 connection: the CLIPBOARD selection
  xvfb                                  # the X server the clipboard tests and scripts/play_sample.sh run against
  libxkbcommon-x11-dev                  # the window layer: keys over xkbcommon-x11
  libxcb-xkb-dev                        # the window layer: XKB (detectable auto-repeat, keyboard state)
  libxcb-randr0-dev                     # the window layer: screens and the refresh rate
  libxcb-xinput-dev                     # the window layer: XI2 input
  libxcb-icccm4-dev                     # the window layer: ICCCM hints
  libxcb-ewmh-dev                       # the window layer: EWMH hints
  libxcb-cursor-dev                     # the window layer: cursors by theme name
  libxcb-render0-dev                    # the window layer: ARGB cursors
  libxcb-render-util0-dev               # the window layer: the ARGB picture format
  libxcb-xfixes0-dev                    # the window layer: hiding the cursor
  openbox                               # the window tests' window manager
  xdotool                               # the window tests' input; play_sample.sh finds the window
  x11-xserver-utils                     # the window tests: xrandr, xset
  x11-utils                             # the window tests: xprop, xwininfo
  x11-xkb-utils                         # the window tests: setxkbmap us
  x11-apps                              # the window tests: X11 sample programs
  python3-xlib                          # the window tests' other X clients in Python
  libsdl2-dev                           # the window benchmark's peer (SDL2 over EGL)
  libvips-dev                           # the effects benchmark's peer (vips_gaussblur)
  libboost-dev                          # the models benchmark's peer (Boost.Statechart, header only)
  pngquant                              # the PNG quantiser of kivo -imgscale quant
  libpoppler-cpp-dev                    # kivo -makepdfcur renders PDF pages
  unzip zip                             # the pack tools benchmark's peer
  imagemagick                           # the image scaling benchmark's peer; play_sample.sh's screenshot
  pngcrush                              # the image crusher of packaging
  pngquant                              # the image quantiser of the image tools
  inotify-tools                         # the watching benchmark's peer (inotifywait)
  zip                                   # the packaging benchmark's peer (zip -0)
  python3                               # the pack peer of the packaging tests
  python3                               # peers of stored formats in the tests (the undo record)
  libxml2-dev                           # the source model benchmark's peer
  libgstreamer1.0-dev                   # media: playback and capture (GStreamer)
  libgstreamer-plugins-base1.0-dev      # media: appsink, video and pbutils
  gstreamer1.0-plugins-base             # media: playbin, decoders of Ogg/Opus/Vorbis, videoconvert
  gstreamer1.0-plugins-good             # media: MP4/WebM demuxers, VP8, souphttpsrc, v4l2src
  libsoup2.4-1                          # media: souphttpsrc loads libsoup when it starts
  gstreamer1.0-libav                    # media: the H.264 decoder
  gstreamer1.0-tools                    # media tests: gst-launch-1.0 makes the test clips
  gstreamer1.0-plugins-ugly             # media tests and benchmark: x264enc
  ripgrep                               # project search: test oracle and benchmark peer (rg)
  fzf                                   # quick open: the fuzzy tier's test oracle and benchmark peer
  libwebkit2gtk-4.1-dev                 # the web dialog: WebKitGTK with GTK 3
  dbus                                  # the web dialog tests: dbus-run-session; the location tests' private bus
  geoclue-2.0                           # the location tests: the GeoClue2 service fed by an NMEA script
)

if [ "$(id -u)" -ne 0 ]; then
  echo "setup.sh: run as root (it installs Debian packages)" >&2
  exit 1
fi
export DEBIAN_FRONTEND=noninteractive
apt-get update
apt-get install -y --no-install-recommends "${packages[@]}"
