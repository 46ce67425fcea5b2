// Any reply of the online configuration: only well-typed fields may reach the user defaults.
#include "FuzzHome.h"
#include "analytics/Tally.h"
#include "platform/foundation/Paths.h"
#include "platform/foundation/UserDefaults.h"

#include <cstdint>
#include <cstdlib>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, size_t size)
{
    // The lambda runs only on the first input. It points the app home at the analytics fuzz folder
    // and pushes autosaving far into the future.
    static const bool once = [] {
        useFuzzAppHome("analytics");
        pf::UserDefaults::standardUserDefaults()->setAutosaveDelay(1e9); // memory only while fuzzing
        return true;
    }();
    (void)once;
    auto defaults = pf::UserDefaults::standardUserDefaults();
    // The four keys are cleared before each input, so any value read afterwards was written by
    // this reply and not left over from an earlier input.
    for (const char* key : { "report_policy", "tally_report_interval", "online_params", "last_config_time" })
        defaults->removeObjectForKey(key);
    Tally::applyOnlineConfigReply(std::string(reinterpret_cast<const char*>(data), size));
    pf::Value policy = defaults->objectForKey("report_policy");
    pf::Value interval = defaults->objectForKey("tally_report_interval");
    pf::Value params = defaults->objectForKey("online_params");
    if (!policy.isNull() && !policy.isInteger())
        std::abort();
    // When the interval is present, it must be an integer from 10 to 86400 seconds.
    if (!interval.isNull() && (!interval.isInteger() || interval.int64Value() < 10 || interval.int64Value() > 86400))
        std::abort();
    if (!params.isNull() && !params.isDictionary())
        std::abort();
    return 0;
}
