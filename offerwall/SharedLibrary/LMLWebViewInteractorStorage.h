#pragma once

#include "offerwall/SharedLibrary/LMLWebViewInteractor.h"

// The bridge's "storage" interactor: string pairs kept across launches in the process-wide
// LMLWebViewStorage, each page host seeing only its own pairs.
//   set?key=&value=  stores the pair when both are not empty (no reply);
//   get?key=&callback=  callback("<value>"), or callback(null) when the key has none;
//   clear?callback=  removes the host's pairs; callback("1").
class LMLWebViewInteractorStorage : public LMLWebViewInteractor {
public:
    LMLWebViewInteractorStorage();
};
