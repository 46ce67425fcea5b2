#include "app/widgets/VersionCheck.h"

#include "net/json/NSString_JsonParsing.h"
#include "platform/foundation/Bundle.h"
#include "platform/foundation/DispatchQueue.h"
#include "platform/foundation/Log.h"
#include "platform/foundation/OperationQueue.h"
#include "platform/net/URLConnection.h"
#include "platform/ui/AlertView.h"
#include "platform/ui/AlertViewDelegate.h"
#include "platform/ui/Application.h"

#include <cctype>

namespace {

// The class itself is the alert's delegate: this object forwards to its class operation.
struct ClassDelegate : pf::AlertViewDelegate {
    void alertView_clickedButtonAtIndex(pf::AlertView& alertView, int buttonIndex) override
    {
        VersionCheck::alertView_clickedButtonAtIndex(alertView, buttonIndex);
    }
};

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

std::string storeHost()
{
    return pf::Bundle::mainBundle()->stringSetting("storeHost");
}

} // namespace

bool VersionCheck::isOrderedBefore(const std::string& a, const std::string& b)
{
    size_t i = 0, j = 0;
    while (i < a.size() && j < b.size()) {
        if (std::isdigit((unsigned char)a[i]) && std::isdigit((unsigned char)b[j])) {
            size_t si = i, sj = j;
            while (si < a.size() && a[si] == '0')
                ++si;
            while (sj < b.size() && b[sj] == '0')
                ++sj;
            size_t ei = si, ej = sj;
            while (ei < a.size() && std::isdigit((unsigned char)a[ei]))
                ++ei;
            while (ej < b.size() && std::isdigit((unsigned char)b[ej]))
                ++ej;
            if (ei - si != ej - sj)
                return ei - si < ej - sj;
            int order = a.compare(si, ei - si, b, sj, ej - sj);
            if (order != 0)
                return order < 0;
            i = ei;
            j = ej;
            continue;
        }
        if (a[i] != b[j])
            return (unsigned char)a[i] < (unsigned char)b[j];
        ++i;
        ++j;
    }
    return a.size() - i < b.size() - j;
}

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
    if (!url)
        return;
    auto request = pf::URLRequest::requestWithURL(*url);
    request.setHTTPMethod("GET");
    auto queue = std::make_shared<pf::OperationQueue>();
    pf::URLConnection::sendAsynchronousRequest_queue_completionHandler(std::move(request), queue,
        [](std::optional<pf::URLResponse>, std::optional<pf::Data> data, std::optional<pf::Error> error) {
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
    lastAlert() = alert;
    alert->show();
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
