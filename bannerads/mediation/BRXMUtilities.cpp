/*
 * Builds mediation ping URLs and sends them. mediationUrlFrom fills a template's @mx_…@
 * placeholders, and the default templates point at the configured ping host. pingMediationUrls
 * picks the templates, fills each with a fresh sequence number from the shared statistics and
 * hands the URL to the shared click tracker.
 */
#include "bannerads/mediation/BRXMUtilities.h"

#include "bannerads/BRXClickTracker.h"
#include "bannerads/BRXNetworkUtilities.h"
#include "bannerads/BRXRequest.h"
#include "bannerads/BRXSettings.h"
#include "bannerads/BRXStatistics.h"
#include "platform/foundation/Strings.h"

// Plain replacement of every occurrence with no escaping, so mediationUrlFrom encodes each value
// before passing it in.
std::string BRXMUtilities::replace_with_inString(std::string_view placeholder, std::string_view value, std::string_view text)
{
    return pf::replacingOccurrences(text, placeholder, value);
}

std::optional<pf::URL> BRXMUtilities::mediationUrlFrom(const std::string& urlTemplate, const std::optional<std::string>& adLocationId,
    std::optional<bool> adNetworkRefresh, const std::optional<std::string>& allocationId, const std::optional<std::string>& adNetworkId,
    const std::optional<std::string>& qData, const std::string& sessionId, const std::string& sequenceNum,
    const std::optional<std::string>& exitCodes, const std::optional<std::string>& durations)
{
    // qData (empty when absent) and the device id (always empty) are always engaged, so their
    // placeholders are always replaced; any other placeholder stays in the text when its value is
    // absent. Refresh true gives "1" and false gives "0", while an absent refresh leaves
    // @mx_adnetrefresh@ as it is.
    const std::pair<const char*, std::optional<std::string>> values[] = {
        { "@mx_adlocid@", adLocationId },
        { "@mx_qdata@", qData.value_or("") },
        { "@mx_sdkver@", BRXRequest::sdkVersion() },
        { "@mx_sessid@", sessionId },
        { "@mx_seqnum@", sequenceNum },
        { "@mx_devid@", std::string() },
        { "@mx_adnetrefresh@", adNetworkRefresh ? std::optional<std::string>(*adNetworkRefresh ? "1" : "0") : std::nullopt },
        { "@mx_adnetid@", adNetworkId },
        { "@mx_allocid@", allocationId },
        { "@mx_aec@", exitCodes },
        { "@mx_adt@", durations },
    };
    std::string text = urlTemplate;
    for (const auto& [placeholder, value] : values)
        if (value)
            text = replace_with_inString(placeholder, BRXNetworkUtilities::encodeURL(*value), text);
    return pf::URL::URLWithString(text);
}

namespace {
std::optional<std::string> onPingServer(const char* pathAndQuery)
{
    // An empty host setting makes every default template none, so pingMediationUrls sends nothing
    // when it is also given no list.
    std::string host = BRXSettings::mediationPingHost();
    if (host.empty())
        return std::nullopt;
    return "http://" + host + pathAndQuery;
}
}

std::optional<std::string> BRXMUtilities::defaultImpressionTemplate()
{
    return onPingServer("/imp?ad_loc=@mx_adlocid@&qdata=@mx_qdata@&ad_network_id=@mx_adnetid@&js=@mx_sdkver@&session_id=@mx_sessid@"
                        "&seq_num=@mx_seqnum@&nr=@mx_adnetrefresh@&adt=@mx_adt@&aec=@mx_aec@");
}

// Has no adt or aec field, so durations and exit codes passed with this template have nowhere to
// go.
std::optional<std::string> BRXMUtilities::defaultClickTemplate()
{
    return onPingServer("/clk?ad_loc=@mx_adlocid@&qdata=@mx_qdata@&ad_network_id=@mx_adnetid@&js=@mx_sdkver@&session_id=@mx_sessid@"
                        "&seq_num=@mx_seqnum@&nr=@mx_adnetrefresh@");
}

std::optional<std::string> BRXMUtilities::defaultNoFillTemplate()
{
    return onPingServer("/nofill?ad_loc=@mx_adlocid@&qdata=@mx_qdata@&js=@mx_sdkver@&session_id=@mx_sessid@&seq_num=@mx_seqnum@"
                        "&aec=@mx_aec@&adt=@mx_adt@");
}

int BRXMUtilities::pingMediationUrls(const std::optional<pf::Value>& urls, const std::optional<std::string>& defaultUrl,
    const std::optional<std::string>& networkId, const std::optional<std::string>& allocationId, const std::optional<std::string>& qData,
    const std::string& appKey, std::optional<bool> refresh, const std::optional<std::string>& durations, const std::optional<std::string>& exitCodes)
{
    std::vector<std::string> templates;
    // A list that is given but empty, or holds no strings, sends nothing even when a default
    // exists.
    if (!urls) {
        if (defaultUrl)
            templates.push_back(*defaultUrl);
    } else {
        for (const pf::Value& u : urls->array())
            if (u.isString())
                templates.push_back(u.string());
    }
    int sent = 0;
    BRXSharedStatistics& shared = BRXSharedStatistics::sharedInstance();
    for (const std::string& t : templates) {
        // The number is taken before the URL is built, so a template that yields no URL still uses
        // one up. The session id is the same for every ping.
        std::string sequence = shared.incrementAndReturnSequenceNumberAsString();
        // The app key fills the ad-location placeholder.
        std::optional<pf::URL> url = mediationUrlFrom(t, appKey, refresh, allocationId, networkId, qData, shared.sessionIdAsString(), sequence,
            exitCodes, durations);
        if (!url)
            continue;
        // Counted once it is handed to the tracker, whether or not the request later succeeds.
        BRXClickTrackerCollection::sharedInstance()->trackURL(*url);
        ++sent;
    }
    return sent;
}
