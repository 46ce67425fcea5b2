/*
 * Looks up the app's version on sale and offers the update when the running build is older.
 * checkVersion sends the lookup on its own operation queue and parses the reply there with
 * storeVersionFromReply. The comparison with the bundle's CFBundleVersion happens on the main
 * queue, and only a newer store version reaches showAlertWithAppStoreVersion. The alert's taps
 * come back through one shared delegate object to the class operation
 * alertView_clickedButtonAtIndex, and lastAlert holds a weak reference so shownAlert can report
 * the alert without keeping it alive.
 */
#include "app/widgets/VersionCheck.h"

#include "net/json/NSString_JsonParsing.h"
#include "platform/foundation/Bundle.h"
#include "platform/foundation/DispatchQueue.h"
#include "platform/foundation/Log.h"
#include "platform/foundation/OperationQueue.h"
#include "platform/foundation/Strings.h"
#include "platform/net/URLConnection.h"
#include "platform/ui/AlertView.h"
#include "platform/ui/AlertViewDelegate.h"
#include "platform/ui/Application.h"
#include "platform/ui/FullScreenClaim.h"

namespace {

// The class itself is the alert's delegate: this object forwards to its class operation.
struct ClassDelegate : pf::AlertViewDelegate {
    void alertView_clickedButtonAtIndex(pf::AlertView& alertView, int buttonIndex) override
    {
        VersionCheck::alertView_clickedButtonAtIndex(alertView, buttonIndex);
    }
};

// Heap-allocated and never freed, so the one delegate all alerts share is still there during
// static destruction at exit.
std::shared_ptr<ClassDelegate>& classDelegate()
{
    static auto* delegate = new std::shared_ptr<ClassDelegate>(std::make_shared<ClassDelegate>());
    return *delegate;
}

std::weak_ptr<pf::AlertView>& lastAlert()
{
    static auto* alert = new std::weak_ptr<pf::AlertView>;
    return *alert;
}

// One setting feeds both the lookup URL and the store page URL.
std::string storeHost()
{
    return pf::Bundle::mainBundle()->stringSetting("storeHost");
}

} // namespace

bool VersionCheck::isOrderedBefore(const std::string& running, const std::string& store)
{
    return pf::numericCompare(running, store) < 0;
}

// Each missing or mistyped step yields an empty string, which checkVersion treats as no answer:
// for example {"results": []}, or a first result whose "version" is a number.
std::string VersionCheck::storeVersionFromReply(const std::string& body)
{
    if (body.empty())
        return {};
    auto reply = NSString_JsonParsing::JSONValue(body);
    if (!reply || !reply->isDictionary())
        return {};
    const pf::Value& results = (*reply)["results"];
    if (!results.isArray() || results.array().empty())
        return {};
    const pf::Value& version = results[0]["version"];
    return version.isString() ? version.string() : std::string();
}

void VersionCheck::checkVersion()
{
    auto url = pf::URL::URLWithString("http://" + storeHost() + "/lookup?id=" + std::to_string(kAppStoreIdentifier));
    // A host setting that makes no valid URL ends the check before any request is sent.
    if (!url)
        return;
    auto request = pf::URLRequest::requestWithURL(*url);
    request.setHTTPMethod("GET");
    auto queue = std::make_shared<pf::OperationQueue>();
    pf::URLConnection::sendAsynchronousRequest_queue_completionHandler(std::move(request), queue,
        [](std::optional<pf::URLResponse>, std::optional<pf::Data> data, std::optional<pf::Error> error) {
            // Any transport error, or an empty body, ends the check here, before the main queue is
            // involved.
            if (!data || data->empty() || error)
                return;
            std::string version = storeVersionFromReply(pf::stringFromData(*data));
            pf::DispatchQueue::main()->async([version] {
                if (version.empty())
                    return;
                std::string running = pf::Bundle::mainBundle()->objectForInfoDictionaryKey("CFBundleVersion").stringValue();
                if (isOrderedBefore(running, version))
                    showAlertWithAppStoreVersion(version);
            });
        });
}

void VersionCheck::showAlertWithAppStoreVersion(const std::string& version)
{
    pf::log("%@", version);
    auto alert = pf::AlertView::initWithTitle_message_delegate_cancelButtonTitle_otherButtonTitles("新版本提示",
        pf::format("亲，%@有新版本啦～～\r\n立即更新到%@版本～～", std::string("墨韵乐园"), version), classDelegate(), std::string("暂不"),
        { "更新" });
    // Not over a kit's ad, wall or sheet: once that has closed.
    pf::FullScreenClaim::performWhenScreenIsFree([alert] {
        // Recorded only when the alert is actually shown, so shownAlert stays empty while the
        // alert waits for the screen.
        lastAlert() = alert;
        alert->show();
    });
}

void VersionCheck::alertView_clickedButtonAtIndex(pf::AlertView&, int buttonIndex)
{
    if (buttonIndex != 1)
        return;
    if (auto url = pf::URL::URLWithString("https://" + storeHost() + "/app/id" + std::to_string(kAppStoreIdentifier)))
        pf::Application::sharedApplication().openURL(*url);
}

std::shared_ptr<pf::AlertView> VersionCheck::shownAlert()
{
    return lastAlert().lock();
}
