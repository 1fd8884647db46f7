# Shared set-up of scripts/run, scripts/test and scripts/bench (sourced, not run).
# Installs the Debian packages that are missing (one apt-get update first, only when something must be
# installed), runs `npm ci` when node_modules does not match package-lock.json, and builds with CMake.

ZELVO_ROOT=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
export ZELVO_ROOT
# Without this every fresh display can leave D-Bus daemons behind.
export DBUS_SESSION_BUS_ADDRESS=disabled:

zelvo_packages=(
  build-essential cmake pkg-config ninja-build
  libgtk-3-dev libwebkit2gtk-4.1-dev libcpp-httplib-dev nlohmann-json3-dev libbrotli-dev
  libmicrohttpd-dev libsqlite3-dev
  googletest libgtest-dev clang-format
  nodejs npm
  xvfb xauth imagemagick xdotool poppler-utils webkit2gtk-driver chromium
  fonts-noto-cjk
  libqrencode-dev zbar-tools
  libzip4  # the real KataGo of the opt-in tests needs it
  openbox  # a window manager, so that a desktop test can minimise the window
  locales  # the dialog language test builds an English locale with localedef
  librsvg2-bin  # the icon's PNG sizes are drawn at build time
  # The install test's validators and desktop tools; dpkg-dev for `cpack -G DEB` (dpkg-shlibdeps).
  desktop-file-utils appstream shared-mime-info libglib2.0-bin man-db dpkg-dev
)
# Only the sanitizer tree (scripts/fuzz, and scripts/test's sanitizer steps) needs these: it is
# built with clang, whose runtime brings libFuzzer.
zelvo_fuzz_packages=(clang libclang-rt-14-dev)

zelvo_sudo() {
  if [ "$(id -u)" -eq 0 ]; then "$@"; else sudo "$@"; fi
}

zelvo_install_packages() {
  local missing=() p
  for p in "${zelvo_packages[@]}"; do
    if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed'; then
      missing+=("$p")
    fi
  done
  # Debian's nodejs may be older than the one already on PATH: keep a working node.
  if command -v node >/dev/null 2>&1 && command -v npm >/dev/null 2>&1; then
    local filtered=()
    for p in "${missing[@]}"; do [ "$p" = nodejs ] || [ "$p" = npm ] || filtered+=("$p"); done
    missing=("${filtered[@]}")
  fi
  if [ ${#missing[@]} -gt 0 ]; then
    echo "setup: installing ${missing[*]}"
    zelvo_sudo apt-get update -qq
    zelvo_sudo env DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
  fi
}

zelvo_npm_ci() {
  local stamp="$ZELVO_ROOT/node_modules/.zelvo-lock"
  if [ ! -f "$stamp" ] || ! cmp -s "$stamp" "$ZELVO_ROOT/package-lock.json"; then
    (cd "$ZELVO_ROOT" && PLAYWRIGHT_SKIP_BROWSER_DOWNLOAD=1 npm ci --no-audit --no-fund --loglevel=error)
    cp "$ZELVO_ROOT/package-lock.json" "$stamp"
  fi
}

# zelvo_build DIR [cmake options...]: configure once, then build everything in DIR.
zelvo_build() {
  local dir=$1; shift
  if [ ! -f "$dir/CMakeCache.txt" ]; then
    cmake -S "$ZELVO_ROOT" -B "$dir" -G Ninja "$@" >/dev/null
  fi
  cmake --build "$dir" -j "$(nproc)"
}

# zelvo_build_target DIR TARGET [cmake options...]: configure once, then build only TARGET (and
# what it needs) in DIR.
zelvo_build_target() {
  local dir=$1 target=$2; shift 2
  if [ ! -f "$dir/CMakeCache.txt" ]; then
    cmake -S "$ZELVO_ROOT" -B "$dir" -G Ninja "$@" >/dev/null
  fi
  cmake --build "$dir" -j "$(nproc)" --target "$target"
}

# zelvo_configure_asan DIR: configures DIR (once) as the clang tree with AddressSanitizer and UBSan
# that builds both the C++ test programs and the libFuzzer targets (-DZELVO_FUZZ=ON instruments
# the libraries for coverage, which the test programs simply carry along). The libraries at -O1:
# the fuzzers run several times faster than at -O0 for little more compile time; the test
# programs' own code stays at -O0 (tests/CMakeLists.txt).
zelvo_configure_asan() {
  local dir=$1
  if [ ! -f "$dir/CMakeCache.txt" ]; then
    CC=clang CXX=clang++ cmake -S "$ZELVO_ROOT" -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE=Debug \
      -DCMAKE_C_FLAGS_DEBUG="-O1 -g1" -DCMAKE_CXX_FLAGS_DEBUG="-O1 -g1" \
      -DZELVO_SANITIZE=address,undefined -DZELVO_FUZZ=ON -DZELVO_WITH_GTK=OFF >/dev/null
  fi
}

# zelvo_fuzz_targets DIR: the names of the fuzz_* targets of a configured tree, one a line.
zelvo_fuzz_targets() {
  cmake --build "$1" --target help | sed -n 's/^\(fuzz_[A-Za-z0-9_]*\):.*/\1/p' | sort -u
}

zelvo_setup() {
  zelvo_install_packages
  zelvo_npm_ci
  zelvo_build "$ZELVO_ROOT/build"
}
