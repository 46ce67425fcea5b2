/*
 * Unboxes adapter-supplied boxed sizes into BRXAdSize, applies the kit's size functions to them,
 * and boxes each boolean or CGSize result back, so adapters get their answers in the same boxed
 * form.
 */
#include "bannerads/mediation/BRXMAdSizeUtilities.h"

BRXAdSize BRXMAdSizeUtilities::decoded(const BRXMBoxedValue& value)
{
    BRXAdSize size { {}, 0 };
    decodeNSValue_toBRXAdSize(value, &size);
    return size;
}

BRXMBoxedValue BRXMAdSizeUtilities::BRXAdSize_equalToSize(const BRXMBoxedValue& a, const BRXMBoxedValue& b)
{
    BRXAdSize first, second;
    // The && chain stops at the first value that fails to decode, so second is read only once it
    // is set, and any undecodable input gives false.
    bool equal = decodeNSValue_toBRXAdSize(a, &first) && decodeNSValue_toBRXAdSize(b, &second) && BRXAdSizeEqualToSize(first, second);
    return BRXMBoxedValue::valueWithBool(equal);
}

BRXMBoxedValue BRXMAdSizeUtilities::CGSizeFromBRXAdSize(const BRXMBoxedValue& value)
{
    return BRXMBoxedValue::valueWithCGSize(::CGSizeFromBRXAdSize(decoded(value)));
}

BRXMBoxedValue BRXMAdSizeUtilities::isBRXAdSizeValid(const BRXMBoxedValue& value)
{
    return BRXMBoxedValue::valueWithBool(IsBRXAdSizeValid(decoded(value)));
}

std::string BRXMAdSizeUtilities::stringFromBRXAdSize(const BRXMBoxedValue& value) { return NSStringFromBRXAdSize(decoded(value)); }
