#!/bin/sh
# Draws the offer-wall in-app browser on a kit page (a loopback server, through WebKitGTK under
# Xvfb) with its toolbar and a prompt, on a phone and on a pad, and writes
# docs/images/lml-webview.png and docs/images/lml-webview-pad.png.
set -eu
root=$(cd "$(dirname "$0")/.." && pwd)
build="$root/build/normal"
cmake -S "$root" -B "$build" -G Ninja >/dev/null
cmake --build "$build" -j"${TK_JOBS:-3}" --target test_offerwall_SharedLibrary_webkit
cd "$build"
env -u DISPLAY TISKAVERUN_HOME="$build/test-data-home/tiskaverun" XDG_DATA_HOME="$build/test-data-home" \
  PF_DEVICE_HOME="$build/test-data-home/pf-device" LML_WEBVIEW_SNAPSHOT_DIR="$root/docs/images" \
  tests/offerwall/SharedLibrary/webkit/test_offerwall_SharedLibrary_webkit --gtest_filter='*IsDrawn*' </dev/null
