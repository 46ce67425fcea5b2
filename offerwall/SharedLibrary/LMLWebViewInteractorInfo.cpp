/*
 * Builds the "info" interactor's table at construction. Each fact command reads its value when it
 * is called and replies through _actionRequestInfo_result, while "allinfos" and "infos" serialize
 * the table that _allInfos assembles. Commands outside the table reach action_dict, which forwards
 * them to the extension. The extension is read at call time, so one set after construction still
 * counts.
 */
#include "offerwall/SharedLibrary/LMLWebViewInteractorInfo.h"

#include "offerwall/SharedLibrary/LMLAppInfo.h"
#include "offerwall/SharedLibrary/LMLDeviceInfo.h"
#include "offerwall/SharedLibrary/LMLWebViewCommandURL.h"
#include "offerwall/SharedLibrary/Tool/LMLJSONToolkit.h"

namespace {

std::string flag(bool on) { return on ? "1" : "0"; }

pf::Dictionary screenSize()
{
    auto device = LMLDeviceInfo::sharedInstance();
    pf::Dictionary screen;
    // Width and height go in as integers, so the JSON holds numbers, whether nested in allinfos or
    // alone for "screen".
    screen.set("width", pf::Value(static_cast<long long>(device->screenWidth())));
    screen.set("height", pf::Value(static_cast<long long>(device->screenHeight())));
    return screen;
}

} // namespace

LMLWebViewInteractorInfo::LMLWebViewInteractorInfo()
{
    using Fact = std::function<std::optional<std::string>()>;
    auto add = [this](const char* command, Fact fact) {
        // The fact runs inside the action, once per command. A fact that yields nothing, as mac
        // may, replies callback("").
        addAction(LMLWebViewCommandURL::selectorForCommand(command), [fact](const LMLWebViewCommand& dict) { _actionRequestInfo_result(dict, fact()); });
    };
    add("protocol", [] { return std::string(kProtocolVersion); });
    add("bundleid", [] { return LMLAppInfo::identifier(); });
    add("appv", [] { return LMLAppInfo::version(); });
    add("appname", [] { return LMLAppInfo::name(); });
    add("mac", [] { return LMLDeviceInfo::sharedInstance()->MAC_ADDR(); });
    add("platform", [] { return LMLDeviceInfo::platform(); });
    add("ifa", [] { return LMLDeviceInfo::sharedInstance()->IFA(); });
    add("isifaopen", [] { return flag(LMLDeviceInfo::sharedInstance()->isIfaOpen()); });
    add("isjailbroken", [] { return flag(false); });
    add("isretina", [] { return flag(LMLDeviceInfo::isRetina()); });
    add("country", [] { return LMLDeviceInfo::sharedInstance()->countryCode(); });
    add("language", [] { return LMLDeviceInfo::sharedInstance()->language(); });
    add("screen", [] { return LMLJSONToolkit::serializeDictionary(screenSize()); });
    add("connection", [] { return LMLDeviceInfo::sharedInstance()->accessPointName(); });
    add("allinfos", [this] { return LMLJSONToolkit::serializeDictionary(_allInfos()); });
    // Written out rather than made with add, because the reply depends on the query. For
    // "country=1&mac=0&callback=cb" only country is chosen; keys that name no fact are skipped.
    addAction("actionInfos:", [this](const LMLWebViewCommand& dict) {
        pf::Dictionary all = _allInfos();
        pf::Dictionary chosen;
        for (const auto& [key, value] : dict.query)
            if (value == "1")
                if (const pf::Value* fact = all.find(key))
                    chosen.set(key, *fact);
        _actionRequestInfo_result(dict, LMLJSONToolkit::serializeDictionary(chosen));
    });
}

void LMLWebViewInteractorInfo::action_dict(const std::string& command, const LMLWebViewCommand& dict)
{
    if (!extension_)
        return;
    // An extension that gives no answer means no reply at all.
    if (auto answer = extension_->action(command))
        _actionRequestInfo_result(dict, *answer);
}

pf::Dictionary LMLWebViewInteractorInfo::_allInfos() const
{
    pf::Dictionary infos;
    // The extension goes first so that the kit's set calls below replace any fact with the same
    // key.
    if (extension_)
        extension_->addInfosToDict(infos);
    auto device = LMLDeviceInfo::sharedInstance();
    infos.set("protocol", pf::Value(kProtocolVersion));
    infos.set("bundleid", pf::Value(LMLAppInfo::identifier()));
    infos.set("appv", pf::Value(LMLAppInfo::version()));
    infos.set("appname", pf::Value(LMLAppInfo::name()));
    // Only mac is left out when missing; the other keys are set every time.
    if (device->MAC_ADDR())
        infos.set("mac", pf::Value(*device->MAC_ADDR()));
    infos.set("platform", pf::Value(LMLDeviceInfo::platform()));
    infos.set("isjailbroken", pf::Value(0));
    // Here the flags are numbers, 1 or 0, while the single commands reply with the strings "1" and
    // "0".
    infos.set("isretina", pf::Value(LMLDeviceInfo::isRetina() ? 1 : 0));
    infos.set("country", pf::Value(device->countryCode()));
    infos.set("language", pf::Value(device->language()));
    infos.set("screen", pf::Value(screenSize()));
    infos.set("connection", pf::Value(device->accessPointName()));
    infos.set("ifa", pf::Value(device->IFA()));
    infos.set("isifaopen", pf::Value(device->isIfaOpen() ? 1 : 0));
    return infos;
}
