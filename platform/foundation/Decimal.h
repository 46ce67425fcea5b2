#pragma once

#include <compare>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace pf {

// An exact decimal number: sign * digits * 10^exponent, with as many digits as the text that made it.
// It holds what a double cannot: 19-digit and longer integers and decimal fractions, digit for digit.
class Decimal {
public:
    Decimal() = default; // zero
    explicit Decimal(std::int64_t value);
    explicit Decimal(std::uint64_t value);
    // (-1 when negative) * mantissa * 10^exponent.
    static Decimal fromParts(bool negative, std::uint64_t mantissa, std::int64_t exponent);
    // The shortest decimal that reads back as this double; nullopt for NaN and infinities.
    static std::optional<Decimal> fromDouble(double value);

    // Reads a number in JSON's grammar (-?digits(.digits)?([eE][+-]?digits)?). Leading zeros are
    // accepted here; a reader that forbids them checks before calling. nullopt when the text is not
    // a number.
    static std::optional<Decimal> parse(std::string_view text);

    bool isZero() const { return digits_.empty(); }
    bool isNegative() const { return negative_; }
    // True when the value has no fractional part.
    bool isIntegral() const;
    // The value when it fits, else nullopt.
    std::optional<std::int64_t> toInt64() const;
    std::optional<std::uint64_t> toUInt64() const;
    double toDouble() const;

    // Canonical text: integers in full ("12345678901234567890"), fractions with a point ("0.25",
    // "-1.5"), and scientific form ("1.5E+400", "2E-50") when plain digits would be very long.
    std::string toString() const;
    // The text toString gives for fromParts(negative, mantissa, exponent), written at `out`, which
    // has room for kPartsTextRoom bytes, without making the decimal; the end of what was written.
    static constexpr size_t kPartsTextRoom = 72;
    static char* writePartsText(char* out, bool negative, std::uint64_t mantissa, std::int64_t exponent);

    // The significant digits (no leading or trailing zeros; empty for zero) and the power of ten.
    const std::string& digits() const { return digits_; }
    std::int64_t exponent() const { return exponent_; }

    friend bool operator==(const Decimal& a, const Decimal& b) = default;
    friend std::strong_ordering operator<=>(const Decimal& a, const Decimal& b);

private:
    void normalize();
    // The canonical text of (-1 when negative) * digits * 10^exponent, digits being normalized; `out`
    // has room for digits.size() + kTextRoomBeyondDigits bytes.
    static constexpr size_t kTextRoomBeyondDigits = 48;
    static char* writeText(char* out, bool negative, std::string_view digits, std::int64_t exponent);

    bool negative_ = false;
    std::string digits_; // '1'..'9' first and last when not empty
    std::int64_t exponent_ = 0;
};

} // namespace pf
