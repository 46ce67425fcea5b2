#pragma once

#include "platform/foundation/URL.h"

namespace pf {
class WebView;
}

// STUB: the table from an ad page's URL to its web view, through which the MRAID script
// interceptor will find the page it serves. Still to be written: entries are not kept.
class BRXAdURLStash {
public:
    static void add_forView(const pf::URL&, pf::WebView*) { }
    static void remove(const pf::URL&) { }
};
