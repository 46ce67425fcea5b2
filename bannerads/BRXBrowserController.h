#pragma once

#include "bannerads/BRXViewController.h"
#include "platform/foundation/URL.h"
#include "platform/ui/Keyboard.h"

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

class BRXBrowserWebViewDelegate;
class BRXOpener;
namespace pf {
class ActivityIndicatorView;
class BarButtonItem;
class Image;
class Toolbar;
}

// The state of an in-app browser.
class BRXBrowserControllerPrivate : public BRXViewControllerPrivate {
public:
    // A URL (and its referrer) given before the web view existed.
    std::optional<pf::URL> urlToLoad;
    std::optional<pf::URL> referringURLToLoad;
    std::shared_ptr<BRXBrowserWebViewDelegate> webViewDelegate;
    std::shared_ptr<BRXWebView> webView;
    std::shared_ptr<pf::Toolbar> toolbar;
    std::shared_ptr<pf::BarButtonItem> flexibleSpaceButton;
    std::shared_ptr<pf::BarButtonItem> backButton;
    std::shared_ptr<pf::BarButtonItem> backButtonDisabled; // held, never filled
    std::shared_ptr<pf::BarButtonItem> forwardButton;
    std::shared_ptr<pf::BarButtonItem> forwardButtonDisabled; // held, never filled
    std::shared_ptr<pf::BarButtonItem> reloadButton;
    std::shared_ptr<pf::BarButtonItem> safariButton;
    std::shared_ptr<pf::BarButtonItem> doneButton;
    std::shared_ptr<pf::BarButtonItem> spinnerContainingButton;
    std::shared_ptr<pf::ActivityIndicatorView> spinner;
};

// The kit's in-app browser for landing pages: a web view over a toolbar of back, forward, reload
// (a turning spinner while a page loads), "View in Safari" (the page's URL handed to the system,
// off while loading) and Done (gives the screen up). The toolbar is 44 points high, 30 on a phone
// in landscape. Landing pages are other sites: their web actions do nothing but "close" (see
// BRXBrowserWebViewDelegate), and the creative-info gesture is off.
//
// The web view and the toolbar are made when the screen first appears; a URL given before waits
// for them. While the keyboard is up (a text field of the page has the focus) both lie in the part
// of the screen above it, the toolbar directly over the keyboard, so that Done and Back stay where
// a tap reaches them whatever the page does with its focus; when it goes down they are back at
// the foot of the screen. Once the screen has been given up and has left, its page runs nothing
// more (pf::WebView::closePage), whoever still holds the screen.
class BRXBrowserController : public BRXViewController {
public:
    static constexpr double kToolbarHeight = 44;
    static constexpr double kPhoneLandscapeToolbarHeight = 30;

    BRXBrowserController();
    ~BRXBrowserController() override;

    BRXBrowserControllerPrivate& vars() const { return static_cast<BRXBrowserControllerPrivate&>(privateVars()); }
    const std::shared_ptr<BRXWebView>& webView() const { return vars().webView; }
    void setWebView(std::shared_ptr<BRXWebView> webView) { vars().webView = std::move(webView); }
    const std::shared_ptr<pf::Toolbar>& toolbar() const { return vars().toolbar; }
    void setToolbar(std::shared_ptr<pf::Toolbar> toolbar) { vars().toolbar = std::move(toolbar); }

    void loadView() override;
    void viewWillAppear(bool animated) override;
    using BRXViewController::viewDidAppear;
    void viewDidAppear(bool animated) override;
    void viewDidDisappear(bool animated) override;
    void didRotateFromInterfaceOrientation(pf::InterfaceOrientation orientation) override;
    // Places the toolbar at the foot of the part of the screen the keyboard leaves (its last point
    // below the screen's foot while the keyboard is down, as the kit always placed it) and the web
    // view above it. Run when the screen appears and, animated with the keyboard, when it comes or
    // goes.
    void layOutAboveKeyboard();

    // A plain bar button with the image (none when it could not be made), the name as its
    // accessibility label, the width and the enabled state; its action calls the operation.
    std::shared_ptr<pf::BarButtonItem> buttonWithImage_name_width_enabled_action(const std::shared_ptr<pf::Image>& image, const std::string& name,
                                                                                double width, bool enabled,
                                                                                void (BRXBrowserController::*action)());
    void createToolbarButtons();
    // Back and forward as the page's history allows; while a page loads, the spinner in place of
    // reload and "View in Safari" off. Items: back, space, forward, space, spinner or reload, space,
    // "View in Safari", space, Done. Run at each load's start, end and failure: the toolbar keeps the
    // views of the items that stay, so a press on Done goes on whatever the page loads.
    void refreshToolbar();
    void load(const std::optional<pf::URL>& url) { load_referringURL(url, std::nullopt); }
    // Loads the URL (nothing for none), its request's "Referer" the referring URL's host.
    void load_referringURL(const std::optional<pf::URL>& url, const std::optional<pf::URL>& referringURL);

    void back();
    void forward();
    void stop();
    void reload();
    // Hands the page's URL to the system through the browser's opener (made on first use), which
    // reports leaving the application.
    void openInSafari();
    const std::shared_ptr<BRXOpener>& safariOpener() const { return safariOpener_; }
    // Replaces that opener (tests watch the calls through one of their own).
    void setSafariOpener(std::shared_ptr<BRXOpener> opener) { safariOpener_ = std::move(opener); }

private:
    // An action bound to this screen without keeping it alive.
    std::function<void(pf::BarButtonItem&)> bind(void (BRXBrowserController::*action)());

    std::shared_ptr<BRXOpener> safariOpener_;
    pf::KeyboardFollower keyboardFollower_;
};
