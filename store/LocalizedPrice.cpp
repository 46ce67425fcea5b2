#include "store/LocalizedPrice.h"

#include <unicode/fmtable.h>
#include <unicode/numfmt.h>
#include <unicode/unistr.h>

#include <memory>

namespace LocalizedPrice {

std::string localizedPrice(const pf::Product& product)
{
    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<icu::NumberFormat> formatter(
        icu::NumberFormat::createInstance(icu::Locale(product.priceLocale.c_str()), UNUM_CURRENCY, status));
    if (U_FAILURE(status))
        return product.price.toString();
    // The decimal goes to the formatter as its text, so that no digit is lost to a double.
    std::string digits = product.price.toString();
    icu::Formattable amount(icu::StringPiece(digits.data(), static_cast<int32_t>(digits.size())), status);
    icu::UnicodeString text;
    formatter->format(amount, text, status);
    if (U_FAILURE(status))
        return digits;
    std::string out;
    return text.toUTF8String(out);
}

} // namespace LocalizedPrice
