// A mediation reply as the ad server sends it (JSON text), walked whole on the virtual clock: every
// network the reply names is asked through test adapters and custom events that fail or deliver at
// once, answer later, or never answer (the time-out moves on), until an ad arrives or the walk
// ends with error 9. The first byte chooses the ad type (bits 0 and 1) and how many times the
// reply's network list is walked in a row (bits 2 to 5: 1 to 16), so short inputs make long walks.
// Nothing leaves the process: the kit's connections are never made, so pings fail at once.
#include "FuzzHome.h"
#include "bannerads/BRXClickTracker.h"
#include "bannerads/BRXMacros.h"
#include "bannerads/BRXURLConnection.h"
#include "bannerads/mediation/BRXMAdManager.h"
#include "bannerads/mediation/BRXMAdapterCustomEvents.h"
#include "bannerads/mediation/BRXMAdapterRegistry.h"
#include "platform/foundation/Clock.h"
#include "platform/foundation/DelayedPerform.h"
#include "platform/foundation/Log.h"
#include "platform/foundation/RunLoop.h"
#include "platform/ui/View.h"

#include <cstdint>
#include <cstdlib>
#include <string_view>

namespace {

enum class Answer { FailNow, FailNowOther, DeliverNow, FailLater, DeliverLater, Silent };

class FuzzAdapter : public BRXMAdNetworkAdapter {
public:
    explicit FuzzAdapter(Answer answer) : answer_(answer) { }
    ~FuzzAdapter() override { pf::DelayedPerform::cancelPreviousPerformRequestsWithTarget(this); }
    void getBannerWithSize(BRXAdSize) override { ask(false); }
    void getInterstitial() override { ask(true); }

private:
    void ask(bool interstitial)
    {
        if (answer_ == Answer::Silent)
            return;
        if (answer_ == Answer::FailLater || answer_ == Answer::DeliverLater) {
            pf::DelayedPerform::performAfterDelay(this, "answer", 0.5, [this, interstitial] { answer(interstitial); });
            return;
        }
        answer(interstitial);
    }
    void answer(bool interstitial)
    {
        auto c = connector();
        if (!c)
            return;
        bool deliver = answer_ == Answer::DeliverNow || answer_ == Answer::DeliverLater;
        pf::Error error = answer_ == Answer::FailNowOther ? pf::Error::make("other", 5, "broken") : BRXRequestError::errorWithCode(1);
        if (interstitial && deliver)
            c->adapter_didReceiveInterstitial(*this, std::make_shared<int>(1));
        else if (interstitial)
            c->adapter_didFailInterstitial(*this, error);
        else if (deliver)
            c->adapter_didReceiveAdView(*this, std::make_shared<pf::View>());
        else
            c->adapter_didFailAd(*this, error);
    }
    Answer answer_;
};

// A custom event ("class_name" "FuzzEventFails" or "FuzzEventDelivers") that answers at once.
class FuzzEvent : public BRXCustomEventBanner, public BRXCustomEventInterstitial {
public:
    explicit FuzzEvent(bool delivers) : delivers_(delivers) { }
    void requestBannerAd_parameter_label_request(BRXAdSize, const std::optional<std::string>&, const std::optional<std::string>&,
        const std::shared_ptr<BRXCustomEventRequest>&) override
    {
        if (auto d = BRXCustomEventBanner::delegate(); d && delivers_)
            d->customEventBanner_didReceiveAd(*this, std::make_shared<pf::View>());
        else if (d)
            d->customEventBanner_didFailAd(*this, std::nullopt);
    }
    void requestInterstitialAdWithParameter_label_request(const std::optional<std::string>&, const std::optional<std::string>&,
        const std::shared_ptr<BRXCustomEventRequest>&) override
    {
        if (auto d = BRXCustomEventInterstitial::delegate(); d && delivers_)
            d->customEventInterstitial_didReceiveAd(*this, std::make_shared<int>(2));
        else if (d)
            d->customEventInterstitial_didFailAd(*this, std::nullopt);
    }

private:
    bool delivers_;
};

// Makes no connection: every ping the walk sends fails at once, inside the process.
class NoConnections : public BRXMConnectionFactory {
public:
    std::shared_ptr<pf::URLConnection> connectionWithRequest_delegate(const pf::URLRequest&, std::shared_ptr<pf::URLConnectionDelegate>) override
    {
        return nullptr;
    }
    std::shared_ptr<pf::URLConnection> newConnectionWithRequest_delegate_startImmediately(const pf::URLRequest&,
        std::shared_ptr<pf::URLConnectionDelegate>, bool) override
    {
        return nullptr;
    }
};

// The engine's side: how the walk ended.
struct WalkEnd : BRXMDelegate {
    void brxmDidReceiveAd(const std::shared_ptr<pf::View>&) override { ++ads; }
    void brxmDidReceiveInterstitial(const BRXMNetworkInterstitial&) override { ++ads; }
    void brxmDidFailToReceiveAdWithError(const pf::Error& error) override
    {
        if (error.code != 9)
            std::abort(); // a walk fails only for want of an ad
        ++failures;
    }
    int ads = 0, failures = 0;
};

void runOnce(double seconds)
{
    pf::Clock::advance(seconds);
    pf::RunLoop::current().runInMode(pf::kDefaultRunLoopMode, 0, false);
}

void setUp()
{
    useFuzzAppHome("fuzz-brxmediation");
    pf::setLogCapture([](const std::string&) { });
    pf::Clock::useVirtualTime();
    BRXMNSURLConnectionFactory::setSharedFactory(std::make_shared<NoConnections>());
    const std::pair<const char*, Answer> adapters[] = {
        { "FailNow", Answer::FailNow }, { "FailNowOther", Answer::FailNowOther }, { "DeliverNow", Answer::DeliverNow },
        { "FailLater", Answer::FailLater }, { "DeliverLater", Answer::DeliverLater }, { "Silent", Answer::Silent },
    };
    for (auto [name, answer] : adapters)
        BRXMAdapterRegistry::registerAdapter(name, [answer = answer] { return std::make_shared<FuzzAdapter>(answer); });
    BRXMAdapterRegistry::registerAdapter("OldInterface", [] { return std::make_shared<FuzzAdapter>(Answer::DeliverNow); }, false);
    BRXMAdapterRegistry::registerCustomEvent("FuzzEventFails", [] { return std::make_shared<FuzzEvent>(false); });
    BRXMAdapterRegistry::registerCustomEvent("FuzzEventDelivers", [] { return std::make_shared<FuzzEvent>(true); });
}

BRXAdType adTypeFor(std::uint8_t choice)
{
    switch (choice & 3) {
    case 0: return BRXAdType(kBRXAdSizeBanner);
    case 1: return BRXAdType::interstitialAdType();
    case 2: return BRXAdType(kBRXAdSizeMediumRectangle);
    default: return BRXAdType(kBRXAdSizeInvalid);
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, size_t size)
{
    static const bool once = (setUp(), true);
    (void)once;
    if (size < 1)
        return 0;
    std::optional<pf::Value> reply = BRXMacros::readJsonIntoDictionary(std::string_view(reinterpret_cast<const char*>(data + 1), size - 1));
    if (!reply)
        return 0;
    pf::Error error;
    std::optional<BRXMConfig> parsed = BRXMConfig::initWithAppKey_configDict_errorReturn("unit", *reply, &error);
    if (!parsed)
        return 0;
    // The reply's networks, walked `repeat` times in a row as one list.
    int repeat = 1 + ((data[0] >> 2) & 15);
    pf::Value longer = *reply;
    pf::Array networks;
    for (int i = 0; i < repeat; ++i)
        for (const pf::Value& entry : (*reply)["ad_networks"].array())
            networks.push_back(entry);
    longer.mutableDictionary().set("ad_networks", std::move(networks));
    std::optional<BRXMConfig> config = BRXMConfig::initWithAppKey_configDict_errorReturn("unit", longer, &error);
    if (!config)
        std::abort(); // the same entries, only more of them
    auto shared = std::make_shared<const BRXMConfig>(*config);

    auto end = std::make_shared<WalkEnd>();
    auto manager = std::make_shared<BRXMAdManager>();
    manager->setDelegate(end);
    manager->mediateForAdType_config(adTypeFor(data[0]), shared);
    // Answers come after half a second, time-outs after the reply's time-out: each pass lets both
    // come. A time-out too long to wait for ends the walk by cancelling it.
    double timeout = shared->adNetworkTimeout();
    size_t passes = shared->adNetworkConfigs().size() + 2;
    for (size_t pass = 0; manager->isRequesting() && pass < passes; ++pass) {
        runOnce(0.6);
        if (manager->isRequesting() && timeout < 86400)
            runOnce(timeout + 0.1);
        else if (manager->isRequesting())
            manager->cancel();
    }
    if (manager->isRequesting() || end->failures > 1 || (end->failures == 1 && end->ads > 0))
        std::abort(); // every walk ends, once
    manager->cancel();
    manager.reset();
    for (int i = 0; i < 3 && BRXClickTrackerCollection::sharedInstance()->count() > 0; ++i)
        runOnce(0.1);
    return 0;
}
