#pragma once

#include "offerwall/SharedLibrary/LMLWebViewInteractorInfo.h"

// The ad services' own facts on the ad browser's "info" interactor:
//   sdkv        "4.81", the kit's version
//   lmappid     the host app's id (LMDevConfiguration::appID, "" without one)
//   inappstore  "1" when the in-app store is switched on and the system's major version is 6 or
//               more, else "0"
// Each is one of all the infos and answers its own command; other commands get no answer.
class LMADWebViewInfoExtension : public LMLWebViewInteractionInfoExtensionProtocol {
public:
    static constexpr const char* kSDKVersion = "4.81";

    void addInfosToDict(pf::Dictionary& infos) override;
    std::optional<std::string> action(const std::string& command) override;
};
