#pragma once

#include "platform/foundation/URL.h"
#include "share/PLApiObject.h"

#include <map>
#include <optional>
#include <string>

// The share kit's face: hands messages to the Parlo messaging app and takes back its answers.
// There is no network: the two apps meet on the device through named pasteboards (AppCommunicate,
// PLRegistrar) and URL openings. A send writes the message under this app's identifier and opens
// the messaging app; an answer comes as a URL of this app's scheme ("<id>://..."), which the app
// passes to handleOpenURL_delegate. Every send, receive and registration holds the device lock
// "parlo" from its first read to its last write (docs/pasteboards.md).
//
// Process-wide; main thread only. A refused answer gives false and a log line with the reason.
class PLApi {
public:
    static constexpr const char* kApiVersion = "1.2";

    // Retains the identifier and writes this app's registration. False for none or an empty one
    // (nothing is kept) and when the registration cannot be written (the identifier stays).
    static bool registerApp(const std::optional<std::string>& appID);
    // Retains the identifier alone: answers are taken from now on, and registerApp writes the
    // registration later (the game does after its first frame). False for none or an empty one.
    static bool retainAppID(const std::optional<std::string>& appID);
    static std::optional<std::string> registeredAppID();
    static bool isPLAppInstalled();
    static bool isPLAppSupportApi();
    static std::string getPLAppSupportMaxApiVersion();
    static std::string getApiVersion() { return kApiVersion; }
    static std::string getPLAppInstallUrl();
    // Drops the conversation account and opens the messaging app; false without an identifier.
    static bool openPLApp();
    static bool returnPLApp() { return openPLApp(); }
    static std::map<std::string, std::string> parseURLParams(const std::optional<std::string>& query);
    // An authorization answer: true when it was a grant (delivered).
    static bool handleAuthOpenUrl_delegate(const pf::URL& url, PLApiDelegate* delegate);
    // True when the URL was taken by the kit. The delegate is called from within, not retained.
    static bool handleOpenURL_delegate(const pf::URL& url, PLApiDelegate* delegate);
    static bool sendReq(const BaseReq* request);
    static bool sendResp(const BaseResp* response);

    // The conversation account of the latest message received (tests and the game's log).
    static std::optional<std::string> conversationAccount();
    // Forgets the identifier and the account (tests).
    static void resetForTesting();

    // The platform's distant-future date (4001-01-01), an authorization without expiry.
    static pf::Date distantFuture() { return pf::Date::fromReferenceDate(63113904000.0); }

private:
    static bool send(class AppCommunicateData& message, bool encoded);
};
