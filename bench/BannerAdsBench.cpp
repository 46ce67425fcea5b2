/*
 * Times the banner kit's work around an ad request on the caller's thread: request parameters and
 * the script command, signing a click URL, appending query parameters and parsing HTTP dates.
 * libcurl's URL API and curl_getdate run on the same inputs beside the last two. Setup sits
 * outside each loop, so only the calls inside it are timed.
 */
#include "bannerads/BRXJavaScriptController.h"
#include "bannerads/BRXNetworkUtilities.h"
#include "bannerads/BRXRequest.h"
#include "bannerads/BRXSignal.h"
#include "bannerads/BRXStatistics.h"

#include <benchmark/benchmark.h>
#include <curl/curl.h>


namespace {

// What an ad request costs before it leaves: the request's parameters (device facts, statistics,
// signal record) and the script command made from them.
void BM_RequestParametersAndScriptCommand(benchmark::State& state)
{
    // The keyword and location are set once, so each parameters() call includes them.
    auto request = BRXRequest::request();
    request->addKeyword("tea");
    request->setLocationWithLatitude_longitude_accuracy(60.17f, 24.94f, 5);
    for (auto _ : state) {
        pf::Dictionary p = request->parameters();
        p.set("slotname", "unit-1");
        std::string command = BRXJavaScriptController::buildAdURLCommand(std::move(p));
        benchmark::DoNotOptimize(command);
    }
}
BENCHMARK(BM_RequestParametersAndScriptCommand);

// A tap on an ad-server link: counted, timed and signed with the click's record.
void BM_ClickURLWithRecord(benchmark::State& state)
{
    // Stores ads.test, the host of the URL tapped below, in the "as_domains" default before timing
    // starts.
    pf::UserDefaults::standardUserDefaults()->setObject_forKey(pf::Value("ads.test"), "as_domains");
    BRXSlotStatistics slot;
    pf::URL url = *pf::URL::URLWithString("http://www.ads.test/aclk/t1/t2/x?ai=AbCdEf0123&num=1&sig=xyz&adurl=http://shop.test/p?q=1");
    for (auto _ : state)
        benchmark::DoNotOptimize(slot.updateStatsAndReturnSpamClickURL(url));
}
BENCHMARK(BM_ClickURLWithRecord);

const char* kBase = "http://ads.test/ad?x=1&adurl=http://shop.test/";

void BM_AppendQueryParameters(benchmark::State& state)
{
    // The q value holds a space and an ampersand, so escaping is part of the measured work.
    pf::Dictionary parameters { { "slotname", "unit-1" }, { "u_w", "320" }, { "hl", "zh-hans" }, { "q", "a b&c" } };
    std::optional<pf::URL> base = pf::URL::URLWithString(kBase);
    for (auto _ : state)
        benchmark::DoNotOptimize(BRXNetworkUtilities::appendQueryParameters_toURL(parameters, base));
}
BENCHMARK(BM_AppendQueryParameters);

// The same four pairs through libcurl's URL API (which appends each pair at the end).
void BM_CurlURLAppendQuery(benchmark::State& state)
{
    const char* pairs[] = { "slotname=unit-1", "u_w=320", "hl=zh-hans", "q=a b&c" };
    for (auto _ : state) {
        // A new handle parsed from kBase on each iteration, so parsing and cleanup are timed along
        // with the appends. The returned string must be released with curl_free.
        CURLU* url = curl_url();
        curl_url_set(url, CURLUPART_URL, kBase, 0);
        for (const char* pair : pairs)
            curl_url_set(url, CURLUPART_QUERY, pair, CURLU_APPENDQUERY | CURLU_URLENCODE);
        char* out = nullptr;
        curl_url_get(url, CURLUPART_URL, &out, 0);
        benchmark::DoNotOptimize(out);
        curl_free(out);
        curl_url_cleanup(url);
    }
}
BENCHMARK(BM_CurlURLAppendQuery);

// The three date forms HTTP accepts (RFC 1123, RFC 850 and asctime), all for the same instant.
// Each iteration parses all three.
const char* kDates[] = { "Sun, 06 Nov 1994 08:49:37 GMT", "Sunday, 06-Nov-94 08:49:37 GMT", "Sun Nov  6 08:49:37 1994" };

void BM_HttpDates(benchmark::State& state)
{
    for (auto _ : state)
        for (const char* d : kDates)
            benchmark::DoNotOptimize(BRXNetworkUtilities::dateFromHttpDateString(d));
}
BENCHMARK(BM_HttpDates);

void BM_CurlGetdate(benchmark::State& state)
{
    for (auto _ : state)
        for (const char* d : kDates)
            benchmark::DoNotOptimize(curl_getdate(d, nullptr));
}
BENCHMARK(BM_CurlGetdate);

} // namespace

BENCHMARK_MAIN();
