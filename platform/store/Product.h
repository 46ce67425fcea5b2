#pragma once

#include "platform/foundation/Decimal.h"

#include <string>

namespace pf {

// A product of the store as the store describes it: what the purchase classes show and sell.
// The price is exact; the price locale is an ICU locale identifier ("en_US", "ja_JP",
// "de_DE@currency=EUR") that fixes the currency and how the price is written.
struct Product {
    std::string productIdentifier;
    std::string localizedTitle;
    std::string localizedDescription;
    Decimal price;
    std::string priceLocale;
};

} // namespace pf
