#!/bin/sh
# Draws the banner-ad kit's full-screen screens on WebKitGTK under Xvfb, against the fake ad
# server: an interstitial shown over the game and the in-app browser on a banner ad's landing page.
# Writes docs/images/ad-interstitial.png and docs/images/ad-browser.png (320x480).
set -eu
root=$(cd "$(dirname "$0")/.." && pwd)
build="$root/build/normal"
cmake -S "$root" -B "$build" -G Ninja >/dev/null
cmake --build "$build" -j"${TK_JOBS:-3}" --target test_bannerads_adwebkit
cd "$build"
env -u DISPLAY TK_SOURCE_DIR="$root" TK_BUILD_DIR="$build" TISKAVERUN_HOME="$build/test-data-home/tiskaverun" \
  XDG_DATA_HOME="$build/test-data-home" PF_DEVICE_HOME="$build/test-data-home/pf-device" \
  AD_SCREENS_SNAPSHOTS="$root/docs/images" \
  tests/bannerads/adwebkit/test_bannerads_adwebkit --gtest_filter='ScreensWebKit.*' </dev/null
