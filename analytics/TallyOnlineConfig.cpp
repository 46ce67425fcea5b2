/*
 * Fetches the online configuration and checks for app updates, each on the shared creation queue
 * and each trying the main host and then the backup host. Each request is a form body, "content="
 * followed by the URL-encoded JSON of a dictionary, posted through TallyRequest, and each reply is
 * parsed as JSON. A configuration reply writes the report policy, send interval, last
 * configuration time and online params to the standard user defaults, and a notification carrying
 * the stored params is then posted on the main run loop. An update reply, with current_version
 * added, goes to the delegate, then to the stored selector, or else to an alert whose second
 * button opens an http(s) path. The titles, delegate, selector and path live in the shared state
 * under its mutex.
 */
#include "analytics/Tally.h"

#include "analytics/TLANUtil.h"
#include "analytics/TallyPrivate.h"
#include "analytics/TallyRequest.h"
#include "platform/foundation/Log.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/foundation/RunLoop.h"
#include "platform/foundation/Strings.h"
#include "platform/foundation/URL.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/ui/AlertView.h"
#include "platform/ui/Application.h"

using tally_detail::internal;

namespace {

constexpr const char* kConfigPath = "/check_config_update";
constexpr const char* kUpdatePath = "/api/check_app_update";

// Logs the body before encoding and returns it URL-encoded; a fragment that cannot be written
// becomes "", so the body is just "content=".
std::string formBody(const pf::Dictionary& object, const char* what)
{
    std::string json = TLANUtil::JSONFragment(pf::Value(object)).value_or("");
    Tally::log("(Request  %@) %@", what, "content=" + json);
    return "content=" + TLANUtil::urlEncode(json);
}

// The text's bytes as they are, with no terminating zero.
pf::Data bytesOf(const std::string& text) { return pf::Data(text.begin(), text.end()); }

// A whole number: an integer, or a decimal number without a fraction.
std::optional<long long> wholeNumber(const pf::Value& value)
{
    // Integers pass as they are, with no range check.
    if (value.isInteger())
        return value.int64Value();
    // Booleans are left out so that a JSON true or false is not taken as 1 or 0.
    if (value.isNumber() && !value.isBool()) {
        double d = value.doubleValue();
        // The bounds keep the cast inside long long's range, and the comparison rejects any
        // fraction: 30.0 gives 30, while 30.5 gives nullopt.
        if (d > -9.0e18 && d < 9.0e18 && d == double((long long)d))
            return (long long)d;
    }
    return std::nullopt;
}

// The online-configuration request object (the stored policy and time are added by the caller).
pf::Dictionary configRequestObject()
{
    // Values are read at each call, so a changed app key or channel goes with the next request.
    auto tally = Tally::sharedInstance();
    return pf::Dictionary {
        { "package", pf::Value(TLANUtil::appPackageNameString()) },
        { "sdk_version", pf::Value(TLANUtil::sdkVersionString()) },
        { "appkey", pf::Value(tally->appKey()) },
        { "sdk_type", pf::Value(TLANUtil::sdkTypeString()) },
        { "type", pf::Value("online_config") },
        { "channel", pf::Value(tally->channelId()) },
        { "time", pf::Value(TLANUtil::timeString()) },
    };
}

} // namespace

void Tally::updateOnlineConfig()
{
    // The work, including its blocking network requests, is handed to the shared creation queue
    // instead of running here.
    internal().creatQueue->addOperationWithBlock([] { _updateOnlineConfig(); });
}

void Tally::_updateOnlineConfig()
{
    // The backup host is tried only when the main one gives no reply text; a reply that is not
    // valid JSON still counts as success.
    if (!getOnlineConfigParams(TallyRequest::url(TallyRequest::kConfigHostKey, kConfigPath)))
        getOnlineConfigParams(TallyRequest::url(TallyRequest::kConfigBackupHostKey, kConfigPath));
    // Posted whether or not either request succeeded, with the stored params (perhaps from an
    // earlier run) or a null value.
    pf::RunLoop::main().perform([] {
        pf::NotificationCenter::defaultCenter().postNotificationName_object_userInfo(kOnlineConfigDidFinishedNotification, &typeid(Tally),
                                                                                     getConfigParams());
    });
}

bool Tally::getOnlineConfigParams(const std::string& url)
{
    auto defaults = pf::UserDefaults::standardUserDefaults();
    pf::Dictionary object = configRequestObject();
    // The stored policy and last configuration time go with the request only when present; absent
    // keys are left out of the object.
    if (pf::Value stored = defaults->objectForKey("report_policy"); !stored.isNull())
        object.set("report_policy", stored);
    if (pf::Value stored = defaults->objectForKey("last_config_time"); !stored.isNull())
        object.set("last_config_time", stored);
    TallyRequest::Reply reply = TallyRequest::post(url, bytesOf(formBody(object, "OnlineConfig")), {}, false);
    if (!reply.text) {
        if (!reply.error.empty())
            log("(Error   OnlineConfig) %@", reply.error);
        // False lets the caller fall back to the backup host.
        return false;
    }
    applyOnlineConfigReply(*reply.text);
    return true;
}

void Tally::applyOnlineConfigReply(const std::string& text)
{
    auto defaults = pf::UserDefaults::standardUserDefaults();
    auto parsed = TLANUtil::JSONValue(text);
    log("(Response OnlineConfig) %@", parsed ? parsed->description() : std::string("(null)"));
    // Only a JSON object with well-typed fields changes anything.
    if (!parsed || !parsed->isDictionary())
        return;
    const pf::Value& config = *parsed;
    // A policy of 5 or 5.0 is stored and applied as 5; a string "5" is ignored.
    if (auto policy = wholeNumber(config["report_policy"])) {
        defaults->setInteger_forKey(*policy, "report_policy");
        defaults->synchronize();
        setReportPolicy(int(*policy));
    }
    if (auto interval = wholeNumber(config["report_interval"])) {
        // An interval out of range falls back to 10 rather than being clamped: 5 gives 10, 90000
        // gives 10, and 600 stays 600.
        long long seconds = (*interval < 10 || *interval > 86400) ? 10 : *interval;
        defaults->setInteger_forKey(seconds, "tally_report_interval");
        defaults->synchronize();
        setLogSendInterval(double(seconds));
    }
    // Only the exact string "Yes" updates the time and params; "YES" or true does not.
    if (config["config_update"].isString() && config["config_update"].string() == "Yes") {
        const pf::Value& time = config["last_config_time"];
        // A reply without last_config_time clears the stored one; an explicit null or any other
        // type leaves it as it is.
        if (time.isNull() && !config.dictionary().contains("last_config_time"))
            defaults->removeObjectForKey("last_config_time");
        else if (time.isString() || (time.isNumber() && !time.isBool()))
            defaults->setObject_forKey(time, "last_config_time");
        // The params replace the stored dictionary whole; a value that is not a dictionary keeps
        // the old one.
        if (config["online_params"].isDictionary())
            defaults->setObject_forKey(config["online_params"], "online_params");
    }
    // Flushes the last_config_time and online_params writes; the earlier blocks flushed their own.
    defaults->synchronize();
}

pf::Value Tally::getConfigParams()
{
    // Anything but a stored dictionary gives a null Value; the params are logged on every call.
    pf::Value params = pf::UserDefaults::standardUserDefaults()->objectForKey("online_params");
    if (!params.isDictionary())
        return pf::Value();
    log("(online_params) %@", params);
    return params;
}

std::optional<std::string> Tally::getConfigParams(const std::string& key)
{
    pf::Value params = getConfigParams();
    // A missing key gives nullopt, unlike a key that is present with an empty string.
    if (!params.isDictionary() || !params.dictionary().contains(key))
        return std::nullopt;
    const pf::Value& value = params[key];
    // A value that is not a string comes back as its description text.
    return value.isString() ? value.string() : value.description();
}

void Tally::checkUpdate()
{
    TallyInternal& state = internal();
    std::string title, cancel, other;
    {
        // The titles are copied under the lock and handed to the setter, which writes the same
        // values back and queues the check.
        std::lock_guard lock(state.mutex);
        title = state.updateTitle, cancel = state.updateCancel, other = state.updateOK;
    }
    checkUpdate_cancelButtonTitle_otherButtonTitles(title, cancel, other);
}

void Tally::checkUpdate_cancelButtonTitle_otherButtonTitles(const std::string& title, const std::string& cancelTitle, const std::string& otherTitle)
{
    TallyInternal& state = internal();
    {
        std::lock_guard lock(state.mutex);
        state.updateTitle = title, state.updateCancel = cancelTitle, state.updateOK = otherTitle;
    }
    // The titles are stored before the check is queued, so that appUpdateWithAlert, run later on
    // the main loop, reads them.
    state.creatQueue->addOperationWithBlock([] { checkAppUpdateResult(); });
}

void Tally::checkUpdateWithDelegate_selector(std::weak_ptr<TallyDelegate> delegate, pf::Selector<const pf::Value&> selector)
{
    // The operation takes the reply dictionary by its type; one that is not set cannot take it.
    if (!selector.isSet())
        pf::logMessage("[Tally checkUpdate:selector] selector must have one parameter of NSDictionary * !");
    {
        // The delegate and selector are stored even when the selector is unset, which clears any
        // earlier selector.
        TallyInternal& state = internal();
        std::lock_guard lock(state.mutex);
        state.delegate = std::move(delegate);
        state.appUpdateSelector = std::move(selector);
    }
    checkUpdate();
}

pf::Selector<const pf::Value&> Tally::appUpdateSeletor()
{
    TallyInternal& state = internal();
    std::lock_guard lock(state.mutex);
    return state.appUpdateSelector;
}

void Tally::setAppUpdateSeletor(pf::Selector<const pf::Value&> selector)
{
    TallyInternal& state = internal();
    std::lock_guard lock(state.mutex);
    state.appUpdateSelector = std::move(selector);
}

void Tally::checkAppUpdateResult()
{
    // The same order as the configuration: main host, then backup; an unparsable reply counts as
    // done.
    if (!checkAppUpdate(TallyRequest::url(TallyRequest::kUpdateHostKey, kUpdatePath)))
        checkAppUpdate(TallyRequest::url(TallyRequest::kUpdateBackupHostKey, kUpdatePath));
}

bool Tally::checkAppUpdate(const std::string& url)
{
    auto tally = sharedInstance();
    pf::Dictionary object {
        { "package", pf::Value(TLANUtil::appPackageNameString()) },
        { "current_version", pf::Value(TLANUtil::appVersionString()) },
        { "appkey", pf::Value(tally->appKey()) },
        { "sdk_type", pf::Value(TLANUtil::sdkTypeString()) },
        { "type", pf::Value("update") },
        { "time", pf::Value(TLANUtil::timeString()) },
        { "channel", pf::Value(tally->channelId()) },
    };
    TallyRequest::Reply reply = TallyRequest::post(url, bytesOf(formBody(object, "checkAppUpdate")), {}, false);
    if (!reply.text) {
        if (!reply.error.empty())
            log("(Error    checkAppUpdate) %@", reply.error);
        return false;
    }
    log("(Response checkAppUpdate) %@", *reply.text);
    auto parsed = TLANUtil::JSONValue(*reply.text);
    // A reply that is not a JSON object reaches no one, yet returns true, so the backup host is
    // not tried.
    if (!parsed || !parsed->isDictionary())
        return true;
    pf::Value info = *parsed;
    // The app's own version goes in under current_version, replacing any the server sent.
    info.mutableDictionary().set("current_version", pf::Value(TLANUtil::appVersionString()));
    std::shared_ptr<TallyDelegate> delegate;
    pf::Selector<const pf::Value&> selector;
    {
        TallyInternal& state = internal();
        std::lock_guard lock(state.mutex);
        // Both are copied out under the lock, so the delegate and selector are called with the
        // mutex released.
        delegate = state.delegate.lock();
        selector = state.appUpdateSelector;
    }
    // A delegate returning true has handled the reply; false falls through to the selector or the
    // alert.
    if (delegate && delegate->appUpdate(info))
        return true;
    // A set selector gets every reply, whether or not an update exists; without one, the alert
    // shows only when update is the exact string "YES".
    if (selector.isSet())
        pf::RunLoop::main().perform([selector, info] { selector(info); });
    else if (info["update"].isString() && info["update"].string() == "YES")
        pf::RunLoop::main().perform([info] { appUpdateWithAlert(info); });
    return true;
}

void Tally::appUpdateWithAlert(const pf::Value& info)
{
    TallyInternal& state = internal();
    std::string title, cancel, other;
    {
        std::lock_guard lock(state.mutex);
        // Only a web page may be opened from the alert: no file, no other app's scheme.
        state.updatePath.reset();
        // A path that is not a string, or not http(s), leaves updatePath empty, so the alert's
        // button opens nothing.
        if (info["path"].isString()) {
            auto url = pf::URL::URLWithString(info["path"].string());
            // The scheme is compared in lower case, so "HTTPS" is accepted too.
            if (url && (pf::lowercaseASCII(url->scheme()) == "http" || pf::lowercaseASCII(url->scheme()) == "https"))
                state.updatePath = info["path"].string();
        }
        title = state.updateTitle, cancel = state.updateCancel, other = state.updateOK;
    }
    auto text = [](const pf::Value& v) { return v.isString() ? v.string() : std::string(); };
    // The title is the stored title followed by the version; a version or update_log that is not a
    // string shows as empty. The shared instance is the alert's delegate, so the button press
    // reaches alertView_clickedButtonAtIndex.
    auto alert = pf::AlertView::initWithTitle_message_delegate_cancelButtonTitle_otherButtonTitles(
        title + text(info["version"]), text(info["update_log"]), sharedInstance(), cancel, { other });
    alert->setMessageAlignment(pf::TextAlignment::Left);
    alert->show();
}

std::optional<std::string> Tally::updatePath()
{
    TallyInternal& state = internal();
    std::lock_guard lock(state.mutex);
    return state.updatePath;
}

void Tally::alertView_clickedButtonAtIndex(pf::AlertView& /*alertView*/, int buttonIndex)
{
    // Only index 1, the single other button given after cancel, opens the page.
    if (buttonIndex != 1)
        return;
    // The path is read again under the lock, so a later alert's path replaces an earlier one.
    if (auto path = updatePath())
        if (auto url = pf::URL::URLWithString(*path))
            pf::Application::sharedApplication().openURL(*url);
}
