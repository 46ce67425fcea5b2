// A launch reply's JSON handed to the configuration: whatever it holds, what is kept survives a
// restart unchanged.
#include "FuzzHome.h"
#include "offerwall/SharedLibrary/LMOnlineConfig.h"
#include "offerwall/SharedLibrary/Tool/LMLJSONToolkit.h"
#include "platform/foundation/Log.h"
#include "platform/foundation/Paths.h"
#include "platform/foundation/UserDefaults.h"

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <unistd.h>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, size_t size)
{
    // The static's initializer runs once per process, so the app home and the silenced log stay
    // set for every later input.
    static const bool once = [] {
        useFuzzAppHome("config");
        pf::setLogCapture([](const std::string&) { });
        return true;
    }();
    (void)once;
    const pf::Data bytes(data, data + size);
    pf::Error error;
    std::optional<pf::Value> reply = LMLJSONToolkit::objectWithJSONData_error(&bytes, &error);
    if (!reply)
        return 0;
    // A dictionary holding "cfg" hands over that entry; any other reply goes whole, e.g.
    // {"cfg":{"a":1}} gives {"a":1} while [1] stays [1].
    const pf::Value cfg = reply->isDictionary() && reply->dictionary().find("cfg") ? reply->dictionary().get("cfg") : *reply;
    LMOnlineConfig::sharedInstance()->setConfig(cfg);
    const pf::Dictionary kept = LMOnlineConfig::sharedInstance()->config();
    // Dropping the shared instance and the standard defaults makes the next sharedInstance() read
    // back what was saved rather than what is in memory.
    LMOnlineConfig::resetSharedInstance();
    pf::UserDefaults::resetStandardUserDefaults();
    // Only a dictionary config is compared after the restart; other values are only run for
    // crashes.
    if (cfg.isDictionary() && !(LMOnlineConfig::sharedInstance()->config() == kept))
        std::abort();
    // Reset again so the next input does not start from this one's instance.
    LMOnlineConfig::resetSharedInstance();
    return 0;
}
