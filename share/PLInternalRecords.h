#pragma once

#include "platform/foundation/Data.h"
#include "platform/foundation/Value.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

// The exchange seen from the messaging app's side: another app's registration as the messaging app
// keeps it, a media message as the messaging app reads and writes it, and an authorization request.
// Only the codec makes them (AppCommunicateData::mediaInternalMessage and authRequest).

class AppRegisterInfo {
public:
    static constexpr const char* kClassName = "AppRegisterInfo";

    std::uint32_t appInfoVer = 0;
    bool needUpdateInfo = false;
    bool needUpdateIcon = false;
    std::optional<std::string> appName, appName4ZhTw, appName4EnUs, appID, appIdentifier;
    bool needUpdateWatermark = false;
    bool appAddedByUser = false;
    std::optional<std::string> appDescription, appDescription4ZhTw, appDescription4EnUs, appInstallUrl, appIconUrl,
        appWatermarkUrl;
    std::uint32_t lastUpdateInfoTime = 0;
    std::uint32_t lastUpdateWatermarkTime = 0;
    std::uint32_t lastUpdateIconTime = 0;

    // The keyed fields of its archive (a value tree of pf::ArchivedObject form, class name kClassName).
    pf::Value encodeWithCoder() const;
    // Reads the same keys back; a field of the wrong kind or missing reads as its default.
    static std::shared_ptr<AppRegisterInfo> initWithCoder(const pf::Value& archived);
    // "{ name:<appName> appid:<appID>}", "(null)" for a missing one.
    std::string description() const;
};

class PLMediaInternalMessage {
public:
    static std::shared_ptr<PLMediaInternalMessage> message() { return std::make_shared<PLMediaInternalMessage>(); }
    std::optional<std::string> title, description;
    std::optional<pf::Data> thumbData;
    std::uint32_t objectType = 0;
    std::optional<std::string> extInfo;
    std::optional<pf::Data> fileData;
    std::optional<std::string> mediaUrl, mediaLowBandUrl, mediaDataUrl, mediaLowBandDataUrl;
    std::optional<std::string> fileExt;
};

class PLAuthInternal {
public:
    std::optional<std::string> scope, state;
};
