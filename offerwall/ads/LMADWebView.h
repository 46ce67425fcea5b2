#pragma once

#include "offerwall/SharedLibrary/LMLWebView.h"

// The in-app browser that shows ad landing pages: the kit's browser whose "info" interactor also
// tells the ad services' facts (LMADWebViewInfoExtension). Its bridge, gate, toolbar, navigation
// policy and display are the browser's own. Main thread.
class LMADWebView : public LMLWebView {
public:
    // A browser with the application frame's rectangle, or the given one.
    static std::shared_ptr<LMADWebView> init();
    static std::shared_ptr<LMADWebView> initWithFrame(const pf::Rect& frame);

    explicit LMADWebView(const pf::Rect& frame) : LMLWebView(frame) { }

    // "util", "info" with the ad services' extension, "storage"; only when the table is empty.
    void _createLMLWebViewInteractors() override;
};
