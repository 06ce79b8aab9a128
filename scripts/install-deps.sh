#!/usr/bin/env bash
# Installs the Debian packages the build, the tests and the fuzzers need, and only those that are missing.
# Safe to run again and again: when everything is present it touches nothing.
set -euo pipefail

packages=(
  # build
  build-essential cmake ninja-build ccache pkg-config
  qt6-base-dev qt6-base-dev-tools qt6-tools-dev qt6-tools-dev-tools libqt6opengl6-dev libxkbcommon-dev
  qt6-serialport-dev qt6-websockets-dev qt6-multimedia-dev qt6-charts-dev qt6-5compat-dev qt6-qpa-plugins
  libqcustomplot-dev libliquid-dev libcurl4-openssl-dev libbenchmark-dev
  # the FFTs: the single-precision FFTW that Debian's liquid-dsp already depends on, with its header
  libfftw3-dev
  # run time: stable label metrics in the plots; the SVG image plug-in draws the switch indicators
  fonts-dejavu-core libqt6svg6
  # test peers
  python3-pyftpdlib vsftpd socat sox xvfb xauth iproute2 dbus-daemon
  # the user guide's test reads its text
  poppler-utils
  # a decimal-comma locale for the tests that write numbers whatever the user's locale
  locales
  # benchmarks: numpy's real FFT is the peer the local spectra are measured against
  python3-numpy
  # fuzzing
  clang-14 libclang-rt-14-dev
  # the source layout check (make format-check, part of make test) and make lint
  clang-format-14 clang-tidy-14
)

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed'; then
    missing+=("$p")
  fi
done

sudo=()
if [ "$(id -u)" -ne 0 ]; then
  sudo=(sudo)
fi

# A fresh Debian has only C.UTF-8; the tests need de_DE.UTF-8 as well.
ensure_locale() {
  if ! locale -a 2>/dev/null | grep -qx 'de_DE.utf8'; then
    echo "Generating the locale de_DE.UTF-8"
    "${sudo[@]}" localedef -i de_DE -f UTF-8 de_DE.UTF-8
  fi
}

if [ ${#missing[@]} -eq 0 ]; then
  ensure_locale
  exit 0
fi

echo "Installing missing packages: ${missing[*]}"
export DEBIAN_FRONTEND=noninteractive
"${sudo[@]}" apt-get update -qq
"${sudo[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}"

# vsftpd is a test peer only, started by the tests in their own network namespaces. Where an init system
# started the packaged service, stop and disable it: no FTP server of ours stays open on the machine.
if [[ " ${missing[*]} " == *" vsftpd "* ]] && command -v systemctl >/dev/null 2>&1 \
    && [ -d /run/systemd/system ]; then
  "${sudo[@]}" systemctl disable --now vsftpd >/dev/null 2>&1 || true
fi

ensure_locale
