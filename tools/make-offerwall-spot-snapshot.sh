#!/bin/sh
# Draws a rewarded spot ad over the screen (the fake offer-wall server's apps, the picture drawn by
# WebKitGTK under Xvfb) and writes docs/images/offerwall-spot.png.
set -eu
root=$(cd "$(dirname "$0")/.." && pwd)
build="$root/build/normal"
cmake -S "$root" -B "$build" -G Ninja >/dev/null
cmake --build "$build" -j"${TK_JOBS:-3}" --target test_offerwall_ads_webkit
cd "$build"
env -u DISPLAY TISKAVERUN_HOME="$build/test-data-home/tiskaverun" XDG_DATA_HOME="$build/test-data-home" \
  PF_DEVICE_HOME="$build/test-data-home/pf-device" OFFERWALL_SPOT_SNAPSHOT_DIR="$root/docs/images" \
  tests/offerwall/ads/webkit/test_offerwall_ads_webkit --gtest_filter='LumoSpotRealEngine.*' </dev/null
