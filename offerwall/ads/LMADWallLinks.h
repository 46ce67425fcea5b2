#pragma once

#include <string>
#include <string_view>

class LumoWallAppModel;

// What the wall's pages may have opened. Links the wall opens (its "openurl" and "freshopen"
// actions, an app's install link) are http(s) addresses or store links only; an app's own URL
// scheme ("uri") is opened only when an app on the device is registered for it (never a web or
// store link passed off as one).
class LMADWallLinks {
public:
    static bool isOpenableLink(std::string_view url);
    static bool isRegisteredAppURI(std::string_view uri);
    // Opens an openable link with the system; NO (and a log line naming what) otherwise.
    static bool openLink(const std::string& url, const char* what);
    // Takes the user to an app's install: its page in the store sheet (its link pinged once the
    // sheet has the app) when the sheet comes up, else its link opened (`what` names it in the
    // log), also when the store then cannot show the app; then the device is watched for the app's
    // URL scheme, which reports the install once the app is there.
    static void openInstall(const LumoWallAppModel& app, const char* what);
};
