#pragma once

#include "platform/foundation/URL.h"
#include "platform/foundation/Value.h"

#include <optional>
#include <string>

// A web action of the kit's script or an ad page: "bxmsg://<any>/<name>?<parameters>", or one of
// the "banrix" actions by host ("launch" -> "open" with "a" = "browser" and "u" = the "url" value,
// "closecanvas" -> "close", "log" -> "log" with the whole query).
class BRXNotification {
public:
    static bool isBXMSGNotificationURL(const pf::URL& url);
    static bool isBanrixNotificationURL(const pf::URL& url);
    static bool isNotificationURL(const pf::URL& url);
    // None for any other scheme or "banrix" host.
    static std::optional<BRXNotification> notificationFromURL(const pf::URL& url);

    const std::string& name() const { return name_; }
    // Absent for "close".
    const std::optional<pf::Dictionary>& parameters() const { return parameters_; }
    std::string description() const;

private:
    std::string name_;
    std::optional<pf::Dictionary> parameters_;
};
