#!/bin/sh
# Installs the Debian packages the build needs, only those that are missing,
# so a second run costs nothing.
set -eu

PACKAGES="
cmake
ninja-build
g++
make
lld
pkg-config
libgtest-dev
libgmock-dev
libbenchmark-dev
zlib1g-dev
ccache
liblua5.4-dev
clang
libclang-rt-14-dev
libicu-dev
nlohmann-json3-dev
libstb-dev
libssl-dev
rapidjson-dev
libpng-dev
libjpeg-dev
libffi-dev
libgif-dev
libcurl4-openssl-dev
libpcre3-dev
libbox2d-dev
libzip-dev
libsdl2-dev
libgl-dev
libegl-dev
libgl1-mesa-dri
libepoxy-dev
libopenal-dev
libvorbis-dev
libogg-dev
python3
python3-websockets
libfreetype-dev
fonts-dejavu-core
openssl
"

missing=""
for p in $PACKAGES; do
    if ! dpkg -s "$p" 2>/dev/null | grep -q '^Status: install ok installed'; then
        missing="$missing $p"
    fi
done

[ -z "$missing" ] && exit 0

echo "install-deps: installing$missing"
SUDO=""
if [ "$(id -u)" -ne 0 ]; then
    SUDO="sudo"
fi
export DEBIAN_FRONTEND=noninteractive
# Another apt run (a second worktree's install) may hold apt's locks for a
# while: wait for it rather than fail.
LOCK_WAIT="-o DPkg::Lock::Timeout=600"
apt_retry() {
    tries=0
    # shellcheck disable=SC2086
    until $SUDO apt-get $LOCK_WAIT "$@"; do
        tries=$((tries + 1))
        [ "$tries" -ge 60 ] && return 1
        echo "install-deps: apt busy, trying again in 10 s"
        sleep 10
    done
}
apt_retry update -qq
# shellcheck disable=SC2086
apt_retry install -y -qq --no-install-recommends $missing
