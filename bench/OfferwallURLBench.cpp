// Building and enciphering the offer-wall kit's two busiest URLs: the banner ad request (23-byte
// header and 25 text items, banner family) and the wall init request (31 values, wall family).
// Each should take well under 100 µs. The device facts are read once beforehand, as in the app.
#include "offerwall/SharedLibrary/LMLDeviceInfo.h"
#include "offerwall/SharedLibrary/LMLGlobalTracking.h"
#include "offerwall/ads/LMBannerURLConstructor.h"
#include "offerwall/ads/LMDevConfiguration.h"
#include "offerwall/ads/LMWallURLConstructor.h"
#include "platform/foundation/Log.h"

#include <benchmark/benchmark.h>


namespace {

void setUp()
{
    static const bool once = [] {
        pf::setLogCapture([](const std::string&) { });
        LMDevConfiguration::sharedInstance().setAppID("b47e20d9c3a8165f");
        LMDevConfiguration::sharedInstance().setAppSecret("0e9c5a7b1d34f28e");
        LMLDeviceInfo::sharedInstance();
        LMLGlobalTracking::currentTracking();
        return true;
    }();
    (void)once;
}

void BM_BannerAdRequestURL(benchmark::State& state)
{
    setUp();
    LMBannerURLConstructor constructor;
    pf::Value parameters = pf::Value::makeDictionary({ { LMBannerURLConstructor::kRequestContentSizeIdentifierKey, 1 },
                                                       { LMBannerURLConstructor::kRequestCounterKey, 12 },
                                                       { LMBannerURLConstructor::kRequestTestingKey, false },
                                                       { LMBannerURLConstructor::kRequestKeywordsKey, pf::Value::makeArray({ "game", "word" }) } });
    for (auto _ : state)
        benchmark::DoNotOptimize(constructor.createBannerRequestURL(parameters));
}
BENCHMARK(BM_BannerAdRequestURL)->Unit(benchmark::kMicrosecond);

void BM_WallInitURL(benchmark::State& state)
{
    setUp();
    LMWallURLConstructor constructor;
    pf::Value parameters = pf::Value::makeDictionary({ { LMWallURLConstructor::kInitRequestCountKey, 3 },
                                                       { LMWallURLConstructor::kInitWallTypeKey, 0 },
                                                       { LMWallURLConstructor::kInitIsRewardedKey, true },
                                                       { LMWallURLConstructor::kInitIsOpenDataKey, false } });
    for (auto _ : state)
        benchmark::DoNotOptimize(constructor.createWallInitRequestURL(parameters));
}
BENCHMARK(BM_WallInitURL)->Unit(benchmark::kMicrosecond);

} // namespace

BENCHMARK_MAIN();
