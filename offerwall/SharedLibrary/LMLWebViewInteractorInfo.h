#pragma once

#include "offerwall/SharedLibrary/LMLWebViewInteractor.h"
#include "platform/foundation/Value.h"

#include <memory>
#include <optional>
#include <string>

// What the kit's ad services add to the "info" interactor: facts of their own and commands the
// interactor does not know.
class LMLWebViewInteractionInfoExtensionProtocol {
public:
    virtual ~LMLWebViewInteractionInfoExtensionProtocol() = default;
    virtual void addInfosToDict(pf::Dictionary& infos) = 0;
    // The answer to a command, or nothing (no reply).
    virtual std::optional<std::string> action(const std::string& command) = 0;
};

// The bridge's "info" interactor: device and application facts, each replied to the callback.
//   protocol "1.3"; bundleid, appv, appname; mac; platform; ifa; isifaopen, isjailbroken (always
//   "0"), isretina ("1"/"0"); country; language; screen {"width":W,"height":H}; connection;
//   allinfos (every fact as one JSON object); infos (the facts whose query value is "1").
// Other commands go to the extension's action(), when one is set.
class LMLWebViewInteractorInfo : public LMLWebViewInteractor {
public:
    static constexpr const char* kProtocolVersion = "1.3";

    LMLWebViewInteractorInfo();

    const std::shared_ptr<LMLWebViewInteractionInfoExtensionProtocol>& extension() const { return extension_; }
    void setExtension(std::shared_ptr<LMLWebViewInteractionInfoExtensionProtocol> extension) { extension_ = std::move(extension); }

    bool respondsToActionDict() const override { return true; }
    void action_dict(const std::string& command, const LMLWebViewCommand& dict) override;

    // The full fact table: the extension's facts first, then the kit's over them; a fact that is
    // missing leaves its key out.
    pf::Dictionary _allInfos() const;

private:
    std::shared_ptr<LMLWebViewInteractionInfoExtensionProtocol> extension_;
};
