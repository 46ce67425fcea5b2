#pragma once

#include <memory>
#include <string>

namespace pf {
class AlertView;
}

// Asks the store for the version of the app on sale and offers the update when it is newer than
// the running build ("CFBundleVersion"). Class operations only; nothing in the game calls it.
class VersionCheck {
public:
    static constexpr long kAppStoreIdentifier = 738190254;

    // GET "http://<storeHost>/lookup?id=738190254" on a new operation queue; the answer is looked
    // at on the main queue. Failures of any kind end the check silently.
    static void checkVersion();
    // The update alert: "新版本提示", "暂不" and "更新". It comes up once no part of the program
    // holds the screen (pf::FullScreenClaim): never over a kit's ad, wall or sheet.
    static void showAlertWithAppStoreVersion(const std::string& version);
    // "更新" (index 1) opens the app's store page; anything else does nothing.
    static void alertView_clickedButtonAtIndex(pf::AlertView& alertView, int buttonIndex);

    // The version answered by a lookup reply (the first result's "version"), if any.
    static std::string storeVersionFromReply(const std::string& body);
    // Version strings compared with their digit runs as numbers: "1.9" is before "1.10".
    static bool isOrderedBefore(const std::string& running, const std::string& store);
    // The update alert while it is shown (tests).
    static std::shared_ptr<pf::AlertView> shownAlert();
};
