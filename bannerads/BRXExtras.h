#pragma once

#include "platform/foundation/Value.h"

#include <memory>
#include <optional>
#include <string>

// Extra settings a request carries for one ad network, one object per kind (its class name).
class BRXAdNetworkExtras {
public:
    virtual ~BRXAdNetworkExtras() = default;
    virtual std::string className() const = 0;
};

// The kit's own extras: parameters passed to the ad server.
class BRXBanrixExtras : public BRXAdNetworkExtras {
public:
    std::string className() const override { return "BRXBanrixExtras"; }
    const std::optional<pf::Dictionary>& additionalParameters() const { return additionalParameters_; }
    void setAdditionalParameters(std::optional<pf::Dictionary> parameters) { additionalParameters_ = std::move(parameters); }

private:
    std::optional<pf::Dictionary> additionalParameters_;
};

// The PUB variant's extras: the publisher's own identifier of the user.
class PUBExtras : public BRXBanrixExtras {
public:
    std::string className() const override { return "PUBExtras"; }
    const std::optional<std::string>& publisherProvidedID() const { return publisherProvidedID_; }
    void setPublisherProvidedID(std::optional<std::string> id) { publisherProvidedID_ = std::move(id); }

private:
    std::optional<std::string> publisherProvidedID_;
};
