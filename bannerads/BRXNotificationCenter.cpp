/*
 * Posts web actions as notifications on the kit's own centre, either at once or after a delay. It
 * also builds the script call that hands a message to a page, and applies the constants the script
 * reports. URLs go through BRXNotification::notificationFromURL, and messages to pages go through
 * BRX_JSON, so both name and user info are written as JSON. BRXApplySdkConstants writes into
 * BRXMRAIDInterceptor's static settings and into the standard user defaults.
 */
#include "bannerads/BRXNotificationCenter.h"

#include "bannerads/BRXMRAIDInterceptor.h"
#include "bannerads/BRXMacros.h"
#include "bannerads/BRXNotification.h"
#include "bannerads/BRX_JSON.h"
#include "platform/foundation/DelayedPerform.h"
#include "platform/foundation/Log.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/web/WebView.h"

BRXNotificationCenter& BRXNotificationCenter::defaultCenter()
{
    // A function-local static is initialised only once, even when the first calls come from
    // several threads at the same time.
    static auto* center = new BRXNotificationCenter; // lives for the process
    return *center;
}

void BRXNotificationCenter::postNotificationFromURL_object(const pf::URL& url, const void* object)
{
    std::optional<BRXNotification> n = BRXNotification::notificationFromURL(url);
    if (!n)
        return;
    // An action with parameters posts them as a dictionary user info; "close" has none and is
    // posted without user info.
    if (n->parameters())
        postNotificationName_object_userInfo(n->name(), object, pf::Value(*n->parameters()));
    else
        postNotificationName_object(n->name(), object);
}

void BRXNotificationCenter::postNotificationFromURL_object_withDelay(const pf::URL& url, const void* object, double delay)
{
    // The delayed perform is registered with this centre as target, so cancelling requests for
    // this target drops it; the lambda holds its own copy of the URL, and object is only passed on
    // as the sender.
    pf::DelayedPerform::performAfterDelay(this, "delayedPosting:", delay, [this, url, object] { postNotificationFromURL_object(url, object); });
}

std::optional<std::string> BRXNotificationCenter::receiveMessageCommand(const std::string& name, const std::optional<pf::Value>& userInfo)
{
    BRX_JSON json;
    std::string quoted;
    // The name becomes a JSON string literal, quotes and escapes included: a name ab"c is written
    // "ab\"c".
    json.appendString_into_error(name, quoted, nullptr);
    // Without user info the call carries the name alone, for example
    // BRXS_ReceiveMessage("resize");.
    if (!userInfo)
        return "BRXS_ReceiveMessage(" + quoted + ");";
    std::optional<std::string> written = json.stringWithObject_error(*userInfo, nullptr);
    if (!written)
        return std::nullopt;
    return "BRXS_ReceiveMessage(" + quoted + ", " + *written + ");";
}

void BRXNotificationCenter::postJSNotification_userInfo_webView(const std::string& name, const std::optional<pf::Value>& userInfo,
                                                               pf::WebView& webView)
{
    std::optional<std::string> command = receiveMessageCommand(name, userInfo);
    if (!command) {
        pf::log("The message %@ to a page could not be written as JSON and was not sent.", name);
        return;
    }
    // The command runs without waiting for the page's result, so this returns before the script
    // has run.
    webView.evaluateJavaScriptWithoutWaiting(*command);
}

void BRXApplySdkConstants(const pf::Dictionary& constants)
{
    // A key that is missing or does not hold a string reads as an empty string.
    auto text = [&](const char* key) -> std::string {
        const pf::Value& v = constants.get(key);
        return v.isString() ? v.string() : std::string();
    };
    // A location the script sends, empty or not, goes to its setter (empty: no location).
    const std::pair<const char*, void (*)(const std::string&)> locations[] = {
        { "mraid_banner_path", &BRXMRAIDInterceptor::setBannerImplementationPath },
        { "mraid_interstitial_path", &BRXMRAIDInterceptor::setInterstitialImplementationPath },
        { "mraid_expanded_banner_path", &BRXMRAIDInterceptor::setExpandedBannerImplementationPath },
    };
    // Only string values reach a setter, so a key that is not sent, or is sent as a number, leaves
    // that location as it was.
    for (const auto& [key, setter] : locations)
        if (const pf::Value& v = constants.get(key); v.isString())
            setter(v.string());
    // Only the exact text "1" disables the redirect; any other value or a missing key calls
    // allow(), so each report sets the switch again.
    if (text("mraid_disable_redirect") == "1")
        BRXMRAIDInterceptor::disallow();
    else
        BRXMRAIDInterceptor::allow();
    auto defaults = pf::UserDefaults::standardUserDefaults();
    // An empty or missing value leaves the stored default unchanged; nothing is cleared here.
    for (const char* key : { "bad_ad_report_path", "as_domains" })
        if (std::string value = text(key); !value.empty())
            defaults->setObject_forKey(pf::Value(value), key);
}
