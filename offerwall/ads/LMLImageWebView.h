#pragma once

#include "platform/foundation/Data.h"
#include "platform/web/WebView.h"

#include <memory>

// A web view showing one image: the data is loaded with its own MIME type, scaled to fit, and
// nothing in it scrolls. Main thread.
class LMLImageWebView : public pf::WebView {
public:
    // Nothing when the data is no known image type. The bounds take the image's size.
    static std::shared_ptr<LMLImageWebView> initWithImageData(const pf::Data& data);
    // NO for data of no known image type.
    bool setImageData(const pf::Data* data);
};
