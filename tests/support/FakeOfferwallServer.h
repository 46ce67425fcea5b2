#pragma once

#include "tests/support/FakeBannerAd.h"
#include "tests/support/ServerProcess.h"

#include <map>
#include <string>

namespace tk::test {

// The fake offer-wall server (fake_offerwall_server.py on Debian's python3) on a port of 127.0.0.1
// it binds: the kit's statistics, ad and wall servers in one, deciphering and decoding every
// request it gets. Scripted and read over its control paths; stopped when the object goes.
// Control answers are JSON texts.
//
// For banners it also serves coloured PNGs (icons, marks, content images), the kit's default mark,
// landing pages and ad scripts that define _lumo_click_ (its init() reports its arguments to
// "/clickinit"), and takes scripted ad replies (FakeBannerAd) whose display and click reports it
// accepts and decodes, the click's durations included.
class FakeOfferwallServer {
public:
    // False when python3 is missing or the server does not come up.
    bool start();
    int port() const { return port_; }
    std::string host() const { return "127.0.0.1:" + std::to_string(port_); }
    std::string url(const std::string& pathAndQuery) const { return "http://" + host() + pathAndQuery; }

    // Registers an app id (16 or 11 characters) with its secret.
    void addApp(const std::string& id, const std::string& secret) const;
    // Writes <homeFolder>/settings.plist pointing the kit's statistics, ad, wall and image hosts at
    // this server (for the programs that play against it outside a test fixture).
    bool writeKitSettings(const std::string& homeFolder) const;
    // Standing reply fields at a path ("c", "fb": numbers; "cfg": a JSON text).
    void set(const std::string& path, const std::map<std::string, std::string>& fields) const;
    // The next `times` replies at the path: a body (JSON text) with an HTTP status, or dropped.
    void script(const std::string& path, const std::string& body, int status = 200, int times = 1) const;
    void dropNext(const std::string& path, int times = 1) const;
    // The next reply at the path: the body's first half at once, the rest the seconds later.
    void scriptSlow(const std::string& path, const std::string& body, double seconds) const;
    void scriptStatus(const std::string& path, int status, int times = 1) const;
    // The next `times` replies at the path as they would be, their body's second half the seconds
    // after the first (images and pages too).
    void delay(const std::string& path, double seconds, int times = 1) const;
    // The next `times` replies at the path announce their whole body and end after its first half.
    // (A web engine takes a reply dropped before its head as an empty page; this one fails.)
    void cutNext(const std::string& path, int times = 1) const;

    // ---- Banner ads
    // The next `times` ad replies.
    void scriptAd(const FakeBannerAd& ad, int times = 1) const;
    // A complete ad of the open type and target (adType 1 text, 2 or 3 an image, others a content
    // page): a fresh seed and "e", an icon, a mark, a content image or page, title and subtitle, the
    // ad's script and two images on this server.
    FakeBannerAd adOpening(int openType, const std::string& target, int adType = 1) const;
    // adOpening, scripted as the next ad reply; the ad for the test's expectations.
    FakeBannerAd scriptAdOpening(int openType, const std::string& target, int adType = 1) const;
    // A PNG of one colour ("rrggbb") under a name of the test's choosing.
    std::string imageURL(const std::string& name, int width, int height, const std::string& rgb) const;
    // The kit's default mark on this server (48 x 48, 888888).
    static constexpr const char* kDefaultMarkPath = "/files/sdk_img/ios/banner/v3/Default-Mark.png";
    // A landing page at the path (beginning with "/landing") whose _lumo_click_.request() returns
    // requestURL; mode "throws" makes request() throw, "plain" leaves _lumo_click_ out, "download"
    // answers bytes that no browser shows, so that a web view's load of it fails.
    std::string landingURL(const std::string& requestURL = "", const std::string& mode = "ok",
                           const std::string& path = "/landing.html") const;
    // An ad script defining _lumo_click_ whose request() returns requestURL.
    std::string clickScriptURL(const std::string& requestURL = "") const;
    // What _lumo_click_.init() was given, call by call (JSON list of records with "args", the
    // four arguments, and "src": "page" or "js").
    std::string clickInits() const { return requests("/clickinit"); }
    // An earned-points record for a user.
    void award(const std::string& uid, const std::string& oid, int points, const std::string& name = "App") const;
    // The user's records the kit has not yet acknowledged (JSON list).
    std::string pending(const std::string& uid) const;
    // What a path received, decoded (JSON list of objects with "fields", "header", "items", "salt",
    // "extra", "appid", "c" and "error").
    std::string requests(const std::string& path) const;
    int hits(const std::string& path) const;
    // Runs the server's own check of its cipher against tools/make-codec-vectors.py; "ok" when it holds.
    static std::string selfCheck();

    // ---- The offer wall
    // Page kinds' init replies name the wall page "/wall?type=T&rewarded=R" (Chinese), whose links
    // call every "lumo://wall" action and whose frame shows the same links ("/wall-links") on the
    // second origin: this server on a second port. "/v2/eff" records decode as "effect".
    int secondPort() const;
    // How many apps the open data holds (23 unless set; app n is named "应用 n").
    void setOpenDataAppCount(int count) const;
    std::string secondURL(const std::string& pathAndQuery) const { return "http://127.0.0.1:" + std::to_string(secondPort()) + pathAndQuery; }

private:
    std::string control(const std::string& pathAndQuery) const;
    ServerProcess process_;
    int port_ = 0;
};

} // namespace tk::test
