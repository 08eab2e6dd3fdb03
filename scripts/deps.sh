# Sourced by scripts/test and scripts/run: the one list of Debian 12 packages Vellora needs,
# and the installer that brings in whichever of them a machine lacks.

VELLORA_PACKAGES=(
  # toolchain
  build-essential cmake ninja-build pkg-config git clang-format clang-tidy
  # tests and benchmarks
  libgtest-dev libgmock-dev googletest libbenchmark-dev
  # HTTP client, the certificates it trusts, and the loopback servers of tests, benchmarks and
  # the sample site (OpenSSL makes the test servers' certificates)
  libcurl4-openssl-dev ca-certificates libcpp-httplib-dev libssl-dev
  # windows, tray, sound; libxcb for X11's start-up notification
  qt6-base-dev qt6-multimedia-dev libxcb1-dev
  gstreamer1.0-plugins-base gstreamer1.0-plugins-good
  # a display for the end-to-end test and for scripts/run on a machine without one, and
  # xdotool for the test's clicks
  xvfb xauth xdotool
  # a D-Bus session bus of the end-to-end test's own, as every desktop has one
  dbus-daemon
  # a notification service of the tests' own that never answers (the GUI must not wait on it),
  # and a status-notifier watcher that makes Qt's tray speak D-Bus
  python3-dbus python3-gi
  # Chinese glyphs: Linux has none of the Windows fonts the windows name
  fonts-wqy-microhei
  # the search history file and its price chart (Qt Charts' CMake files need Qt's OpenGL ones)
  libsqlite3-dev qt6-charts-dev libqt6opengl6-dev
  # the list background's GIF, read at one byte a pixel
  libgif-dev
  # alerts that reach a phone or a mail box: Apprise sends them, and the tests' own mail server
  # receives them
  apprise python3-aiosmtpd
)

# What the installed program needs at run time: the .deb's dependencies, which CMake reads from
# here. Qt's xcb platform and image plugins come with libqt6gui6, its GStreamer media plugin
# with libqt6multimedia6; MP3 needs the good plugins.
VELLORA_RUNTIME_PACKAGES=(
  libqt6widgets6 libqt6multimedia6 libqt6network6 libqt6dbus6 libcurl4
  gstreamer1.0-plugins-good fonts-wqy-microhei
  # the search history and its chart
  libsqlite3-0 libqt6charts6
  # the list background's GIF; X11's start-up notification
  libgif7 libxcb1
)
# What the installed program works better with: the .deb recommends them. Apprise takes alerts to
# a phone, a mail box or a chat; Qt's Wayland platform lets the program run natively on a
# Wayland desktop instead of through Xwayland.
VELLORA_RECOMMENDED_PACKAGES=(apprise qt6-wayland)
# The desktop tests: a tray host and a notification daemon under the virtual X server, the bus
# monitor that reads what reaches the daemon, the checks of the desktop entry and AppStream
# file the package installs, and a Wayland compositor (headless) with Qt's Wayland platform.
VELLORA_DESKTOP_TEST_PACKAGES=(trayer dunst dbus-bin desktop-file-utils appstream weston
  qt6-wayland)
VELLORA_PACKAGES+=("${VELLORA_RUNTIME_PACKAGES[@]}" "${VELLORA_DESKTOP_TEST_PACKAGES[@]}")

# What scripts/fuzz adds to the list above: clang with its runtimes (libFuzzer and the sanitizers
# are in libclang-rt-14-dev, which clang does not pull in) and llvm-symbolizer for crash stacks.
VELLORA_FUZZ_PACKAGES=(clang libclang-rt-14-dev llvm-14)

# Installs the missing packages quietly; prints apt's output only when it fails.
vellora_install_packages() {
  local missing=()
  local pkg
  for pkg in "${VELLORA_PACKAGES[@]}"; do
    if ! dpkg-query -W -f='${Status}' "$pkg" 2>/dev/null | grep -q 'install ok installed'; then
      missing+=("$pkg")
    fi
  done
  if [ ${#missing[@]} -eq 0 ]; then
    return 0
  fi
  local sudo=()
  if [ "$(id -u)" -ne 0 ]; then
    sudo=(sudo)
  fi
  echo "installing ${#missing[@]} Debian packages: ${missing[*]}"
  local log
  log="$(mktemp)"
  if ! { "${sudo[@]}" apt-get update -qq &&
         DEBIAN_FRONTEND=noninteractive "${sudo[@]}" apt-get install -y -qq \
           --no-install-recommends "${missing[@]}"; } >"$log" 2>&1; then
    cat "$log" >&2
    rm -f "$log"
    echo "package installation failed" >&2
    return 1
  fi
  rm -f "$log"
}
