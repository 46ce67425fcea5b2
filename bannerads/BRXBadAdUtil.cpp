/*
 * Sends bad-ad reports through one shared instance that is also its connections' delegate.
 * reportBadAd picks the destination with badAdURL, builds the body with jsonData and starts a new
 * connection in connection_; one still in progress moves to sending_ first, and ended() drops it
 * from there when it finishes or fails. The destructor stops the current connection and each
 * listed one.
 */
#include "bannerads/BRXBadAdUtil.h"

#include "bannerads/BRXMacros.h"
#include "bannerads/BRXSettings.h"
#include "platform/foundation/Strings.h"
#include "platform/foundation/UserDefaults.h"

std::shared_ptr<BRXBadAdUtil> BRXBadAdUtil::sharedInstance()
{
    // The shared_ptr itself is never freed, so the instance outlives static destruction; shared
    // ownership is needed because reportBadAd passes weak_from_this().
    static auto* instance = new std::shared_ptr<BRXBadAdUtil>(std::make_shared<BRXBadAdUtil>());
    return *instance;
}

BRXBadAdUtil::~BRXBadAdUtil()
{
    if (connection_)
        connection_->stop();
    for (const auto& earlier : sending_)
        earlier->stop();
}

// Matched by address; only connections in sending_ are dropped, connection_ stays.
void BRXBadAdUtil::ended(BRXURLConnection& connection)
{
    // The connection holds itself through its callback.
    std::erase_if(sending_, [&](const std::shared_ptr<BRXURLConnection>& c) { return c.get() == &connection; });
}

std::optional<pf::URL> BRXBadAdUtil::badAdURL()
{
    // A value that is not a string, is empty, does not parse, is not https or has no host falls
    // back to the settings host.
    pf::Value stored = pf::UserDefaults::standardUserDefaults()->stringForKey("bad_ad_report_path");
    if (stored.isString() && !stored.string().empty()) {
        std::optional<pf::URL> url = pf::URL::URLWithString(stored.string());
        if (url && pf::lowercaseASCII(url->scheme()) == "https" && !url->host().value_or("").empty())
            return url;
    }
    std::string host = BRXSettings::badAdReportHost();
    if (host.empty())
        return std::nullopt;
    return pf::URL::URLWithString("https://" + host + kDefaultReportPath);
}

pf::Data BRXBadAdUtil::jsonData(const std::optional<std::string>& debugText)
{
    pf::Dictionary body;
    // Without text the key is still present, with a null value.
    body.set("debugHeader", debugText ? pf::Value(*debugText) : pf::Value());
    // If jsonifying fails, the fixed body with a null debugHeader goes instead.
    return pf::dataFromString(BRXMacros::jsonifyDictionary(pf::Value(body)).value_or("{\"debugHeader\":null}"));
}

std::shared_ptr<BRXURLConnection> BRXBadAdUtil::urlConnection() { return std::make_shared<BRXURLConnection>(); }

void BRXBadAdUtil::reportBadAd(const std::optional<std::string>& debugText)
{
    std::optional<pf::URL> url = badAdURL();
    if (!url)
        return;
    // An earlier report still being sent goes on; it is let go when it ends.
    if (connection_ && connection_->isInProgress())
        sending_.push_back(connection_);
    connection_ = urlConnection();
    connection_->startWithURL_withData_andType_forDelegate(*url, jsonData(debugText), std::string("application/json"), weak_from_this());
}

std::optional<pf::Error> BRXBadAdUtil::shouldRedirectToURL(BRXURLConnection&, const pf::URL& url)
{
    // Every redirect is refused with a cancellation error naming the target.
    return pf::Error::make(pf::kURLErrorDomain, pf::URLErrorCode::Cancelled, "The bad-ad report is not sent on to " + url.absoluteString());
}
