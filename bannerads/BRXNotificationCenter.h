#pragma once

#include "platform/foundation/NotificationCenter.h"
#include "platform/foundation/URL.h"
#include "platform/foundation/Value.h"

#include <optional>
#include <string>

namespace pf {
class WebView;
}

// The kit's own notification centre: web actions of the script and of ad pages become
// notifications here (name and parameters of the action, the sender as object).
class BRXNotificationCenter : public pf::NotificationCenter {
public:
    static BRXNotificationCenter& defaultCenter();
    // Nothing for a URL that is no web action.
    void postNotificationFromURL_object(const pf::URL& url, const void* object);
    void postNotificationFromURL_object_withDelay(const pf::URL& url, const void* object, double delay);
    // The script a page runs to receive a message: BRXS_ReceiveMessage("name", {json}); the name
    // is written as a JSON string, so no name can break out of the call. None when the user info
    // cannot be written as JSON (too deeply nested, not a dictionary).
    static std::optional<std::string> receiveMessageCommand(const std::string& name, const std::optional<pf::Value>& userInfo);
    // Sends the page in the web view that message (the command above, run without waiting); a
    // message that cannot be written is not sent, and a log line says so.
    static void postJSNotification_userInfo_webView(const std::string& name, const std::optional<pf::Value>& userInfo, pf::WebView& webView);
};

// What the kit's script reports as its constants ("loadSdkConstants"): the MRAID script locations
// (each one sent, an empty one included, goes to its setter; one not sent stays) and switch, and
// "bad_ad_report_path" and "as_domains" kept in the user defaults when not empty.
void BRXApplySdkConstants(const pf::Dictionary& constants);
