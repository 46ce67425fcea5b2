#pragma once

#include "platform/foundation/Value.h"

#include <string>
#include <string_view>
#include <vector>

// What a click on a banner ad does, decided from the ad's open type, browser type, store id,
// target and pictures alone (nothing is opened or shown here):
//   11  a landing page in the in-app browser, or (browser type 1) the target in the outside browser;
//   21  the in-app store sheet for the store id, else the target opened by the system;
//   31  the photo browser over the pictures;
//   41  a call to the number of a "tel:" target (asked first);
//   42  the message composer from "sms:<recipient>[&<escaped body>]";
//   43  the map at "loc:<longitude>&<latitude>[&<title>[&<subtitle>]]", a place on the earth
//       (longitude within ±180, latitude within ±90; anything else is logged and does nothing);
//   44  the mail composer from "mailto:<to>&<cc>&<bcc>&<subject>&<escaped body>&<HTML flag>",
//       the address lists split at ",".
// Anything else, and a target that does not fit its type, does nothing: the click ends quietly.
// Targets to load or open are http(s) addresses only; type 21 also takes store links.
struct LMADBannerClickPlan {
    enum class Action { None, LandingPage, OutsideBrowser, AppStore, Photos, Call, TextMessage, Map, Mail };

    Action action = Action::None;
    // The page to load or the link to open (LandingPage, OutsideBrowser, AppStore, Photos' target),
    // or the "tel:" URL to hand on (Call).
    std::string url;
    unsigned appStoreID = 0;
    std::vector<std::string> images;
    // Call: the number as the target writes it.
    std::string number;
    // TextMessage: the one recipient and the body; Mail: the lists, subject, body and its kind.
    std::vector<std::string> recipients, cc, bcc;
    std::string subject, body;
    bool bodyIsHTML = false;
    // Map.
    double latitude = 0, longitude = 0;
    std::string title, subtitle;

    static LMADBannerClickPlan planFor(int openType, int browserType, unsigned appStoreID, const std::string& targetURL,
                                       const pf::Value& imagesArray);
    // An http or https address with a host.
    static bool isWebAddress(std::string_view url);
    // The open types whose action is a device utility (call, text, map, mail).
    static bool isUtilityType(int openType) { return openType >= 41 && openType <= 44; }
};
