#!/usr/bin/env bash
# Builds the Debian packages kx-relay, kx-libs, kx-dev and kx-tools into build/packages/ and checks
# them with lintian (no errors allowed).
#   scripts/build-packages.sh [BUILD_DIR]
# Without BUILD_DIR a release build in build/pkg is configured and only the packaged programs
# and libraries are built; with one (e.g. build/dev, already built) that build is packaged.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD
out=$root/build/packages
deliverables=(OrderRelay LinkManager KXTrade QuoteChannel FormulaLib DeskCommon LogPack MailSender
              SimTradeServer SimQuoteServer SimTradingClient LinkProbe)
if [ $# -ge 1 ]; then
  build=$1
else
  build=build/pkg
  cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DKX_WERROR=ON -DKX_BENCH=OFF \
        -DCMAKE_SKIP_INSTALL_ALL_DEPENDENCY=ON >/dev/null
fi
cmake --build "$build" -j "${KX_JOBS:-2}" --target "${deliverables[@]}"
rm -rf "$out"
mkdir -p "$out"
(cd "$build" && cpack -G DEB -B "$out" >"$out/cpack.log") || { cat "$out/cpack.log"; exit 1; }
rm -rf "$out/_CPack_Packages"
ls -l "$out"/*.deb
for deb in "$out"/*.deb; do
  echo "== $(basename "$deb"): $(dpkg-deb -f "$deb" Depends)"
done
# Errors fail the build; warnings are shown. Run as root here, which lintian only warns about.
lintian --fail-on error --allow-root "$out"/*.deb
echo "packages: built and lintian-clean of errors in $out"
