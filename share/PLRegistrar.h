#pragma once

#include "platform/foundation/Value.h"
#include "platform/pasteboard/Pasteboard.h"

#include <optional>
#include <string>

// Registers this app with the messaging app: its record (icon, bundle identifier, name, app
// identifier) under its identifier on the "parlo_register" pasteboard, beside the other apps'
// records, which stay as they are. The caller holds the device lock "parlo".
class PLRegistrar {
public:
    static std::string getRegisterPasteboardName() { return "parlo_register"; }
    // The decoded dictionary of the pasteboard's "content"; nullopt when absent or not one.
    static std::optional<pf::Dictionary> getRegisterDictionary(const pf::Pasteboard& pasteboard);
    // Full path of the icon file to send, or nullopt.
    static std::optional<std::string> getIconString();
    static pf::Dictionary buildAppDictionary(const std::string& appID);
    static bool registerApp(const std::optional<std::string>& appID);
};
