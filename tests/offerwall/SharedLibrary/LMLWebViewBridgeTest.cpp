#include "WebViewFixture.h"

#include "offerwall/SharedLibrary/LMLAppInfo.h"
#include "offerwall/SharedLibrary/LMLDeviceInfo.h"
#include "offerwall/SharedLibrary/LMLFileToolkit.h"
#include "offerwall/SharedLibrary/LMLWebViewCommandURL.h"
#include "offerwall/SharedLibrary/LMLWebViewInteractorInfo.h"
#include "platform/foundation/AtomicFile.h"
#include "platform/foundation/Paths.h"
#include "platform/foundation/PropertyList.h"
#include "platform/ui/AlertView.h"
#include "platform/ui/RecordingURLOpener.h"
#include "platform/ui/URLSchemeRegistry.h"

#include <filesystem>
#include <fstream>

using namespace tk::test;

namespace {

using Scripts = std::vector<std::string>;

// Replies are compared through the bridge's own escaping, so the table rows hold raw app and
// device facts and stay exact whatever characters those facts contain.
std::string esc(const std::string& text) { return LMLWebViewCommandURL::escapedResult(text); }

// Adds stored(), which reads the shared storage singleton directly, so a test can see what a set
// wrote for a host without sending a get through the bridge.
class LMLWebViewBridge : public WebViewFixture {
protected:
    std::optional<std::string> stored(const std::string& host, const std::string& key)
    {
        return LMLWebViewStorage::sharedInstance()->valueForKey(host, key);
    }
};

// Who calls, from which page: only a kit document in a kit page gets its command run.
TEST_F(LMLWebViewBridge, TheGateRunsOnlyCallsOfAKitDocumentInAKitPage)
{
    // One row per placement of the caller; the same rows run for both http and https, so the gate
    // is checked on each scheme.
    struct Case {
        const char* name;
        char page;       // K kit, F foreign
        char caller;     // K, F, or - for a document with no origin of its own (about:blank frame)
        char frameAbove; // the caller's own frame sits in a frame of this origin (0: directly in the page)
        // Whether both the set and the info call take effect.
        bool runs;
    };
    const Case cases[] = {
        { "the kit page itself", 'K', 0, 0, true },
        { "a kit frame in the kit page", 'K', 'K', 0, true },
        { "a foreign frame in the kit page", 'K', 'F', 0, false },
        { "a nested foreign frame in the kit page", 'K', 'F', 'F', false },
        { "an about:blank frame in the kit page", 'K', '-', 0, false },
        { "a foreign page", 'F', 0, 0, false },
        { "a kit frame in a foreign page", 'F', 'K', 0, false },
        { "an about:blank frame in a foreign page", 'F', '-', 0, false },
    };
    // The kit and foreign origins differ only in port, 8001 against 8002 on the same host, so the
    // rows show that the port alone makes a document foreign.
    for (const char* scheme : { "http", "https" }) {
        const std::string kit = std::string(scheme) + "://127.0.0.1:8001";
        const std::string foreign = std::string(scheme) + "://127.0.0.1:8002";
        // Each scheme pass starts with only its own kit origin added.
        LMLWebViewOrigins::removeAddedKitOrigins();
        ASSERT_TRUE(LMLWebView::addKitOrigin(kit));
        auto doc = [&](char who) { return who == 'K' ? kit + "/frame.html" : who == 'F' ? foreign + "/frame.html" : std::string("about:blank"); };
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(scheme) + ": " + c.name);
            // Each case starts from an empty store, both in memory and on disk, so a refused set
            // shows up as no value and no file.
            LMLWebViewStorage::resetSharedInstance();
            std::filesystem::remove(LMLWebViewStorage::filePath());
            view = open((c.page == 'K' ? kit : foreign) + "/page.html");
            // Counts the refusals before this case; a refused case must add exactly two log lines,
            // one for the set and one for the info call.
            size_t refusals = logged("bridge call refused");
            // A caller of 0 means the page document sends the command itself; otherwise
            // doc(caller) sends it, with doc(frameAbove) as its parent frame when one is given.
            Scripts set = c.caller ? call(*view, "lumo://storage/set?key=k&value=v", doc(c.caller), c.frameAbove ? doc(c.frameAbove) : "")
                                   : call(*view, "lumo://storage/set?key=k&value=v");
            Scripts asked = c.caller ? call(*view, "lumo://info/protocol?callback=cb", doc(c.caller), c.frameAbove ? doc(c.frameAbove) : "")
                                     : call(*view, "lumo://info/protocol?callback=cb");
            // A set carries no callback, so it yields no script even when it runs.
            EXPECT_TRUE(set.empty());
            if (c.runs) {
                EXPECT_EQ(asked, Scripts { "cb(\"1.3\")" });
                // The store is keyed by host alone, so the http and https passes both read
                // 127.0.0.1.
                EXPECT_EQ(stored("127.0.0.1", "k"), "v");
                EXPECT_EQ(logged("bridge call refused"), refusals);
            } else {
                // The message after << is only built when the expectation fails, that is, when
                // asked is not empty, so front() is never called on an empty list.
                EXPECT_TRUE(asked.empty()) << asked.front();
                EXPECT_EQ(stored("127.0.0.1", "k"), std::nullopt);
                EXPECT_FALSE(std::filesystem::exists(LMLWebViewStorage::filePath()));
                EXPECT_EQ(logged("bridge call refused"), refusals + 2) << "one line a call";
            }
            // Only the page load appears in recentRequests; command URLs never do, whether allowed
            // or refused.
            EXPECT_EQ(view->recentRequests().size(), 1u) << "a call is never recorded";
            view.reset();
        }
    }
}

// Frames a foreign document plants (navigating to a command, removed at once) leave nothing a later
// image or fetch of the kit page could run, in the same page or in the kit page opened next; the
// kit page's own navigation to the command runs it once.
TEST_F(LMLWebViewBridge, PlantedFramesRunNothingLater)
{
    using Kind = pf::FakeWebEngine::Navigation::Kind;
    // The loop plants frames once from a foreign frame of the kit page and once from a foreign
    // page that the kit page then replaces in the same view.
    LMLWebView::addKitOrigin(kKit);
    const std::string command = "lumo://info/protocol?callback=cb";
    const std::string kitPage = std::string(kKit) + "/page.html";
    for (bool foreignPage : { false, true }) {
        SCOPED_TRACE(foreignPage ? "planted by a foreign page before the kit page" : "planted by a foreign frame of the kit page");
        view = open(foreignPage ? std::string(kForeign) + "/page.html" : kitPage);
        // Eight planted navigations to the command; none of them may leave an answer pending for
        // later.
        for (int n = 0; n < 8; ++n) {
            if (foreignPage)
                call(*view, command, "", "", Kind::Navigation, true);
            else
                call(*view, command, std::string(kForeign) + "/frame.html", "", Kind::Navigation, true);
        }
        // In the foreign-page pass, loads the kit page into the same view and advances the fake
        // host half a second so the load completes.
        if (foreignPage) {
            view->loadRequest(pf::URLRequest(*pf::URL::URLWithString(kitPage)));
            host->advance(0.5);
        }
        // An image or fetch of the command from the kit page runs nothing, neither its own answer
        // nor a leftover from a planted frame.
        EXPECT_TRUE(call(*view, command, "", "", Kind::Image).empty());
        EXPECT_TRUE(call(*view, command, "", "", Kind::Fetch).empty());
        // Only the kit page's own navigation runs the command, with a single reply.
        EXPECT_EQ(call(*view, command), Scripts { "cb(\"1.3\")" });
        EXPECT_TRUE(call(*view, command, "", "", Kind::Image).empty()) << "answered once";
        view.reset();
    }
}

// Kit origins come only from the kSetting array in the app home's settings file and from
// LMLWebView::addKitOrigin.
TEST_F(LMLWebViewBridge, KitOriginsComeOnlyFromTheSettingAndTheClassOperation)
{
    // Empty by default: no page, not even one the kit loaded itself, reaches the bridge.
    view = open(std::string(kKit) + "/page.html");
    EXPECT_TRUE(call(*view, "lumo://info/protocol?callback=cb").empty());
    // With no kit origins, the view gives its web view an empty trusted list.
    EXPECT_TRUE(view->webView()->trustedOrigins().empty());

    // The setting, in the app home's settings file; a default port counts as no port.
    std::filesystem::create_directories(pf::appHomeDirectory());
    // Three entries: an uppercase scheme with a path, an explicit default https port, and a string
    // that is not an origin and is skipped. The two valid entries become the two trusted origins
    // counted below.
    pf::Value settings = pf::Value::makeDictionary({ { LMLWebViewOrigins::kSetting, pf::Value::makeArray({ "HTTP://127.0.0.1:8001/any/path", "https://wall.example.org:443", "not an origin" }) } });
    ASSERT_TRUE(pf::writeFileAtomically(pf::appHomeDirectory() + "/settings.plist",
                                        *pf::PropertyList::dataWithPropertyList(settings, pf::PropertyListFormat::XML)));
    // The host compares without case, and the explicit 443 matches port 0, which is how a
    // WebOrigin holds a default port.
    EXPECT_TRUE(LMLWebViewOrigins::isKitOrigin(pf::WebOrigin { "https", "WALL.example.org", 0 }));
    EXPECT_FALSE(LMLWebViewOrigins::isKitOrigin(pf::WebOrigin { "http", "wall.example.org", 0 })) << "the scheme counts";
    EXPECT_FALSE(LMLWebViewOrigins::isKitOrigin(pf::WebOrigin { "https", "wall.example.org", 8443 })) << "the port counts";
    // A default-constructed WebOrigin counts as unknown and never matches.
    EXPECT_FALSE(LMLWebViewOrigins::isKitOrigin(pf::WebOrigin {})) << "unknown is foreign";
    view = open(std::string(kKit) + "/page.html");
    EXPECT_EQ(call(*view, "lumo://info/protocol?callback=cb"), Scripts { "cb(\"1.3\")" });
    // Two origins, both from the settings file; the invalid entry adds nothing.
    EXPECT_EQ(view->webView()->trustedOrigins().size(), 2u) << "the view names its kit origins to the page view";

    // With the settings file gone, the class operation still adds origins; a string that is not an
    // origin is refused with false.
    std::filesystem::remove(pf::appHomeDirectory() + "/settings.plist");
    EXPECT_FALSE(LMLWebView::addKitOrigin("not an origin"));
    EXPECT_TRUE(LMLWebView::addKitOrigin(kForeign));
    view = open(std::string(kForeign) + "/page.html");
    EXPECT_EQ(call(*view, "lumo://info/protocol?callback=cb"), Scripts { "cb(\"1.3\")" });
}

// Every command of the interactors, from the kit page, with the exact script it runs.
TEST_F(LMLWebViewBridge, EachCommandRunsItsExactReply)
{
    LMLWebView::addKitOrigin(kKit);
    view = open(std::string(kKit) + "/page.html");
    auto device = LMLDeviceInfo::sharedInstance();
    // The expected screen reply is JSON of the integer width and height, escaped like any reply
    // value; a 375 by 667 screen, for example, gives {"width":375,"height":667} before escaping.
    std::string screen = "{\"width\":" + std::to_string(int(device->screenWidth())) + ",\"height\":" + std::to_string(int(device->screenHeight())) + "}";
    struct Case {
        std::string url;
        Scripts replies;
    };
    // The rows run in order against one view, and the storage rows depend on that order: a set to
    // an empty value still reads null, a set value reads back escaped, and clear empties the store
    // again. Protocol and Isretina match their commands but isRetina does not. A missing or empty
    // callback, an unknown interactor or command, empty md5 data and insertscript all give no
    // reply.
    const Case cases[] = {
        { "lumo://info/protocol?callback=cb", { "cb(\"1.3\")" } },
        { "lumo://info/Protocol?callback=cb", { "cb(\"1.3\")" } },
        { "lumo://info/bundleid?callback=cb", { "cb(\"" + esc(LMLAppInfo::identifier()) + "\")" } },
        { "lumo://info/appv?callback=cb", { "cb(\"" + esc(LMLAppInfo::version()) + "\")" } },
        { "lumo://info/appname?callback=cb", { "cb(\"" + esc(LMLAppInfo::name()) + "\")" } },
        { "lumo://info/mac?callback=cb", { "cb(\"" + esc(device->MAC_ADDR().value_or("")) + "\")" } },
        { "lumo://info/platform?callback=cb", { "cb(\"" + esc(LMLDeviceInfo::platform()) + "\")" } },
        { "lumo://info/ifa?callback=cb", { "cb(\"" + esc(device->IFA()) + "\")" } },
        { "lumo://info/isifaopen?callback=cb", { std::string("cb(\"") + (device->isIfaOpen() ? "1" : "0") + "\")" } },
        { "lumo://info/isjailbroken?callback=cb", { "cb(\"0\")" } },
        { "lumo://info/isretina?callback=cb", { std::string("cb(\"") + (LMLDeviceInfo::isRetina() ? "1" : "0") + "\")" } },
        { "lumo://info/Isretina?callback=cb", { std::string("cb(\"") + (LMLDeviceInfo::isRetina() ? "1" : "0") + "\")" } },
        { "lumo://info/isRetina?callback=cb", {} },
        { "lumo://info/country?callback=cb", { "cb(\"" + esc(device->countryCode()) + "\")" } },
        { "lumo://info/language?callback=cb", { "cb(\"" + esc(device->language()) + "\")" } },
        { "lumo://info/screen?callback=cb", { "cb(\"" + esc(screen) + "\")" } },
        { "lumo://info/connection?callback=cb", { "cb(\"" + esc(device->accessPointName()) + "\")" } },
        { "lumo://info/infos?isjailbroken=1&ifa=0&protocol=1&nothing=1&callback=h", { "h(\"%7B%22isjailbroken%22:0,%22protocol%22:%221.3%22%7D\")" } },
        { "lumo://info/nothing?callback=cb", {} },
        { "lumo://info/protocol", {} },
        { "lumo://info/protocol?callback=", {} },
        { "lumo://nobody/protocol?callback=cb", {} },
        { "lumo://browser/hasinterface?interface=lumo%3A%2F%2Fstorage%2Fget&callback=f", { "f(\"1\")" } },
        { "lumo://browser/hasinterface?interface=lumo%3A%2F%2Fstorage%2Fnothing&callback=f", { "f(\"0\")" } },
        { "lumo://browser/hasinterface?interface=lumo%3A%2F%2Fbrowser%2Frecents&callback=f", { "f(\"1\")" } },
        { "lumo://browser/hasinterface?interface=lumo%3A%2F%2Finfo%2Fsomething&callback=f", { "f(\"0\")" } },
        { "lumo://browser/hasinterface?callback=f", { "f(\"0\")" } },
        { "lumo://browser/recents?callback=r", { "r(\"%5B%22http:%5C/%5C/127.0.0.1:8001%5C/page.html%22%5D\")" } },
        { "lumo://storage/get?key=a&callback=g", { "g(null)" } },
        { "lumo://storage/set?key=a&value=", {} },
        { "lumo://storage/get?key=a&callback=g", { "g(null)" } },
        { "lumo://storage/set?key=a&value=%22%E4%B8%AD%25%22", {} },
        { "lumo://storage/get?key=a&callback=g", { "g(\"%22%E4%B8%AD%25%22\")" } },
        { "lumo://storage/get?key=a", {} },
        { "lumo://storage/clear?callback=c", { "c(\"1\")" } },
        { "lumo://storage/get?key=a&callback=g", { "g(null)" } },
        { "lumo://util/md5?data=abc&callback=m", { "m(\"900150983cd24fb0d6963f7d28e17f72\")" } },
        { "lumo://util/md5?data=&callback=m", {} },
        { "lumo://util/canopenuri?uri=http%3A%2F%2Fexample.org%2F&callback=o", { "o(\"1\")" } },
        { "lumo://util/canopenuri?uri=nosuchapp%3A%2F%2Fx&callback=o", { "o(\"0\")" } },
        { "lumo://util/insertscript?host=127.0.0.1&script=s()", {} },
    };
    // The less obvious rows: infos answers, as one escaped JSON object, only the requested facts
    // marked 1 that it knows, so ifa=0 and the unknown nothing are dropped. hasinterface answers 1
    // only for existing commands, and recents returns the visited pages as an escaped JSON array.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.url);
        EXPECT_EQ(call(*view, c.url), c.replies);
    }
    // After every command, the page load is still the only recorded request.
    EXPECT_EQ(view->recentRequests(), (std::vector<std::string> { std::string(kKit) + "/page.html" }));
}

// A callback must be identifiers joined by single dots, none empty or starting with a digit, at
// most 128 characters long; anything else, encoded or not, gets no reply.
TEST_F(LMLWebViewBridge, CallbacksMustBeIdentifierPathsAndRepliesCarryNoRawQuoteBackslashOrLineBreak)
{
    LMLWebView::addKitOrigin(kKit);
    view = open(std::string(kKit) + "/page.html");
    const std::pair<const char*, bool> callbacks[] = {
        { "cb", true },
        { "lumo.reply.$x_1", true },
        { "_", true },
        { "a.b", true },
        { "alert(1);x", false },
        { "a..b", false },
        { ".a", false },
        { "a.", false },
        { "1a", false },
        { "a.1b", false },
        { "a%22", false },
        { "%E4%B8%AD", false },
        { "a%0Ab", false },
    };
    for (const auto& [callback, accepted] : callbacks) {
        SCOPED_TRACE(callback);
        Scripts replies = call(*view, std::string("lumo://info/protocol?callback=") + callback);
        EXPECT_EQ(replies.size(), accepted ? 1u : 0u);
    }
    // 128 characters are accepted and 129 are refused.
    std::string longest(128, 'a');
    EXPECT_EQ(call(*view, "lumo://info/protocol?callback=" + longest).size(), 1u);
    EXPECT_TRUE(call(*view, "lumo://info/protocol?callback=" + longest + "a").empty());

    // Values come back escaped, whatever they hold.
    const std::pair<const char*, const char*> values[] = {
        { "%22", "%22" },
        { "%5C", "%5C" },
        { "%0A%0D", "%0A%0D" },
        { "%25", "%25" },
        { "%E4%B8%AD%E6%96%87", "%E4%B8%AD%E6%96%87" },
        { "a%20b%3C%3E%23%7B%7D%7C%5E%5B%5D%60", "a%20b%3C%3E%23%7B%7D%7C%5E%5B%5D%60" },
        { "%26%3D%2F%3F%3A'()", "&=/?:'()" },
        { "%E2%80%A8", "%E2%80%A8" },
    };
    // Stored values come back percent-escaped, including %, spaces, brackets and non-ASCII bytes,
    // while & = / ? : ' ( ) are returned as they are, so no raw quote, backslash or line break
    // reaches the script.
    for (const auto& [value, escaped] : values) {
        SCOPED_TRACE(value);
        call(*view, std::string("lumo://storage/set?key=v&value=") + value);
        EXPECT_EQ(call(*view, "lumo://storage/get?key=v&callback=g"), Scripts { std::string("g(\"") + escaped + "\")" });
    }
}

// One store serves every view in the process, split by host, and is written to a property-list
// file under the library path.
TEST_F(LMLWebViewBridge, StorageIsOneStoreForTheProcessKeptPerHostAcrossRestarts)
{
    LMLWebView::addKitOrigin(kKit);
    // A second kit origin on another host, so that keys can be checked as split by host.
    LMLWebView::addKitOrigin("http://localhost:8003");
    auto first = open(std::string(kKit) + "/a.html");
    auto second = open(std::string(kKit) + "/b.html");
    auto other = open("http://localhost:8003/c.html");
    call(*first, "lumo://storage/set?key=one&value=1");
    call(*second, "lumo://storage/set?key=two&value=2");
    call(*other, "lumo://storage/set?key=one&value=other");
    EXPECT_EQ(call(*first, "lumo://storage/get?key=two&callback=g"), Scripts { "g(\"2\")" }) << "two views share the store";
    EXPECT_EQ(call(*other, "lumo://storage/get?key=two&callback=g"), Scripts { "g(null)" }) << "another host sees only its own pairs";
    call(*other, "lumo://storage/clear");
    EXPECT_EQ(call(*second, "lumo://storage/get?key=one&callback=g"), Scripts { "g(\"1\")" }) << "a clear empties the asking host only";

    first.reset();
    second.reset();
    other.reset();
    // After restart() and resetSharedInstance the store has to be built again, so the reads below
    // show what was saved.
    restart();
    LMLWebViewStorage::resetSharedInstance();
    auto again = open(std::string(kKit) + "/a.html");
    EXPECT_EQ(call(*again, "lumo://storage/get?key=one&callback=g"), Scripts { "g(\"1\")" });
    EXPECT_EQ(call(*again, "lumo://storage/get?key=two&callback=g"), Scripts { "g(\"2\")" });
    const std::string path = LMLFileToolkit::libraryPath() + "/.Lumo/_lm_webview_storage.dict";
    EXPECT_EQ(path, LMLWebViewStorage::filePath());
    pf::Value tree = pf::PropertyList::propertyListWithData(*pf::readFile(path));
    // The top dictionary holds one key per host that still has pairs; localhost was cleared and so
    // has none.
    EXPECT_EQ(tree.dictionary().keys(), std::vector<std::string> { "127.0.0.1" });
}

TEST_F(LMLWebViewBridge, AnUnreadableStoreFileIsKeptAsideAndLogged)
{
    LMLWebView::addKitOrigin(kKit);
    const std::string path = LMLWebViewStorage::filePath();
    // Both a file that is not a property list and a property list whose host entry is a string are
    // treated as unreadable.
    for (const char* content : { "not a property list", "<?xml version=\"1.0\"?><plist version=\"1.0\"><dict><key>h</key><string>x</string></dict></plist>" }) {
        SCOPED_TRACE(content);
        LMLWebViewStorage::resetSharedInstance();
        // Removes the copy set aside in the previous pass, so the comparison below sees this
        // pass's content.
        std::filesystem::remove(path + ".unreadable");
        ASSERT_TRUE(pf::writeFileAtomically(path, std::string(content)));
        size_t before = logged("cannot be read");
        view = open(std::string(kKit) + "/page.html");
        EXPECT_EQ(call(*view, "lumo://storage/get?key=k&callback=g"), Scripts { "g(null)" });
        EXPECT_EQ(logged("cannot be read"), before + 1);
        // The unreadable bytes are kept unchanged beside the store, under a .unreadable suffix.
        EXPECT_EQ(*pf::readFile(path + ".unreadable"), pf::dataFromString(content));
        call(*view, "lumo://storage/set?key=k&value=v");
        // The next set writes a valid dictionary over the bad file.
        EXPECT_TRUE(pf::PropertyList::propertyListWithData(*pf::readFile(path)).isDictionary());
    }
}

// An inserted script is kept for one exact origin: only a later load with the same scheme, host
// and port runs it, and a page may set a script only for its own host.
TEST_F(LMLWebViewBridge, InsertedScriptsRunOnlyOnTheirOwnOriginAndOnlyTheAskingHostsCanBeSet)
{
    LMLWebView::addKitOrigin(kKit);
    // https on 8001 is also a kit origin, so the other-scheme row shows that the script is bound
    // to its scheme, not stopped by the gate.
    LMLWebView::addKitOrigin("https://127.0.0.1:8001");
    view = open(std::string(kKit) + "/page.html");
    call(*view, "lumo://util/insertscript?host=127.0.0.1&script=mine()");
    call(*view, "lumo://util/insertscript?host=example.org&script=theirs()");
    // The request for a foreign host is logged once and stores nothing, so the example.org row
    // below runs no script.
    EXPECT_EQ(logged("may not set a script for the host example.org"), 1u);
    struct Case {
        std::string url;
        Scripts run;
    };
    const Case cases[] = {
        { std::string(kKit) + "/next.html", { "mine()" } },
        { "http://127.0.0.1:8002/other-port.html", {} },
        { "https://127.0.0.1:8001/other-scheme.html", {} },
        { "http://example.org/page.html", {} },
        { "http://localhost:8001/other-host.html", {} },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.url);
        // Marks the engine's script count so that scriptsSince returns only what this load ran.
        size_t mark = engine->evaluatedScripts().size();
        view->loadRequest(pf::URLRequest(*pf::URL::URLWithString(c.url)));
        host->advance(0.5);
        EXPECT_EQ(scriptsSince(mark), c.run);
    }
}

// Orientation and awake scripts run on their event only while a page of the origin that set them
// is shown.
TEST_F(LMLWebViewBridge, RotationAndForegroundScriptsRunOnlyWhileTheirOriginShows)
{
    LMLWebView::addKitOrigin(kKit);
    view = open(std::string(kKit) + "/page.html");
    view->showInView_animated(window, false);
    call(*view, "lumo://browser/orientation?portrait_js=p()&landscape_js=l()");
    call(*view, "lumo://browser/awake?awake_js=w()");
    // Runs an action, advances the fake host half a second, and returns the scripts evaluated in
    // that time.
    auto ran = [&](const std::function<void()>& act) {
        size_t mark = engine->evaluatedScripts().size();
        act();
        host->advance(0.5);
        return scriptsSince(mark);
    };
    EXPECT_EQ(ran([&] { turnTo(pf::InterfaceOrientation::LandscapeLeft); }), Scripts { "l()" });
    EXPECT_EQ(ran([&] { turnTo(pf::InterfaceOrientation::Portrait); }), Scripts { "p()" });
    EXPECT_EQ(ran([&] { app->enterBackground(); app->enterForeground(); }), Scripts { "w()" });

    // Once a foreign page is shown, the saved scripts stay silent.
    view->loadRequest(pf::URLRequest(*pf::URL::URLWithString(std::string(kForeign) + "/page.html")));
    host->advance(0.5);
    EXPECT_EQ(ran([&] { turnTo(pf::InterfaceOrientation::LandscapeLeft); }), Scripts {});
    EXPECT_EQ(ran([&] { app->enterBackground(); app->enterForeground(); }), Scripts {});

    // A missing value clears its script.
    view->loadRequest(pf::URLRequest(*pf::URL::URLWithString(std::string(kKit) + "/page.html")));
    host->advance(0.5);
    // portrait_js is left out here, so a portrait turn now runs nothing, while LandscapeRight runs
    // the new landscape script just as LandscapeLeft would.
    call(*view, "lumo://browser/orientation?landscape_js=l2()");
    EXPECT_EQ(ran([&] { turnTo(pf::InterfaceOrientation::Portrait); }), Scripts {});
    EXPECT_EQ(ran([&] { turnTo(pf::InterfaceOrientation::LandscapeRight); }), Scripts { "l2()" });
}

// browser/open passes only web links, store-scheme links that form a URL, and links to the
// configured storeHost to the URL opener; other schemes and empty input open nothing.
TEST_F(LMLWebViewBridge, BrowserOpenOpensOnlyWebAndStoreLinks)
{
    pf::Value settings = pf::Value::makeDictionary({ { "storeHost", "store.example.org" } });
    std::filesystem::create_directories(pf::appHomeDirectory());
    ASSERT_TRUE(pf::writeFileAtomically(pf::appHomeDirectory() + "/settings.plist",
                                        *pf::PropertyList::dataWithPropertyList(settings, pf::PropertyListFormat::XML)));
    // Both schemes are registered, so the otherapp row is refused for its scheme and not for
    // lacking a handler.
    ASSERT_TRUE(pf::URLSchemeRegistry::registerScheme("itms-apps", "org.example.store"));
    ASSERT_TRUE(pf::URLSchemeRegistry::registerScheme("otherapp", "org.example.other"));
    LMLWebView::addKitOrigin(kKit);
    view = open(std::string(kKit) + "/page.html");
    const std::pair<const char*, bool> cases[] = {
        { "http%3A%2F%2Fexample.org%2Fa", true },
        { "HTTPS%3A%2F%2Fexample.org%2Fa", true },
        { "itms-apps%3A%2F%2Fitunes.example%2Fapp%2Fid1", true },
        { "itms-apps%3A%2F%2Fitunes.example%2Fmy%20app%2Fid1", false }, // a store link, but no URL to open
        { "https%3A%2F%2Fstore.example.org%2Fapp%2Fid1", true },
        { "otherapp%3A%2F%2Fdo", false },
        { "file%3A%2F%2F%2Fetc%2Fpasswd", false },
        { "javascript%3Aalert(1)", false },
        { "tel%3A123", false },
        { "", false },
    };
    for (const auto& [uri, opens] : cases) {
        SCOPED_TRACE(uri);
        // Clears the recorded openings, and runPending lets queued work finish, so each case
        // counts only its own opening.
        host->urlOpener().clear();
        call(*view, std::string("lumo://browser/open?uri=") + uri);
        host->runPending();
        EXPECT_EQ(host->urlOpener().openings().size(), opens ? 1u : 0u);
    }
}

// With debug alerts off, util/debug logs its query as JSON and opens no window; with them on, it
// shows an alert in a new window.
TEST_F(LMLWebViewBridge, DebugShowsAnAlertOnlyWhenDebugAlertsAreOnAndLogsOtherwise)
{
    LMLWebView::addKitOrigin(kKit);
    view = open(std::string(kKit) + "/page.html");
    LMLWebViewInteractorUtil::setShowsDebugAlerts(false);
    call(*view, "lumo://util/debug?a=1&b=%22");
    // The query becomes a JSON object of string values, with the decoded quote in b escaped for
    // JSON.
    EXPECT_EQ(logged("util/debug: {\"a\":\"1\",\"b\":\"\\\"\"}"), 1u);
    EXPECT_EQ(app->windows().size(), 1u) << "no alert";
    LMLWebViewInteractorUtil::setShowsDebugAlerts(true);
    call(*view, "lumo://util/debug?a=1");
    host->advance(0.5);
    auto windows = app->windows();
    ASSERT_EQ(windows.size(), 2u);
    // The alert is taken as the last subview of the newest window; an empty subview list gives
    // null, and the next assert fails.
    auto alert = std::dynamic_pointer_cast<pf::AlertView>(windows.back()->subviews().empty() ? nullptr : windows.back()->subviews().back());
    ASSERT_TRUE(alert);
    EXPECT_EQ(alert->title(), "debug");
    EXPECT_EQ(alert->message(), "{\"a\":\"1\"}");
}

// Test extension that adds protocol and wall facts to infos and answers only the command
// wallversion, with 2.
class Extension : public LMLWebViewInteractionInfoExtensionProtocol {
public:
    void addInfosToDict(pf::Dictionary& infos) override
    {
        // Its protocol value of 9 does not replace the interactor's own 1.3, as the infos check
        // below shows.
        infos.set("protocol", pf::Value("9"));
        infos.set("wall", pf::Value("w"));
    }
    std::optional<std::string> action(const std::string& command) override
    {
        if (command == "wallversion")
            return std::string("2");
        return std::nullopt;
    }
};

TEST_F(LMLWebViewBridge, TheInfoExtensionAddsFactsAndAnswersUnknownCommands)
{
    LMLWebView::addKitOrigin(kKit);
    view = open(std::string(kKit) + "/page.html");
    // The view's interactors are looked up by name, and the info entry must cast to
    // LMLWebViewInteractorInfo.
    auto info = std::dynamic_pointer_cast<LMLWebViewInteractorInfo>(view->interactors()["info"]);
    ASSERT_TRUE(info);
    info->setExtension(std::make_shared<Extension>());
    EXPECT_EQ(call(*view, "lumo://info/wallversion?callback=v"), Scripts { "v(\"2\")" });
    // The extension returns nullopt for other, so no script runs.
    EXPECT_EQ(call(*view, "lumo://info/other?callback=v"), Scripts {});
    EXPECT_EQ(call(*view, "lumo://info/infos?protocol=1&wall=1&callback=h"), Scripts { "h(\"%7B%22protocol%22:%221.3%22,%22wall%22:%22w%22%7D\")" });
    EXPECT_FALSE(view->hasInterface("lumo://info/wallversion")) << "the fallback does not count";
    EXPECT_TRUE(view->hasInterface("lumo://info/allinfos"));
    EXPECT_FALSE(view->hasInterface("info/allinfos"));
}

} // namespace
