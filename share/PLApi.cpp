/*
 * Process-wide front of the share kit. It keeps the retained identifier and the latest
 * conversation account in one static state. A send encodes a request or response with
 * AppCommunicateData, writes it under the device lock and opens the messaging app. Authorization
 * answers are read from plain URL queries. Other answers are read from the pasteboard under the
 * same lock, decoded and handed to the delegate. The identifier from retainAppID or registerApp
 * must be set first, since sends and receipts refuse without it.
 */
#include "share/PLApi.h"

#include "platform/foundation/Log.h"
#include "platform/pasteboard/FileLock.h"
#include "platform/ui/Application.h"
#include "share/AppCommunicate.h"
#include "share/AppCommunicateData.h"
#include "share/PLRegistrar.h"
#include "share/ParloApiUtil.h"

namespace {

struct State {
    std::optional<std::string> appID;
    std::optional<std::string> account;
};

// A function-local static, so the state exists on first use and registration, sends and receipts
// all share the same one.
State& state()
{
    static State s;
    return s;
}

void refuse(const std::string& reason) { pf::log("Share answer refused: %@", reason); }

} // namespace

bool PLApi::registerApp(const std::optional<std::string>& appID)
{
    // The identifier is kept before the lock is tried, so a registration that cannot be written
    // still leaves answers receivable.
    if (!retainAppID(appID))
        return false;
    pf::FileLock lock = pf::FileLock::deviceLock(AppCommunicate::kLockName);
    return lock.isLocked() && PLRegistrar::registerApp(appID);
}

bool PLApi::retainAppID(const std::optional<std::string>& appID)
{
    if (!appID || appID->empty())
        return false;
    state().appID = appID;
    return true;
}

std::optional<std::string> PLApi::registeredAppID() { return state().appID; }

bool PLApi::isPLAppInstalled()
{
    auto url = ParloApiUtil::getParloUrl(state().appID);
    return url && pf::Application::sharedApplication().canOpenURL(*url);
}

bool PLApi::isPLAppSupportApi() { return ParloApiUtil::isPLAppSupportApi(); }

std::string PLApi::getPLAppSupportMaxApiVersion() { return ParloApiUtil::getSDKVersion(); }

std::string PLApi::getPLAppInstallUrl() { return "https://apps.example.com/cn/app/id690000001?mt=8"; }

bool PLApi::openPLApp()
{
    state().account.reset();
    auto url = ParloApiUtil::getParloUrl(state().appID);
    return url && pf::Application::sharedApplication().openURL(*url);
}

std::map<std::string, std::string> PLApi::parseURLParams(const std::optional<std::string>& query)
{
    std::map<std::string, std::string> params;
    if (!query)
        return params;
    size_t start = 0;
    // Using <= lets the piece after the last '&' be read; for an empty query one empty piece is
    // skipped, start becomes 1 and the loop ends.
    while (start <= query->size()) {
        size_t end = query->find('&', start);
        if (end == std::string::npos)
            end = query->size();
        std::string piece = query->substr(start, end - start);
        start = end + 1;
        size_t equals = piece.find('=');
        if (equals == std::string::npos)
            continue; // a piece without a value is skipped
        size_t second = piece.find('=', equals + 1);
        // The value stops at a second '=': for "a=1=2&b" the key a gets "1" and b is skipped. A
        // repeated key keeps its last value, and when percent decoding gives none the raw text is
        // kept.
        std::string raw = piece.substr(equals + 1, second == std::string::npos ? std::string::npos : second - equals - 1);
        params[piece.substr(0, equals)] = pf::removingPercentEscapes(raw).value_or(raw);
    }
    return params;
}

bool PLApi::handleAuthOpenUrl_delegate(const pf::URL& url, PLApiDelegate* delegate)
{
    const auto& appID = state().appID;
    if (!appID)
        return false; // no prefix can be formed
    std::string text = url.absoluteString();
    // Grant is tested first and deny only otherwise; any other URL returns before the delegate is
    // called.
    bool grant = text.starts_with(*appID + "://timeline/auth/allow");
    bool deny = !grant && text.starts_with(*appID + "://timeline/auth/deny");
    if (!grant && !deny)
        return false;
    auto params = parseURLParams(url.query());
    auto field = [&](const char* key) -> std::optional<std::string> {
        auto found = params.find(key);
        return found == params.end() ? std::nullopt : std::optional(found->second);
    };
    SendAuthResp response;
    response.state = field("state");
    if (grant) {
        response.errCode = 0;
        response.userName = field("username");
        response.token = field("access_token");
        std::int32_t expiresIn = AppCommunicateData::intOfString(field("expires_in").value_or(""));
        // A nonzero expires_in counts seconds from now, so 7200 gives now plus two hours; zero
        // gives an authorization without expiry.
        response.expireDate = expiresIn != 0 ? pf::Date::now().addingTimeInterval(expiresIn) : distantFuture();
    } else {
        response.errCode = -4;
        response.errStr = field("reason");
    }
    if (delegate)
        delegate->onResp(response);
    // A deny reaches the delegate yet gives false, so handleOpenURL_delegate goes on to test the
    // same URL as a message URL.
    return grant;
}

bool PLApi::handleOpenURL_delegate(const pf::URL& url, PLApiDelegate* delegate)
{
    if (!delegate)
        return false;
    if (handleAuthOpenUrl_delegate(url, delegate))
        return true;
    const auto& appID = state().appID;
    if (!ParloApiUtil::isAppOpenUrl_appID(url, appID))
        return false;
    std::shared_ptr<AppCommunicateData> message;
    std::string problem;
    {
        pf::FileLock lock = pf::FileLock::deviceLock(AppCommunicate::kLockName);
        if (!lock.isLocked()) {
            refuse("the device lock cannot be taken");
            return false;
        }
        message = AppCommunicate::appCommunicateDataForAppID(*appID, &problem);
    }
    if (!message) {
        refuse(problem.empty() ? "no message" : problem);
        return false;
    }
    // Stored before dispatch so that a sendResp made from within the delegate carries this
    // account.
    state().account = message->conversationAccount;
    switch (message->command()) {
    case AppCommunicateData::kMediaMessage:
    case AppCommunicateData::kGetMessage: {
        auto request = message->DataToReq();
        if (!request) {
            refuse("a request that does not decode (command " + std::to_string(message->command()) + ")");
            return false;
        }
        delegate->onReq(*request);
        return true;
    }
    case AppCommunicateData::kSendAnswerOld:
    case AppCommunicateData::kSendAnswer:
    case AppCommunicateData::kAuthAnswer: {
        auto response = message->DataToResp();
        if (!response) {
            refuse("an answer that does not decode");
            return false;
        }
        delegate->onResp(*response);
        return true;
    }
    default:
        return true; // taken and dropped
    }
}

bool PLApi::send(AppCommunicateData& message, bool encoded)
{
    if (!encoded)
        return false;
    const auto& appID = state().appID;
    if (!appID)
        return false;
    {
        // The lock is released before openPLApp, which clears the stored account only after the
        // message carrying it has been written.
        pf::FileLock lock = pf::FileLock::deviceLock(AppCommunicate::kLockName);
        if (!lock.isLocked() || !AppCommunicate::setAppCommunicateData_forAppID(message, *appID))
            return false;
    }
    return openPLApp();
}

bool PLApi::sendReq(const BaseReq* request)
{
    if (!request)
        return false;
    AppCommunicateData message;
    message.conversationAccount = state().account;
    bool encoded = message.ReqToData(request);
    return send(message, encoded);
}

bool PLApi::sendResp(const BaseResp* response)
{
    if (!response)
        return false;
    AppCommunicateData message;
    message.conversationAccount = state().account;
    message.returnFromApp = true;
    // Result and returnFromApp must be set before encoding, because initCommonField writes them
    // into the common fields.
    message.result = response->errCode;
    bool encoded = message.RespToData(response);
    return send(message, encoded);
}

std::optional<std::string> PLApi::conversationAccount() { return state().account; }

void PLApi::resetForTesting() { state() = State {}; }
