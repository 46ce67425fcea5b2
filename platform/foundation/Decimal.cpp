/*
 * Keeps a decimal as a sign, its significant digits and a power of ten, and converts it to and
 * from integers, doubles and text. Every constructor and parse end in normalize, which drops
 * leading zeros, moves trailing ones into the exponent and clamps it to ±2^40, so equal values
 * have equal fields and the defaulted == holds. writeText picks plain or scientific form from
 * where the point falls; writePartsText reaches the same text from a 64-bit mantissa.
 */
#include "platform/foundation/Decimal.h"

#include "platform/foundation/Strings.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <limits>

namespace pf {

namespace {
// Exponents beyond this are held at it: such numbers are far outside anything a double or a
// 64-bit integer can hold, and clamping keeps arithmetic on the exponent safe.
constexpr std::int64_t kExponentLimit = std::int64_t(1) << 40;
} // namespace

Decimal::Decimal(std::int64_t value)
{
    negative_ = value < 0;
    // Negating in unsigned arithmetic gives the magnitude even for the lowest int64, whose signed
    // negation would overflow.
    std::uint64_t magnitude = negative_ ? (~std::uint64_t(value) + 1) : std::uint64_t(value);
    digits_ = std::to_string(magnitude);
    normalize();
}

Decimal::Decimal(std::uint64_t value)
{
    digits_ = std::to_string(value);
    normalize();
}

Decimal Decimal::fromParts(bool negative, std::uint64_t mantissa, std::int64_t exponent)
{
    Decimal d;
    d.negative_ = negative;
    d.digits_ = std::to_string(mantissa);
    // Clamped first, so the trailing-zero count normalize adds stays in range.
    d.exponent_ = std::clamp(exponent, -kExponentLimit, kExponentLimit);
    d.normalize();
    return d;
}

std::optional<Decimal> Decimal::fromDouble(double value)
{
    if (!std::isfinite(value))
        return std::nullopt;
    char buffer[64];
    // Without a format, to_chars writes the shortest text that reads back as the same double, such
    // as "0.1" or "1e+100"; parse takes both forms.
    auto result = std::to_chars(buffer, buffer + sizeof buffer, value);
    return parse(std::string_view(buffer, result.ptr - buffer));
}

std::optional<Decimal> Decimal::parse(std::string_view text)
{
    Decimal d;
    size_t i = 0;
    if (i < text.size() && text[i] == '-') {
        d.negative_ = true;
        ++i;
    }
    size_t intStart = i;
    while (i < text.size() && text[i] >= '0' && text[i] <= '9')
        ++i;
    // At least one integer digit is needed: ".5", "-" and "" give nullopt.
    if (i == intStart)
        return std::nullopt;
    d.digits_.assign(text.substr(intStart, i - intStart));
    std::int64_t exponent = 0;
    if (i < text.size() && text[i] == '.') {
        ++i;
        size_t fracStart = i;
        while (i < text.size() && text[i] >= '0' && text[i] <= '9')
            ++i;
        // A point must be followed by a digit: "1." gives nullopt.
        if (i == fracStart)
            return std::nullopt;
        d.digits_.append(text.substr(fracStart, i - fracStart));
        // Fraction digits join the integer digits and lower the exponent: "1.25" becomes digits
        // "125", exponent -2.
        exponent -= std::int64_t(i - fracStart);
    }
    if (i < text.size() && (text[i] == 'e' || text[i] == 'E')) {
        ++i;
        bool negativeExponent = false;
        if (i < text.size() && (text[i] == '+' || text[i] == '-')) {
            negativeExponent = text[i] == '-';
            ++i;
        }
        size_t expStart = i;
        std::int64_t e = 0;
        while (i < text.size() && text[i] >= '0' && text[i] <= '9') {
            // Past the limit, exponent digits are still consumed but not added, so e cannot
            // overflow; normalize clamps the sum.
            if (e < kExponentLimit)
                e = e * 10 + (text[i] - '0');
            ++i;
        }
        if (i == expStart)
            return std::nullopt;
        exponent += negativeExponent ? -e : e;
    }
    // Anything left over, such as a space, rejects the whole text.
    if (i != text.size())
        return std::nullopt;
    d.exponent_ = exponent;
    d.normalize();
    return d;
}

void Decimal::normalize()
{
    size_t first = digits_.find_first_not_of('0');
    if (first == std::string::npos) {
        digits_.clear();
        exponent_ = 0;
        negative_ = false;
        return;
    }
    digits_.erase(0, first);
    size_t last = digits_.find_last_not_of('0');
    // size - 1 - last counts trailing zeros, which move into the exponent: "01200" with exponent 0
    // becomes "12" with exponent 2.
    exponent_ += std::int64_t(digits_.size() - 1 - last);
    digits_.resize(last + 1);
    if (exponent_ > kExponentLimit)
        exponent_ = kExponentLimit;
    if (exponent_ < -kExponentLimit)
        exponent_ = -kExponentLimit;
}

bool Decimal::isIntegral() const { return exponent_ >= 0; }

std::optional<std::uint64_t> Decimal::toUInt64() const
{
    if (negative_ || !isIntegral())
        return std::nullopt;
    if (digits_.empty())
        return 0;
    // Digits plus exponent is the count of integer digits; above 20 it passes the largest uint64.
    if (std::int64_t(digits_.size()) + exponent_ > 20)
        return std::nullopt;
    std::uint64_t value = 0;
    for (char c : digits_) {
        if (value > (std::numeric_limits<std::uint64_t>::max() - (c - '0')) / 10)
            return std::nullopt;
        value = value * 10 + std::uint64_t(c - '0');
    }
    for (std::int64_t e = 0; e < exponent_; ++e) {
        if (value > std::numeric_limits<std::uint64_t>::max() / 10)
            return std::nullopt;
        value *= 10;
    }
    return value;
}

std::optional<std::int64_t> Decimal::toInt64() const
{
    Decimal magnitude = *this;
    magnitude.negative_ = false;
    auto m = magnitude.toUInt64();
    if (!m)
        return std::nullopt;
    constexpr std::uint64_t maxPositive = std::uint64_t(std::numeric_limits<std::int64_t>::max());
    if (!negative_)
        return *m <= maxPositive ? std::optional<std::int64_t>(std::int64_t(*m)) : std::nullopt;
    // A negative value may reach 2^63, one more than the largest positive int64.
    if (*m > maxPositive + 1)
        return std::nullopt;
    // Unsigned negation, then conversion, gives the negative value without signed overflow, -2^63
    // included.
    return std::int64_t(~*m + 1);
}

double Decimal::toDouble() const
{
    if (digits_.empty())
        return 0.0;
    // Scientific text keeps the conversion exact (correctly rounded) for any length.
    std::string text = negative_ ? "-" : "";
    text += digits_;
    text += 'e';
    text += std::to_string(exponent_);
    return readDouble(text);
}

char* Decimal::writeText(char* out, bool negative, std::string_view digits, std::int64_t exponent)
{
    if (digits.empty()) {
        *out = '0';
        return out + 1;
    }
    auto put = [&out](std::string_view text) {
        std::memcpy(out, text.data(), text.size());
        out += text.size();
    };
    auto zeros = [&out](std::int64_t count) {
        std::memset(out, '0', size_t(count));
        out += count;
    };
    if (negative)
        *out++ = '-';
    std::int64_t n = std::int64_t(digits.size());
    std::int64_t pointPosition = n + exponent; // digits before the decimal point
    constexpr std::int64_t kPlainLimit = 40;
    // Integers of at most 40 digits are written in full: "15" with exponent 2 gives "1500".
    if (exponent >= 0 && pointPosition <= kPlainLimit) {
        put(digits);
        zeros(exponent);
    } else if (exponent < 0 && pointPosition > 0) {
        put(digits.substr(0, size_t(pointPosition)));
        *out++ = '.';
        put(digits.substr(size_t(pointPosition)));
    } else if (exponent < 0 && pointPosition > -kPlainLimit) {
        put("0.");
        zeros(-pointPosition);
        put(digits);
    } else {
        *out++ = digits[0];
        if (n > 1) {
            *out++ = '.';
            put(digits.substr(1));
        }
        std::int64_t e = pointPosition - 1;
        put(e < 0 ? "E-" : "E+");
        out = std::to_chars(out, out + 24, e < 0 ? -e : e).ptr;
    }
    return out;
}

std::string Decimal::toString() const
{
    std::string out(digits_.size() + kTextRoomBeyondDigits, '\0');
    out.resize(size_t(writeText(out.data(), negative_, digits_, exponent_) - out.data()));
    return out;
}

char* Decimal::writePartsText(char* out, bool negative, std::uint64_t mantissa, std::int64_t exponent)
{
    if (mantissa == 0)
        return writeText(out, false, {}, 0);
    exponent = std::clamp(exponent, -kExponentLimit, kExponentLimit);
    // Trailing zeros move into the exponent as normalize would move them, so the text matches
    // toString of fromParts.
    while (mantissa % 10 == 0) {
        mantissa /= 10;
        ++exponent;
    }
    char digits[24];
    char* end = std::to_chars(digits, digits + sizeof digits, mantissa).ptr;
    // Clamped again, as the loop may have raised the exponent past the limit.
    exponent = std::clamp(exponent, -kExponentLimit, kExponentLimit);
    return writeText(out, negative, std::string_view(digits, size_t(end - digits)), exponent);
}

std::strong_ordering operator<=>(const Decimal& a, const Decimal& b)
{
    // normalize never leaves zero negative, so differing signs settle the order alone.
    if (a.negative_ != b.negative_)
        return a.negative_ ? std::strong_ordering::less : std::strong_ordering::greater;
    auto magnitude = [](const Decimal& x, const Decimal& y) {
        // Zero has no digits and sorts below any nonzero magnitude; two zeros are equal.
        if (x.digits_.empty() || y.digits_.empty())
            return x.digits_.size() <=> y.digits_.size();
        // With a nonzero leading digit, digits plus exponent places the decimal point, so a larger
        // one means a larger magnitude.
        std::int64_t xMagnitude = std::int64_t(x.digits_.size()) + x.exponent_;
        std::int64_t yMagnitude = std::int64_t(y.digits_.size()) + y.exponent_;
        if (xMagnitude != yMagnitude)
            return xMagnitude <=> yMagnitude;
        size_t n = std::max(x.digits_.size(), y.digits_.size());
        for (size_t i = 0; i < n; ++i) {
            // The shorter digit string is padded with zeros, since at equal point positions its
            // missing digits are zero.
            char cx = i < x.digits_.size() ? x.digits_[i] : '0';
            char cy = i < y.digits_.size() ? y.digits_[i] : '0';
            if (cx != cy)
                return cx <=> cy;
        }
        return std::strong_ordering::equal;
    };
    auto m = magnitude(a, b);
    // For negatives a larger magnitude is a smaller number, so the result is reversed.
    return a.negative_ ? 0 <=> m : m;
}

} // namespace pf
