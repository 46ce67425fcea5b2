/*
 * Checks that LocalizedPrice::localizedPrice renders a product's decimal price in its locale
 * string. The rows cover digit grouping, a decimal comma, a currency set through the locale's
 * @currency keyword, and whole prices padded to two decimals in zh_CN but not in ja_JP.
 */
#include "store/LocalizedPrice.h"

#include <gtest/gtest.h>

namespace {

TEST(LocalizedPrice, FormatsTheExactPriceInTheProductsLocale)
{
    struct Case {
        const char* price;
        const char* locale;
        const char* text;
    };
    const Case cases[] = {
        { "0.99", "en_US", "$0.99" },
        { "1.99", "de_DE", "1,99\u00a0\u20ac" },
        { "120", "ja_JP", "\uffe5120" },
        { "6", "zh_CN", "\u00a56.00" },
        { "1234567.5", "en_US", "$1,234,567.50" },
        { "0.99", "en_US@currency=EUR", "\u20ac0.99" },
        { "12345678901234567.89", "en_US", "$12,345,678,901,234,567.89" }, // more digits than a double holds
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.locale);
        pf::Product product;
        // The price goes through Decimal::parse rather than a floating-point literal, so the last
        // row keeps all its digits; the dereference needs every table string to parse.
        product.price = *pf::Decimal::parse(c.price);
        product.priceLocale = c.locale;
        EXPECT_EQ(LocalizedPrice::localizedPrice(product), c.text);
    }
}

} // namespace
