#pragma once

#include "bannerads/BRXAdSize.h"

#include <cstring>
#include <string>
#include <vector>

// A value boxed with its type's encoding, as mediation adapters pass sizes around.
class BRXMBoxedValue {
public:
    static constexpr const char* kAdSizeEncoding = "{BRXAdSize={CGSize=ff}I}";
    static constexpr const char* kCGSizeEncoding = "{CGSize=ff}";
    static constexpr const char* kBoolEncoding = "c";

    template<typename T> static BRXMBoxedValue box(const T& value, std::string encoding)
    {
        BRXMBoxedValue boxed;
        boxed.encoding_ = std::move(encoding);
        boxed.bytes_.resize(sizeof(T));
        std::memcpy(boxed.bytes_.data(), &value, sizeof(T));
        return boxed;
    }
    static BRXMBoxedValue valueWithBRXAdSize(BRXAdSize size) { return box(size, kAdSizeEncoding); }
    static BRXMBoxedValue valueWithCGSize(BRXCGSize size) { return box(size, kCGSizeEncoding); }
    static BRXMBoxedValue valueWithBool(bool value) { return box(static_cast<signed char>(value ? 1 : 0), kBoolEncoding); }

    const std::string& objCType() const { return encoding_; }
    // False (out untouched) unless the value holds exactly that encoding and size.
    template<typename T> bool getValue(T* out, const char* encoding) const
    {
        if (encoding_ != encoding || bytes_.size() != sizeof(T))
            return false;
        std::memcpy(out, bytes_.data(), sizeof(T));
        return true;
    }
    bool boolValue() const
    {
        signed char c = 0;
        return getValue(&c, kBoolEncoding) && c != 0;
    }

private:
    std::string encoding_;
    std::vector<unsigned char> bytes_;
};

// The size functions for mediation adapters, over boxed sizes. A value that holds no BRXAdSize
// counts as the zero size with no flags.
class BRXMAdSizeUtilities {
public:
    static bool decodeNSValue_toBRXAdSize(const BRXMBoxedValue& value, BRXAdSize* size) { return value.getValue(size, BRXMBoxedValue::kAdSizeEncoding); }
    static BRXMBoxedValue BRXAdSize_equalToSize(const BRXMBoxedValue& a, const BRXMBoxedValue& b);
    static BRXMBoxedValue CGSizeFromBRXAdSize(const BRXMBoxedValue& value);
    static BRXMBoxedValue isBRXAdSizeValid(const BRXMBoxedValue& value);
    static std::string stringFromBRXAdSize(const BRXMBoxedValue& value);

private:
    static BRXAdSize decoded(const BRXMBoxedValue& value);
};
