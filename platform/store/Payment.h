#pragma once

#include <string>

namespace pf {

// A request to buy a product: what goes on the payment queue. The store charges `quantity` of the
// product; `applicationUsername` is an opaque name of the player's account in the app (may be empty).
struct Payment {
    std::string productIdentifier;
    int quantity = 1;
    std::string applicationUsername;

    static Payment paymentWithProductIdentifier(std::string identifier) { return Payment { std::move(identifier), 1, {} }; }
};

} // namespace pf
