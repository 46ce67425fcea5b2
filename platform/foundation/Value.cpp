/*
 * Implements Value, a tagged union that keeps null, booleans, integers, doubles, dates, short
 * decimals and strings inline, and keeps data, arrays, dictionaries and long decimals in counted
 * boxes. Copies share a box, and a change copies the box first when other holders still reach it;
 * boxes that belong to an arena are counted by the arena instead. Dictionary keeps its entries in
 * insertion order and builds a hash index once it reaches kIndexThreshold entries. The numeric
 * readers convert between every number kind, and equality compares numbers by value across those
 * kinds.
 */
#include "platform/foundation/Value.h"

#include "platform/foundation/Strings.h"
#include "platform/foundation/ValueArena.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstring>
#include <iterator>
#include <limits>

namespace pf {

namespace {
// Wrong-kind accessors and missing lookups return references to these, so the reference a caller
// gets is always valid and never dangling.
const std::string kEmptyString;
const Data kEmptyData;
const Array kEmptyArray;
const Dictionary kEmptyDictionary;
const Value kNull;

// A key's first eight bytes and its length, folded: keys whose signatures differ differ.
std::uint64_t keySignature(std::string_view key)
{
    // Equal keys always give equal signatures, so the signature is only a filter: a match is still
    // confirmed by comparing the whole key.
    std::uint64_t head = 0;
    if (key.size() >= sizeof head) {
        std::memcpy(&head, key.data(), sizeof head);
    } else {
        // Short keys are packed a byte at a time, byte i into bits 8i, so "ab" gives 0x6261 before
        // the length is folded in.
        for (size_t i = 0; i < key.size(); ++i)
            head |= std::uint64_t(static_cast<unsigned char>(key[i])) << (8 * i);
    }
    return head ^ (std::uint64_t(key.size()) * 0x9E3779B97F4A7C15ull);
}

// Whether the `count` keys from `first` on (fewer than Dictionary's index threshold) all differ.
template <typename Iterator> bool keysDiffer(Iterator first, size_t count)
{
    // Sixteen slots are enough because count stays below kIndexThreshold, which the static_assert
    // in take() keeps at 16 or less.
    std::uint64_t signatures[16];
    for (size_t i = 0; i < count; ++i) {
        signatures[i] = keySignature(first[std::ptrdiff_t(i)].first);
        // Each key is checked against all the keys before it, a quadratic pass that is cheap for
        // the few keys allowed here.
        for (size_t j = 0; j < i; ++j) {
            if (signatures[j] == signatures[i] && first[std::ptrdiff_t(j)].first == first[std::ptrdiff_t(i)].first)
                return false;
        }
    }
    return true;
}

bool isIntegral(Value::Type t) { return t == Value::Type::Bool || t == Value::Type::Int || t == Value::Type::UInt; }

// Integers of any kind widened to a sign and magnitude, for exact comparison.
struct Wide {
    bool negative;
    unsigned long long magnitude;
};

Wide wideOf(const Value& v)
{
    switch (v.type()) {
    case Value::Type::Bool: return { false, v.boolValue() ? 1ull : 0ull };
    case Value::Type::Int: {
        long long i = v.int64Value();
        // Negation in unsigned arithmetic also covers INT64_MIN: ~0x8000000000000000 + 1 is
        // 0x8000000000000000, a magnitude of 2^63 that a signed negation could not hold.
        return { i < 0, i < 0 ? ~static_cast<unsigned long long>(i) + 1 : static_cast<unsigned long long>(i) };
    }
    // The remaining integral kind is UInt, read unchanged.
    default: return { false, v.uint64Value() };
    }
}

std::string formatDouble(double d)
{
    if (std::isnan(d))
        return "nan";
    if (std::isinf(d))
        return d < 0 ? "-inf" : "inf";
    // Whole values below 1e15 print without a fractional part, so 3.0 gives "3" and -0.0 gives
    // "0". Other values use the shortest to_chars form, so 2.5 gives "2.5".
    if (d == std::floor(d) && std::fabs(d) < 1e15) {
        char buffer[32];
        auto r = std::to_chars(buffer, buffer + sizeof buffer, static_cast<long long>(d));
        return std::string(buffer, r.ptr);
    }
    char buffer[64];
    auto r = std::to_chars(buffer, buffer + sizeof buffer, d);
    return std::string(buffer, r.ptr);
}

bool needsQuotes(const std::string& s)
{
    if (s.empty())
        return true;
    for (unsigned char c : s) {
        // Plain keys are ASCII letters, digits, "_" and "."; bytes of 0x80 and above also pass, so
        // "é" stays bare while "a b" and "" are quoted.
        if (!(isASCIIAlphanumeric(char(c)) || c == '_' || c == '.' || c >= 0x80))
            return true;
    }
    return false;
}

void appendQuoted(std::string& out, const std::string& s)
{
    out += '"';
    // Only the quote, the backslash and the newline are escaped. Other control characters are
    // copied as they are.
    for (char c : s) {
        if (c == '"' || c == '\\')
            out += '\\';
        if (c == '\n') {
            out += "\\n";
            continue;
        }
        out += c;
    }
    out += '"';
}
} // namespace

Value::Value(Decimal d) : type_(Type::Decimal)
{
    const std::string& digits = d.digits();
    // Up to 19 digits always fit the 64-bit mantissa, since 9999999999999999999 is below 2^64. The
    // exponent must also fit 16 bits. For example, 12.5 with digits "125" and exponent -1 is
    // stored inline as mantissa 125. Anything larger is boxed.
    if (digits.size() <= 19 && d.exponent() >= INT16_MIN && d.exponent() <= INT16_MAX) {
        std::uint64_t mantissa = 0;
        for (char c : digits)
            mantissa = mantissa * 10 + std::uint64_t(c - '0');
        scalar_.u = mantissa;
        decimalNegative_ = d.isNegative();
        decimalExponent_ = std::int16_t(d.exponent());
    } else {
        box_ = box(std::move(d));
        boxedDecimal_ = true;
    }
}

Decimal Value::decimalOf() const
{
    // This is the inverse of the constructor: the boxed Decimal is returned as it is, or one is
    // rebuilt from the inline sign, mantissa and exponent.
    if (boxedDecimal_)
        return boxed<Decimal>();
    return Decimal::fromParts(decimalNegative_, scalar_.u, decimalExponent_);
}
// A null pointer gives the empty string.
Value::Value(const char* s) : type_(Type::String) { new (&string_) std::string(s ? s : ""); }
Value::Value(std::string_view s) : type_(Type::String) { new (&string_) std::string(s); }
Value::Value(Data d) : type_(Type::Data) { box_ = box(std::move(d)); }
Value::Value(Array a) : type_(Type::Array) { box_ = box(std::move(a)); }
Value::Value(Dictionary d) : type_(Type::Dictionary) { box_ = box(std::move(d)); }

Value::Value(const Value& other)
    : type_(other.type_), decimalNegative_(other.decimalNegative_), boxedDecimal_(other.boxedDecimal_), decimalExponent_(other.decimalExponent_)
{
    // A string is copied deeply. A box is shared and its holder count is raised, so the copy costs
    // no allocation.
    if (type_ == Type::String) {
        new (&string_) std::string(other.string_);
    } else if (other.isBoxed()) {
        box_ = other.box_;
        retainBox();
    } else {
        scalar_ = other.scalar_;
    }
}

void Value::takeString(Value& other) noexcept
{
    // The string is moved into this value's storage, and the moved-from string in other then has
    // its lifetime ended.
    new (&string_) std::string(std::move(other.string_));
    other.string_.~basic_string();
}

Value& Value::operator=(const Value& other)
{
    if (this != &other) {
        // Copied first: other may live inside this value's own tree.
        Value copy(other);
        // The old contents are released only after the copy exists, and take then moves the copy
        // in.
        destroy();
        take(copy);
    }
    return *this;
}

void Value::destroy() noexcept
{
    if (type_ == Type::String)
        string_.~basic_string();
    else if (isBoxed())
        releaseBox();
    // Reset to Null, so that a later destroy or assignment finds no live member to release again.
    type_ = Type::Null;
    boxedDecimal_ = false;
    scalar_.u = 0;
}

void Value::retainBox() noexcept
{
    // Boxes in an arena are counted as a whole by the arena. A relaxed increment is enough here
    // because the caller already holds a reference.
    if (box_->arena)
        box_->arena->retain();
    else
        box_->holders.fetch_add(1, std::memory_order_relaxed);
}

void Value::releaseBox() noexcept
{
    if (box_->arena) {
        box_->arena->release(1);
        return;
    }
    // The last holder frees the box without an atomic write: no one else can reach it any more.
    if (box_->holders.load(std::memory_order_acquire) != 1 && box_->holders.fetch_sub(1, std::memory_order_acq_rel) != 1)
        return;
    // The box is deleted through its concrete type, chosen by type_. For this reason destroy()
    // calls releaseBox() before it resets type_ to Null.
    switch (type_) {
    case Type::Data: delete static_cast<BoxOf<Data>*>(box_); break;
    case Type::Array: delete static_cast<BoxOf<Array>*>(box_); break;
    case Type::Dictionary: delete static_cast<BoxOf<Dictionary>*>(box_); break;
    case Type::Decimal: delete static_cast<BoxOf<Decimal>*>(box_); break;
    default: break;
    }
}

template <typename T> T& Value::unshared()
{
    // This is copy-on-write. A box that is shared, or owned by an arena, is cloned first, and the
    // old reference is released only after the clone holds the contents.
    if (box_->arena || box_->holders.load(std::memory_order_acquire) > 1) {
        Box* copy = box(boxed<T>());
        releaseBox();
        box_ = copy;
    }
    return boxedForChange<T>();
}

Value Value::decimalFromParts(bool negative, std::uint64_t mantissa, std::int64_t exponent)
{
    // As Decimal::normalize: no trailing zeros in the digits, and zero is 0 without a sign.
    if (mantissa == 0) {
        negative = false;
        exponent = 0;
    }
    // Normalization strips trailing zeros: mantissa 1500 with exponent -2 becomes mantissa 15 with
    // exponent 0, so equal decimals store the same parts.
    while (mantissa != 0 && mantissa % 10 == 0) {
        mantissa /= 10;
        ++exponent;
    }
    // Stripping zeros can push the exponent past 16 bits. Such a value goes through
    // Decimal::fromParts and the boxed constructor instead.
    if (exponent < INT16_MIN || exponent > INT16_MAX)
        return Value(Decimal::fromParts(negative, mantissa, exponent));
    Value value;
    value.type_ = Type::Decimal;
    value.scalar_.u = mantissa;
    value.decimalNegative_ = negative;
    value.decimalExponent_ = std::int16_t(exponent);
    return value;
}

std::optional<Value> Value::decimalWithText(std::string_view text)
{
    size_t i = 0;
    // The fast path accepts only an optional "-", at least one integer digit, and an optional "."
    // followed by digits.
    bool negative = i < text.size() && text[i] == '-';
    if (negative)
        ++i;
    std::uint64_t mantissa = 0;
    size_t digits = 0, integerDigits = 0, fractionDigits = 0;
    // The mantissa keeps accumulating past 19 digits, where unsigned arithmetic wraps. That result
    // is discarded, because the digits <= 19 test then sends the text to Decimal::parse.
    for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i, ++digits, ++integerDigits)
        mantissa = mantissa * 10 + std::uint64_t(text[i] - '0');
    if (i < text.size() && text[i] == '.') {
        for (++i; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i, ++digits, ++fractionDigits)
            mantissa = mantissa * 10 + std::uint64_t(text[i] - '0');
        if (fractionDigits == 0)
            digits = SIZE_MAX; // "1." is left to Decimal::parse
    }
    // For example, "-12.50" gives mantissa 1250 with two fraction digits, and
    // decimalFromParts(true, 1250, -2) stores 125 with exponent -1. Text such as ".5", "1e3", "+1"
    // or 20 digits is left to Decimal::parse.
    if (i == text.size() && integerDigits > 0 && digits <= 19)
        return decimalFromParts(negative, mantissa, -static_cast<std::int64_t>(fractionDigits));
    std::optional<Decimal> parsed = Decimal::parse(text);
    if (!parsed)
        return std::nullopt;
    return Value(std::move(*parsed));
}

Value Value::makeArray(std::initializer_list<Value> items) { return Value(Array(items)); }

Value Value::makeDictionary(std::initializer_list<std::pair<std::string, Value>> entries)
{
    Dictionary d;
    for (auto& [key, value] : entries)
        d.set(key, value);
    return Value(std::move(d));
}

bool Value::isNumber() const
{
    // Booleans count as numbers here, so they take part in numeric equality.
    return type_ == Type::Bool || type_ == Type::Int || type_ == Type::UInt || type_ == Type::Double
        || type_ == Type::Decimal;
}

bool Value::boolValue() const
{
    switch (type_) {
    case Type::Bool: return scalar_.b;
    case Type::Int: return scalar_.i != 0;
    case Type::UInt: return scalar_.u != 0;
    case Type::Double: return scalar_.d != 0;
    // An inline decimal is zero exactly when its mantissa is zero, because decimalFromParts and
    // the constructor never keep a nonzero mantissa for zero.
    case Type::Decimal: return boxedDecimal_ ? !boxed<Decimal>().isZero() : scalar_.u != 0;
    case Type::String: return boolValueOfString(string());
    default: return false;
    }
}

int Value::intValue() const
{
    // Text is clamped to the int32 range, so "4294967297" gives 2147483647. Every other kind keeps
    // only the low 32 bits of int64Value(), so Int 4294967297 gives 1.
    if (type_ == Type::String)
        return static_cast<int>(std::clamp<std::int64_t>(integerValueOfString(string()), std::numeric_limits<std::int32_t>::min(),
                                                         std::numeric_limits<std::int32_t>::max()));
    return static_cast<int>(static_cast<std::uint32_t>(int64Value()));
}

std::int64_t Value::int64Value() const
{
    switch (type_) {
    case Type::Bool: return scalar_.b ? 1 : 0;
    case Type::Int: return scalar_.i;
    case Type::UInt: return static_cast<std::int64_t>(scalar_.u);
    case Type::Double: {
        double d = scalar_.d;
        if (std::isnan(d))
            return 0;
        // The bound is 2^63 as a double. Values at or beyond it saturate instead of reaching a
        // cast whose result C++ leaves undefined. NaN gives 0, and anything else truncates toward
        // zero.
        if (d >= 9.2233720368547758e18)
            return std::numeric_limits<std::int64_t>::max();
        if (d <= -9.2233720368547758e18)
            return std::numeric_limits<std::int64_t>::min();
        return static_cast<std::int64_t>(d);
    }
    case Type::Decimal: {
        const Decimal dec = decimalOf();
        // When toInt64 gives no value, the decimal goes through double, so the saturation rules of
        // the Double case apply to it.
        if (auto i = dec.toInt64())
            return *i;
        Value asDouble(dec.toDouble());
        return asDouble.int64Value();
    }
    case Type::String: return integerValueOfString(string());
    default: return 0;
    }
}

std::uint64_t Value::uint64Value() const
{
    switch (type_) {
    case Type::UInt: return scalar_.u;
    case Type::Double: {
        double d = scalar_.d;
        if (std::isnan(d) || d <= 0)
            return d < 0 ? static_cast<std::uint64_t>(int64Value()) : 0;
        // Doubles at or above 2^64 saturate to the largest uint64, and NaN and zero give 0.
        if (d >= 1.8446744073709552e19)
            return std::numeric_limits<std::uint64_t>::max();
        return static_cast<std::uint64_t>(d);
    }
    case Type::Decimal: {
        const Decimal dec = decimalOf();
        if (auto u = dec.toUInt64())
            return *u;
        return static_cast<std::uint64_t>(int64Value());
    }
    default: return static_cast<std::uint64_t>(int64Value());
    }
}

double Value::doubleValue() const
{
    switch (type_) {
    case Type::Bool: return scalar_.b ? 1.0 : 0.0;
    case Type::Int: return static_cast<double>(scalar_.i);
    case Type::UInt: return static_cast<double>(scalar_.u);
    case Type::Double: return scalar_.d;
    case Type::Decimal: return decimalOf().toDouble();
    case Type::String: return doubleValueOfString(string());
    default: return 0.0;
    }
}

Decimal Value::decimalValue() const
{
    switch (type_) {
    case Type::Bool: return Decimal(std::int64_t(scalar_.b ? 1 : 0));
    case Type::Int: return Decimal(std::int64_t(scalar_.i));
    case Type::UInt: return Decimal(std::uint64_t(scalar_.u));
    case Type::Double: return Decimal::fromDouble(scalar_.d).value_or(Decimal());
    case Type::Decimal: return decimalOf();
    // Text is trimmed before parsing. Text that does not parse gives the default Decimal rather
    // than a failure.
    case Type::String: return Decimal::parse(trimmed(string())).value_or(Decimal());
    default: return Decimal();
    }
}

std::string Value::stringValue() const
{
    switch (type_) {
    case Type::String: return string();
    // Booleans read as "1" and "0", not "YES" or "true".
    case Type::Bool: return scalar_.b ? "1" : "0";
    case Type::Int: return std::to_string(scalar_.i);
    case Type::UInt: return std::to_string(scalar_.u);
    case Type::Double: return formatDouble(scalar_.d);
    case Type::Decimal: return decimalOf().toString();
    default: return "";
    }
}

const std::string& Value::string() const { return type_ == Type::String ? string_ : kEmptyString; }
const Data& Value::data() const { return type_ == Type::Data ? boxed<Data>() : kEmptyData; }
Date Value::date() const { return type_ == Type::Date ? Date(scalar_.d) : Date(); }
const Array& Value::array() const { return type_ == Type::Array ? boxed<Array>() : kEmptyArray; }
const Dictionary& Value::dictionary() const { return type_ == Type::Dictionary ? boxed<Dictionary>() : kEmptyDictionary; }

Array& Value::mutableArray()
{
    // A value of another kind is replaced by an empty array, and whatever it held is discarded.
    if (type_ != Type::Array)
        *this = Value(Array {});
    return unshared<Array>();
}

Dictionary& Value::mutableDictionary()
{
    if (type_ != Type::Dictionary)
        *this = Value(Dictionary {});
    return unshared<Dictionary>();
}

const Value& Value::operator[](std::string_view key) const
{
    if (type_ != Type::Dictionary)
        return kNull;
    return boxed<Dictionary>().get(key);
}

const Value& Value::operator[](size_t index) const
{
    if (type_ != Type::Array)
        return kNull;
    const Array& a = boxed<Array>();
    // An index out of range gives null, not an exception.
    return index < a.size() ? a[index] : kNull;
}

size_t Value::count() const
{
    if (type_ == Type::Array)
        return boxed<Array>().size();
    if (type_ == Type::Dictionary)
        return boxed<Dictionary>().size();
    return 0;
}

bool operator==(const Value& a, const Value& b)
{
    using T = Value::Type;
    if (a.isNumber() && b.isNumber()) {
        // Bool, Int and UInt compare by sign and magnitude, so true equals Int 1 and UInt 1. Int
        // -1 differs from UInt 2^64-1, because their magnitudes are 1 and 2^64-1.
        if (isIntegral(a.type_) && isIntegral(b.type_)) {
            Wide x = wideOf(a), y = wideOf(b);
            if (x.magnitude == 0 && y.magnitude == 0)
                return true;
            return x.negative == y.negative && x.magnitude == y.magnitude;
        }
        if (a.type_ == T::Double && b.type_ == T::Double)
            return a.scalar_.d == b.scalar_.d;
        // A NaN double never equals anything, including another NaN through the comparison above
        // it.
        if ((a.type_ == T::Double && std::isnan(a.scalar_.d)) || (b.type_ == T::Double && std::isnan(b.scalar_.d)))
            return false;
        // Any remaining numeric pair, such as Double with Decimal, Decimal with Int or two
        // Decimals, is compared as decimals.
        return a.decimalValue() == b.decimalValue();
    }
    if (a.type_ != b.type_)
        return false;
    switch (a.type_) {
    case T::Null: return true;
    case T::String: return a.string() == b.string();
    case T::Data: return a.data() == b.data();
    case T::Date: return a.scalar_.d == b.scalar_.d;
    // Sharing one box settles equality without walking the elements.
    case T::Array: return a.box_ == b.box_ || a.array() == b.array();
    case T::Dictionary: return a.box_ == b.box_ || a.dictionary() == b.dictionary();
    default: return false;
    }
}

std::string Value::description() const
{
    std::string out;
    describe(out, 0, false);
    return out;
}

void Value::describe(std::string& out, int indent, bool nested) const
{
    auto pad = [&](int level) { out.append(size_t(level) * 4, ' '); };
    switch (type_) {
    case Type::Null: out += "<null>"; break;
    case Type::String:
        // Only nested strings are quoted, so a top-level string describes itself as its bare text.
        if (nested && needsQuotes(string()))
            appendQuoted(out, string());
        else
            out += string();
        break;
    case Type::Data: {
        out += '<';
        const Data& d = data();
        static const char* hex = "0123456789abcdef";
        for (size_t i = 0; i < d.size(); ++i) {
            // The hex digits are grouped four bytes at a time, so bytes 01 02 03 04 05 give
            // "<01020304 05>".
            if (i > 0 && i % 4 == 0)
                out += ' ';
            out += hex[d[i] >> 4];
            out += hex[d[i] & 15];
        }
        out += '>';
        break;
    }
    case Type::Date: out += date().description(); break;
    case Type::Array: {
        out += "(\n";
        const Array& a = array();
        for (size_t i = 0; i < a.size(); ++i) {
            pad(indent + 1);
            a[i].describe(out, indent + 1, true);
            out += i + 1 < a.size() ? ",\n" : "\n";
        }
        pad(indent);
        out += ')';
        break;
    }
    case Type::Dictionary: {
        out += "{\n";
        for (auto& [key, value] : dictionary()) {
            pad(indent + 1);
            if (needsQuotes(key))
                appendQuoted(out, key);
            else
                out += key;
            out += " = ";
            value.describe(out, indent + 1, true);
            out += ";\n";
        }
        pad(indent);
        out += '}';
        break;
    }
    default: out += stringValue(); break;
    }
}

// ---- Dictionary

Dictionary::Dictionary(std::initializer_list<Entry> entries)
{
    for (auto& [key, value] : entries)
        set(key, value);
}

// The copy gets an index of its own, built from the source's index, or none when the source has
// none.
Dictionary::Dictionary(const Dictionary& other)
    : entries_(other.entries_)
    , index_(other.index_ ? std::make_unique<Index>(*other.index_) : nullptr)
{
}

Dictionary& Dictionary::operator=(const Dictionary& other)
{
    if (this != &other) {
        entries_ = other.entries_;
        index_ = other.index_ ? std::make_unique<Index>(*other.index_) : nullptr;
    }
    return *this;
}

size_t Dictionary::position(std::string_view key) const
{
    if (index_) {
        auto it = index_->find(key);
        // "Not found" is reported as entries_.size(), a position no entry has. find() tests
        // against it.
        return it == index_->end() ? entries_.size() : it->second;
    }
    for (size_t i = 0; i < entries_.size(); ++i) {
        if (entries_[i].first == key)
            return i;
    }
    return entries_.size();
}

const Value* Dictionary::find(std::string_view key) const
{
    size_t i = position(key);
    return i < entries_.size() ? &entries_[i].second : nullptr;
}

Value* Dictionary::find(std::string_view key)
{
    size_t i = position(key);
    return i < entries_.size() ? &entries_[i].second : nullptr;
}

const Value& Dictionary::get(std::string_view key) const
{
    const Value* v = find(key);
    return v ? *v : kNull;
}

void Dictionary::set(std::string key, Value value)
{
    // Replacing the value of an existing key keeps that key's position in the insertion order.
    if (Value* existing = find(key)) {
        *existing = std::move(value);
        return;
    }
    entries_.emplace_back(std::move(key), std::move(value));
    // An existing index takes the new position directly. Without one, the index is built once the
    // count reaches kIndexThreshold.
    if (index_)
        index_->emplace(entries_.back().first, entries_.size() - 1);
    else if (entries_.size() >= kIndexThreshold)
        reindex();
}

Value& Dictionary::operator[](std::string_view key)
{
    if (Value* existing = find(key))
        return *existing;
    set(std::string(key), Value());
    return entries_.back().second;
}

bool Dictionary::erase(std::string_view key)
{
    size_t i = position(key);
    if (i == entries_.size())
        return false;
    entries_.erase(entries_.begin() + static_cast<std::ptrdiff_t>(i));
    // Every later entry shifts down one place, so the whole index is rebuilt, or dropped when the
    // count falls below the threshold.
    reindex();
    return true;
}

void Dictionary::clear()
{
    entries_.clear();
    index_.reset();
}

Dictionary Dictionary::takeEntries(std::vector<Entry>& entries, size_t first)
{
    Dictionary dictionary;
    dictionary.take(entries, first);
    return dictionary;
}

// The entries from `first` to the end are moved out of `entries`, and `entries` is then truncated
// to `first`. When a key repeats, the later value wins and the first position is kept.
void Dictionary::take(std::vector<Entry>& entries, size_t first)
{
    auto from = entries.begin() + static_cast<std::ptrdiff_t>(first);
    const size_t count = entries.size() - first;
    static_assert(kIndexThreshold <= 16);
    if (count < kIndexThreshold && keysDiffer(from, count)) {
        // Most objects: a few keys, each given once, moved in at once.
        entries_.assign(std::make_move_iterator(from), std::make_move_iterator(entries.end()));
        entries.erase(from, entries.end());
        return;
    }
    entries_.reserve(count);
    // Until the index is made, each key's signature spares most comparisons of whole keys.
    std::uint64_t signatures[kIndexThreshold];
    for (auto it = from; it != entries.end(); ++it) {
        if (!index_) {
            const std::uint64_t signature = keySignature(it->first);
            size_t i = 0;
            while (i < entries_.size() && !(signatures[i] == signature && entries_[i].first == it->first))
                ++i;
            if (i < entries_.size()) {
                entries_[i].second = std::move(it->second);
                continue;
            }
            entries_.push_back(std::move(*it));
            // Once the index exists, the signatures are no longer read, so the slot for this entry
            // is filled only while the count stays below the threshold.
            if (entries_.size() >= kIndexThreshold)
                reindex();
            else
                signatures[i] = signature;
        } else if (Value* existing = find(it->first)) {
            *existing = std::move(it->second);
        } else {
            entries_.push_back(std::move(*it));
            index_->emplace(entries_.back().first, entries_.size() - 1);
        }
    }
    entries.erase(from, entries.end());
}

std::vector<std::string> Dictionary::keys() const
{
    std::vector<std::string> out;
    out.reserve(entries_.size());
    for (auto& entry : entries_)
        out.push_back(entry.first);
    return out;
}

void Dictionary::reindex()
{
    // Small dictionaries search linearly, so below the threshold any index is dropped rather than
    // kept up to date.
    if (entries_.size() < kIndexThreshold) {
        index_.reset();
        return;
    }
    if (index_)
        index_->clear();
    else
        index_ = std::make_unique<Index>();
    index_->reserve(entries_.size());
    for (size_t i = 0; i < entries_.size(); ++i)
        index_->emplace(entries_[i].first, i);
}

bool operator==(const Dictionary& a, const Dictionary& b)
{
    // Keys are unique in each dictionary, so equal sizes plus every key of a found in b with an
    // equal value mean equality. Insertion order is ignored.
    if (a.size() != b.size())
        return false;
    for (auto& [key, value] : a.entries_) {
        const Value* other = b.find(key);
        if (!other || !(*other == value))
            return false;
    }
    return true;
}

} // namespace pf
