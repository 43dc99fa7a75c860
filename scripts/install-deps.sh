#!/usr/bin/env bash
# Installs every package the build, the tests and the demo need. Safe to run again.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
pkgs=$(grep -hv '^\s*#' "$here"/packages/*.txt | tr -s ' \n' ' ')
missing=()
for p in $pkgs; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done
if [ ${#missing[@]} -eq 0 ]; then
  echo "install-deps: all packages present"
  exit 0
fi
SUDO=""
[ "$(id -u)" -ne 0 ] && SUDO=sudo
export DEBIAN_FRONTEND=noninteractive
$SUDO apt-get update -qq
$SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}"
# Packaged proxies start themselves as services on install; the tests run their own copies.
for svc in danted tinyproxy squid; do
  if command -v systemctl >/dev/null 2>&1; then $SUDO systemctl disable --now "$svc" >/dev/null 2>&1 || true; fi
done
echo "install-deps: installed ${#missing[@]} package(s)"
