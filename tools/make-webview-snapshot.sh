#!/bin/sh
# Draws the web view's test page (a Chinese page from a loopback server, through WebKitGTK under
# Xvfb) and writes it to docs/images/pf-webview.png.
set -eu
root=$(cd "$(dirname "$0")/.." && pwd)
build="$root/build/normal"
cmake -S "$root" -B "$build" -G Ninja >/dev/null
cmake --build "$build" -j"${TK_JOBS:-3}" --target test_platform_web_webkit
cd "$build"
env -u DISPLAY TISKAVERUN_HOME="$build/test-data-home/tiskaverun" XDG_DATA_HOME="$build/test-data-home" \
  PF_DEVICE_HOME="$build/test-data-home/pf-device" PF_WEBVIEW_SNAPSHOT="$root/docs/images/pf-webview.png" \
  tests/platform/web/webkit/test_platform_web_webkit --gtest_filter='*ChinesePage*' </dev/null
