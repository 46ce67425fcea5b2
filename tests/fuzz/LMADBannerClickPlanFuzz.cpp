// What a click on an offer-wall banner ad does, from arbitrary ad fields: the first byte picks the
// open type (from the kit's types and a few others), the second the browser type, the next four the
// store id; the rest is the target, then the pictures, one a line. No crash, and the plan keeps its
// promises: only http(s) addresses are loaded or opened (type 21 also store links), a call's URL is
// its "tel:" target, a text has one recipient, pictures are never empty, a map shows a place on the
// earth. A store ad's target is checked against a parse of this file's own: an http(s) URL with a
// host, or a link of the store app's schemes, whatever the store host ("store.example.org:8443" in
// the run's settings).
#include "FuzzHome.h"
#include "offerwall/ads/LMADBannerClickPlan.h"
#include "platform/foundation/Paths.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

namespace {

std::string lowered(std::string text)
{
    std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return char(std::tolower(c)); });
    return text;
}

// Taken apart by hand: the scheme before the first ":", then for http(s) an authority after "//"
// (up to "/", "?" or "#", without the user before the last "@") that names a host.
bool isWebAddressOrStoreAppLink(const std::string& text)
{
    const size_t colon = text.find(':');
    if (colon == std::string::npos || colon == 0)
        return false;
    const std::string scheme = lowered(text.substr(0, colon));
    if (scheme == "itms-apps" || scheme == "itms")
        return true;
    if ((scheme != "http" && scheme != "https") || text.compare(colon + 1, 2, "//") != 0)
        return false;
    const size_t start = colon + 3;
    const size_t end = std::min(text.find_first_of("/?#", start), text.size());
    std::string authority = text.substr(start, end - start);
    if (size_t at = authority.rfind('@'); at != std::string::npos)
        authority = authority.substr(at + 1);
    const size_t portColon = authority.rfind(':');
    const std::string host = portColon == std::string::npos || authority.find(']', portColon) != std::string::npos ? authority : authority.substr(0, portColon);
    return !host.empty();
}

bool startsWithIgnoringCase(const std::string& text, const std::string& prefix)
{
    if (text.size() < prefix.size())
        return false;
    for (size_t i = 0; i < prefix.size(); ++i)
        if (std::tolower(static_cast<unsigned char>(text[i])) != prefix[i])
            return false;
    return true;
}

void check(bool condition)
{
    if (!condition)
        std::abort();
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    useFuzzAppHome("click-plan");
    std::filesystem::create_directories(pf::appHomeDirectory());
    std::ofstream(pf::appHomeDirectory() + "/settings.plist")
        << "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\"><dict><key>storeHost</key><string>store.example.org:8443</string></dict></plist>\n";
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, size_t size)
{
    static const int kTypes[] = { 11, 21, 31, 32, 41, 42, 43, 44, 0, 12, 99 };
    if (size < 6)
        return 0;
    const int openType = kTypes[data[0] % std::size(kTypes)];
    const int browserType = data[1] % 3;
    const unsigned appStoreID = unsigned(data[2]) | unsigned(data[3]) << 8 | unsigned(data[4]) << 16 | unsigned(data[5]) << 24;
    const std::string rest(reinterpret_cast<const char*>(data + 6), size - 6);
    const size_t newline = rest.find('\n');
    const std::string target = rest.substr(0, newline);
    pf::Array images;
    if (newline != std::string::npos) {
        size_t start = newline + 1;
        while (start <= rest.size()) {
            size_t end = rest.find('\n', start);
            images.emplace_back(rest.substr(start, end == std::string::npos ? std::string::npos : end - start));
            if (end == std::string::npos)
                break;
            start = end + 1;
        }
    }

    using Action = LMADBannerClickPlan::Action;
    const auto plan = LMADBannerClickPlan::planFor(openType, browserType, appStoreID, target, pf::Value(images));
    switch (plan.action) {
    case Action::None:
        break;
    case Action::LandingPage:
    case Action::OutsideBrowser:
        check(openType == 11 && (plan.action == Action::OutsideBrowser) == (browserType == 1));
        check(plan.url == target && LMADBannerClickPlan::isWebAddress(plan.url));
        break;
    case Action::AppStore:
        check(openType == 21 && plan.appStoreID == appStoreID && plan.url == target);
        check(isWebAddressOrStoreAppLink(plan.url));
        break;
    case Action::Photos:
        check(openType == 31 && !plan.images.empty());
        check(std::none_of(plan.images.begin(), plan.images.end(), [](const std::string& url) { return url.empty(); }));
        check(plan.url.empty() || LMADBannerClickPlan::isWebAddress(plan.url));
        break;
    case Action::Call:
        check(openType == 41 && plan.url == target && startsWithIgnoringCase(target, "tel:") && plan.number == target.substr(4));
        break;
    case Action::TextMessage:
        check(openType == 42 && startsWithIgnoringCase(target, "sms:") && plan.recipients.size() == 1);
        break;
    case Action::Map:
        check(openType == 43 && startsWithIgnoringCase(target, "loc:"));
        check(std::fabs(plan.longitude) <= 180 && std::fabs(plan.latitude) <= 90); // a place on the earth, no NaN
        break;
    case Action::Mail:
        check(openType == 44 && startsWithIgnoringCase(target, "mailto:"));
        for (const auto* list : { &plan.recipients, &plan.cc, &plan.bcc })
            check(list->size() <= target.size());
        break;
    }
    // The other types never act.
    if (openType == 32 || openType == 0 || openType == 12 || openType == 99)
        check(plan.action == Action::None);
    return 0;
}
