#!/bin/sh
# Installs the Debian packages the project needs to build, test and run.
set -eu
packages="cmake g++ make pkg-config regina-rexx libregina3-dev libsqlite3-dev libncurses-dev libvterm-dev \
libgtest-dev tmux libbenchmark-dev valgrind attr pandoc lintian man-db desktop-file-utils ripgrep fd-find \
clang-14 libclang-rt-14-dev"
missing=""
for p in $packages; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'ok installed' || missing="$missing $p"
done
if [ -n "$missing" ]; then
  if [ "$(id -u)" -ne 0 ]; then sudo=sudo; else sudo=; fi
  $sudo apt-get update -qq
  DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq $missing
fi
