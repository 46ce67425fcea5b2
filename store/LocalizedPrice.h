#pragma once

#include "platform/store/Product.h"

#include <string>

// A product's price as the player reads it.
namespace LocalizedPrice {

// The price in the currency style of the product's price locale ("$0.99", "1,99 €", "￥120").
std::string localizedPrice(const pf::Product& product);

} // namespace LocalizedPrice
