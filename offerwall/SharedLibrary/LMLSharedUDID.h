#pragma once

#include "platform/foundation/Error.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/foundation/Value.h"
#include "platform/pasteboard/Pasteboard.h"

#include <memory>
#include <string>

// The offer-wall kit's user of the device identifier every app of the device shares (the scheme
// is pf::SharedDeviceIdentifier's): the same record, slots and lock as the game's, so both arrive at
// one value; its own process-wide cache. A fresh value is the MD5 of a new UUID's text and eight
// random hexadecimal digits. Any thread.
class LMLSharedUDID {
public:
    static std::string value();
    static std::string valueWithError(pf::Error* error);
    static void setOptOut(bool optOut);
    static void _setDict_forPasteboard(const pf::Dictionary& dict, pf::Pasteboard& pasteboard);
    static pf::Dictionary _getDictFromPasteboard(const pf::Pasteboard& pasteboard);
    static std::string _generateFreshSharedUDID();
    // Tests stand in for another app's defaults; null goes back to the app's own.
    static void useUserDefaults(std::shared_ptr<pf::UserDefaults> defaults);
};
