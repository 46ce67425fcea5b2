/*
 * Tests BridgeNavigations, which holds the bridge navigations the engine has admitted and lets the
 * engine's later request for the same URL answer one of them at most once. The first test runs a
 * table of step scripts: `admit` records a navigation with its type and gesture, `commit` is the
 * main frame's commit, `wait` moves the virtual clock, and any other step builds a request with
 * madeBy and checks which navigation `answer` returns. The second test checks the bound of kLimit
 * waiting navigations. Both rely on the fixture's virtual clock, read through the lambda given to
 * each BridgeNavigations.
 */
#include "platform/foundation/Clock.h"
#include "platform/foundation/Strings.h"
#include "platform/web/BridgeNavigations.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace pf;

namespace {

using Type = WebViewNavigationType;

// A request of the engine for a bridge URL, with the header fields WebKitGTK gives each kind, in
// its order.
URLRequest madeBy(const std::string& kind, const std::string& url = "lumo://x")
{
    URLRequest request(*URL::URLWithString(url));
    const std::string document = "text/html,application/xhtml+xml,application/xml;q=0.9,*/*;q=0.8";
    const std::string form = "application/x-www-form-urlencoded";
    // A navigation keeps the default method and carries only these two fields; in the table it
    // answers a non-form admission.
    if (kind == "navigation") {
        request.setValue_forHTTPHeaderField(document, "Accept");
        request.setValue_forHTTPHeaderField("1", "Upgrade-Insecure-Requests");
    } else if (kind == "post") {
        // A form posted: the engine's Origin comes first.
        request.setHTTPMethod("POST");
        request.setValue_forHTTPHeaderField("http://127.0.0.1:8001/", "Referer");
        request.setValue_forHTTPHeaderField("http://127.0.0.1:8001", "Origin");
        request.setValue_forHTTPHeaderField(form, "Content-Type");
        request.setValue_forHTTPHeaderField(document, "Accept");
        request.setValue_forHTTPHeaderField("1", "Upgrade-Insecure-Requests");
    } else if (kind == "fetch post dressed as a form" || kind == "fetch put dressed as a form") {
        // The script's fields, then the engine's.
        request.setHTTPMethod(kind == "fetch post dressed as a form" ? "POST" : "PUT");
        // The same five fields as a posted form, in another order and with another Referer; the
        // table expects this to answer no form submission.
        request.setValue_forHTTPHeaderField(document, "Accept");
        request.setValue_forHTTPHeaderField("1", "Upgrade-Insecure-Requests");
        request.setValue_forHTTPHeaderField(form, "Content-Type");
        request.setValue_forHTTPHeaderField("http://127.0.0.1:8001", "Origin");
        request.setValue_forHTTPHeaderField("http://127.0.0.1:8001/p", "Referer");
    } else if (kind == "fetch post") {
        request.setHTTPMethod("POST");
        request.setValue_forHTTPHeaderField(form, "Content-Type");
        request.setValue_forHTTPHeaderField("http://127.0.0.1:8001", "Origin");
        request.setValue_forHTTPHeaderField("*/*", "Accept");
    } else if (kind == "no-cors post") {
        // A no-cors request carries no Origin, so a posted form's document Accept is all it shares
        // with one.
        request.setHTTPMethod("POST");
        request.setValue_forHTTPHeaderField(document, "Accept");
        request.setValue_forHTTPHeaderField(form, "Content-Type");
    } else if (kind == "image") {
        // An image asks for images first; the table expects it to answer nothing and to leave the
        // navigation waiting.
        request.setValue_forHTTPHeaderField("image/webp,image/avif,video/*;q=0.8,image/png,image/svg+xml,image/*;q=0.8,*/*;q=0.5", "Accept");
    } else if (kind == "script") {
        request.setValue_forHTTPHeaderField("*/*", "Accept");
    } else if (kind == "fetch dressed as a navigation") {
        // A fetch or XMLHttpRequest of mode "cors" may set both fields; it always carries Origin.
        request.setValue_forHTTPHeaderField(document, "Accept");
        // A literal "null" Origin is the one field a navigation's request never carries here.
        request.setValue_forHTTPHeaderField("1", "Upgrade-Insecure-Requests");
        request.setValue_forHTTPHeaderField("null", "Origin");
    } else if (kind == "no-cors fetch dressed as a navigation") {
        request.setValue_forHTTPHeaderField(document, "Accept"); // the one field it keeps
    }
    return request;
}

// Virtual time lets `wait` steps move the clock without sleeping; TearDown restores real time for
// later tests.
class BridgeNavigationsTest : public ::testing::Test {
protected:
    void SetUp() override { Clock::useVirtualTime(); }
    void TearDown() override { Clock::useRealTime(); }
};

TEST_F(BridgeNavigationsTest, OnlyANavigationsOwnRequestAnswersItOnce)
{
    // Each step: "admit <gesture>" or "admit form <gesture>" (a form submission) with its URI,
    // "commit", "wait <seconds>", or "<request kind>" with its URI and the answer expected ("-"
    // for none, else the answering navigation's gesture).
    struct Step {
        std::string what;
        std::string uri;
        std::string answer; // for requests
    };
    struct Case {
        const char* name;
        std::vector<Step> steps;
    };
    const Case cases[] = {
        { "a navigation's request answers it once",
          { { "admit 1", "lumo://a", "" }, { "navigation", "lumo://a", "1" }, { "navigation", "lumo://a", "-" } } },
        { "sub-resources answer nothing, and leave the navigation waiting",
          { { "admit 0", "lumo://a", "" },
            { "image", "lumo://a", "-" },
            { "script", "lumo://a", "-" },
            { "fetch dressed as a navigation", "lumo://a", "-" },
            { "no-cors fetch dressed as a navigation", "lumo://a", "-" },
            { "post", "lumo://a", "-" },
            { "navigation", "lumo://a", "0" } } },
        { "a form's POST answers the latest form submission of its URL only",
          { { "admit form 1", "lumo://a", "" },
            { "admit form 0", "lumo://a", "" },
            { "admit 1", "lumo://a", "" },
            { "admit form 1", "lumo://b", "" },
            { "post", "lumo://a", "0" },
            { "navigation", "lumo://a", "1" } } },
        { "a script's request of any method answers no form submission",
          { { "admit form 1", "lumo://a", "" },
            { "fetch post dressed as a form", "lumo://a", "-" },
            { "fetch put dressed as a form", "lumo://a", "-" },
            { "fetch post", "lumo://a", "-" },
            { "no-cors post", "lumo://a", "-" },
            { "fetch dressed as a navigation", "lumo://a", "-" },
            { "post", "lumo://a", "1" } } },
        { "a request nobody made a navigation for answers nothing", { { "admit 1", "lumo://a", "" }, { "navigation", "lumo://b", "-" } } },
        { "navigations planted on a tap never lend their gesture to a later one",
          { { "admit 1", "lumo://a", "" },
            { "admit 1", "lumo://a", "" },
            { "admit 0", "lumo://a", "" },
            { "navigation", "lumo://a", "0" } } },
        { "the main frame's commit forgets what waits",
          { { "admit 1", "lumo://a", "" }, { "commit", "", "" }, { "navigation", "lumo://a", "-" } } },
        { "a navigation waits a few seconds at most",
          { { "admit 1", "lumo://a", "" },
            { "wait 9.9", "", "" },
            { "admit 0", "lumo://b", "" },
            { "wait 0.2", "", "" },
            { "navigation", "lumo://a", "-" },
            { "navigation", "lumo://b", "0" } } },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh instance per case keeps cases from sharing waiting navigations.
        BridgeNavigations navigations { [] { return Clock::monotonic(); } };
        for (const Step& step : c.steps) {
            // rfind with position 0 tests for a prefix; "admit form " also starts with "admit ",
            // so the form check happens inside this branch.
            if (step.what.rfind("admit ", 0) == 0) {
                bool form = step.what.rfind("admit form ", 0) == 0;
                // The step's last character is the gesture: '1' is true, anything else false.
                navigations.admit(step.uri, form ? Type::FormSubmitted : Type::Other, step.what.back() == '1');
            } else if (step.what == "commit") {
                navigations.mainFrameCommitted();
            } else if (step.what.rfind("wait ", 0) == 0) {
                // substr(5) drops "wait " and leaves the seconds, possibly fractional.
                Clock::advance(doubleValueOfString(step.what.substr(5)));
            } else {
                auto answered = navigations.answer(step.uri, madeBy(step.what, step.uri));
                // A missing answer prints "-", otherwise the answering navigation's gesture as "1"
                // or "0".
                EXPECT_EQ(answered ? (answered->userGesture ? "1" : "0") : "-", step.answer) << step.what << " " << step.uri;
            }
        }
    }
}

TEST_F(BridgeNavigationsTest, TheOldestWaitingNavigationGoesBeyondTheLimit)
{
    BridgeNavigations navigations { [] { return Clock::monotonic(); } };
    navigations.admit("lumo://first", Type::Other, false);
    for (size_t n = 0; n < BridgeNavigations::kLimit; ++n)
        navigations.admit("lumo://n" + std::to_string(n), Type::Other, false);
    EXPECT_EQ(navigations.waitingCount(), BridgeNavigations::kLimit);
    EXPECT_FALSE(navigations.answer("lumo://first", madeBy("navigation", "lumo://first")));
    EXPECT_TRUE(navigations.answer("lumo://n0", madeBy("navigation", "lumo://n0")));
}

} // namespace
