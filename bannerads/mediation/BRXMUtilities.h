#pragma once

#include "platform/foundation/URL.h"
#include "platform/foundation/Value.h"

#include <optional>
#include <string>

class BRXMConfig;
class BRXMAdNetworkConfig;

// Mediation ping URLs: templates filled with the request's values, and the pings sent.
class BRXMUtilities {
public:
    static std::string replace_with_inString(std::string_view placeholder, std::string_view value, std::string_view text);
    // Fills every placeholder that has a value (escaped with encodeURL, so no value can change the
    // URL's structure); a placeholder without a value stays as it is. None when the result is no URL.
    static std::optional<pf::URL> mediationUrlFrom(const std::string& urlTemplate, const std::optional<std::string>& adLocationId,
        std::optional<bool> adNetworkRefresh, const std::optional<std::string>& allocationId, const std::optional<std::string>& adNetworkId,
        const std::optional<std::string>& qData, const std::string& sessionId, const std::string& sequenceNum,
        const std::optional<std::string>& exitCodes, const std::optional<std::string>& durations);

    // The default templates on the mediation ping server; none while it is not configured.
    static std::optional<std::string> defaultImpressionTemplate();
    static std::optional<std::string> defaultClickTemplate();
    static std::optional<std::string> defaultNoFillTemplate();

    // Sends one ping per template of the list (the default alone when the list is absent, none for
    // an empty list), each with the next sequence number of the shared statistics. The number of
    // pings sent.
    static int pingMediationUrls(const std::optional<pf::Value>& urls, const std::optional<std::string>& defaultUrl,
        const std::optional<std::string>& networkId, const std::optional<std::string>& allocationId, const std::optional<std::string>& qData,
        const std::string& appKey, std::optional<bool> refresh, const std::optional<std::string>& durations, const std::optional<std::string>& exitCodes);
};
