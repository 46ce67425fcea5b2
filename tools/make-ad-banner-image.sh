#!/bin/sh
# Draws the game's screen with its banner ad (an ad page of the fake ad server, shown by the
# banner-ad kit on WebKitGTK under Xvfb) and writes it to docs/images/ad-banner.png (320x480).
set -eu
root=$(cd "$(dirname "$0")/.." && pwd)
build="$root/build/normal"
cmake -S "$root" -B "$build" -G Ninja >/dev/null
cmake --build "$build" -j"${TK_JOBS:-3}" --target test_bannerads_adwebkit
cd "$build"
env -u DISPLAY TK_SOURCE_DIR="$root" TK_BUILD_DIR="$build" TISKAVERUN_HOME="$build/test-data-home/tiskaverun" \
  XDG_DATA_HOME="$build/test-data-home" PF_DEVICE_HOME="$build/test-data-home/pf-device" \
  AD_BANNER_SNAPSHOT="$root/docs/images/ad-banner.png" \
  tests/bannerads/adwebkit/test_bannerads_adwebkit --gtest_filter='*TheGamesBannerFromTheFakeServer*' </dev/null
