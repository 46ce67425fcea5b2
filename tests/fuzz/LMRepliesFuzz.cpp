// Arbitrary bytes as the offer-wall kit's server replies and its detection list: the first byte
// picks the reader (each reply model, the offer app record, the launch reply's configuration, the
// "uristodt" archive); the rest is the input. Pings are recorded, never sent; no script is fetched.
#include "FuzzHome.h"
#include "offerwall/SharedLibrary/LMOnlineConfig.h"
#include "offerwall/ads/LMAdBannerData.h"
#include "offerwall/ads/LMAdWallData.h"
#include "offerwall/ads/LMReplyValues.h"
#include "offerwall/ads/LMStateManager.h"
#include "offerwall/ads/LumoWallAppModel.h"
#include "platform/foundation/FileManager.h"
#include "platform/foundation/Log.h"
#include "platform/foundation/Paths.h"
#include "platform/foundation/UserDefaults.h"

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <unistd.h>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, size_t size)
{
    static const bool once = [] {
        useFuzzAppHome("lmreply");
        pf::setLogCapture([](const std::string&) { });
        LMReplyValues::setPingRecorder([](const std::string&) { });
        return true;
    }();
    (void)once;
    if (size < 1)
        return 0;
    pf::Data input(data + 1, data + size);
    switch (data[0] % 8) {
    case 0:
        // Success (0) only from a reply that says 0: a code out of range or not whole is
        // LMReplyValues::kUnknownCode.
        if (auto model = LMAdBannerData::initWithData(input); model && model->code() == 0)
            if (std::optional<pf::Value> dictionary = LMReplyValues::dictionaryFromData(input); !dictionary || (*dictionary)["c"].doubleValue() != 0)
                std::abort();
        break;
    case 1:
        // Parsed without fetching the ad's script, which would reach out to the script's host.
        if (std::optional<pf::Value> dictionary = LMReplyValues::dictionaryFromData(input))
            if (auto model = LMReplyValues::modelFromDictionary<LMAdBannerRequestData>(*dictionary); model && model->markURL.empty())
                std::abort(); // an ad always has a mark
        break;
    case 2:
        LMAdWallRequestData::initWithData(input);
        break;
    case 3:
        if (auto model = LMAdWallAppData::initWithData(input); model && model->appsArray && model->appsArray->empty())
            std::abort();
        break;
    case 4:
        if (auto model = LMAdWallPointsData::initWithData(input))
            for (const OneAccountRecord& record : model->detail.value_or(std::vector<OneAccountRecord> {}))
                record.toOpenDictionary();
        break;
    case 5:
        if (std::optional<pf::Value> dictionary = LMReplyValues::dictionaryFromData(input))
            if (auto app = LumoWallAppModel::initWithDictionary(*dictionary); app && !(app->copy()->internal() == app->internal()))
                std::abort();
        break;
    case 6:
        if (std::optional<pf::Value> reply = LMReplyValues::dictionaryFromData(input)) {
            LMOnlineConfig::sharedInstance()->setConfig((*reply)["cfg"]);
            LMOnlineConfig::resetSharedInstance();
            pf::UserDefaults::resetStandardUserDefaults();
        }
        break;
    default:
        LMStateManager::resetSharedInstance();
        pf::FileManager::writeContents(LMStateManager::URIsFilePath(), input, false);
        for (const auto& record : LMStateManager::sharedInstance()->URIsToDetect())
            record->toDictionary();
        LMStateManager::resetSharedInstance();
        break;
    }
    return 0;
}
