#pragma once

#include "platform/foundation/Data.h"
#include "platform/foundation/Date.h"
#include "platform/foundation/Decimal.h"
#include "platform/foundation/ValueAllocator.h"

#include <atomic>
#include <cstdint>
#include <cstring>
#include <initializer_list>
#include <memory>
#include <new>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <unordered_map>
#include <utility>
#include <vector>

namespace pf {

class Value;
class Dictionary;
using Array = std::vector<Value, ValueAllocator<Value>>;

// The one dynamic value of the system: JSON trees, property lists, user defaults, notification
// payloads. Numbers keep their kind (boolean, signed or unsigned 64-bit integer, double, decimal) and
// compare by value across kinds; a number never equals a string. Arrays and dictionaries have value
// semantics and are shared until one copy is changed (copy on write), so copying a tree is cheap.
// The containers of a tree that a reader made with a ValueTreeBuilder live in one arena, which goes
// as a whole when the last value holding any of them goes; such a container is copied on its first
// change like a shared one.
class Value {
public:
    enum class Type : std::uint8_t { Null, Bool, Int, UInt, Double, Decimal, String, Data, Date, Array, Dictionary };

    Value() noexcept { scalar_.u = 0; } // null
    Value(std::nullptr_t) noexcept : Value() { }
    Value(bool b) noexcept : type_(Type::Bool) { scalar_.u = 0; scalar_.b = b; }
    Value(int i) noexcept : Value(static_cast<long long>(i)) { }
    Value(long i) noexcept : Value(static_cast<long long>(i)) { }
    Value(long long i) noexcept : type_(Type::Int) { scalar_.i = i; }
    Value(unsigned u) noexcept : Value(static_cast<unsigned long long>(u)) { }
    Value(unsigned long u) noexcept : Value(static_cast<unsigned long long>(u)) { }
    Value(unsigned long long u) noexcept : type_(Type::UInt) { scalar_.u = u; }
    Value(double d) noexcept : type_(Type::Double) { scalar_.d = d; }
    Value(Decimal d);
    Value(const char* s);
    Value(std::string s) noexcept : type_(Type::String) { new (&string_) std::string(std::move(s)); }
    Value(std::string_view s);
    Value(Data d);
    Value(Date d) noexcept : type_(Type::Date) { scalar_.d = d.timeIntervalSince1970(); }
    Value(Array a);
    Value(Dictionary d);

    Value(const Value& other);
    Value(Value&& other) noexcept { take(other); }
    Value& operator=(const Value& other);
    Value& operator=(Value&& other) noexcept
    {
        if (this != &other && type_ < Type::Decimal) {
            // Nothing to let go of here (so other cannot lie inside this value).
            take(other);
        } else if (this != &other) {
            Value moved(std::move(other));
            destroy();
            take(moved);
        }
        return *this;
    }
    ~Value()
    {
        if (type_ >= Type::Decimal)
            destroy();
    }

    // The decimal (-1 when negative) * mantissa * 10^exponent, as Value(Decimal::fromParts(...))
    // gives it, without making the Decimal first when it can be kept inline.
    static Value decimalFromParts(bool negative, std::uint64_t mantissa, std::int64_t exponent);
    // The decimal that Decimal::parse reads from the text (nullopt where it reads none); plain
    // numbers ("-12", "3.25") of up to 19 digits are read here without making the Decimal.
    static std::optional<Value> decimalWithText(std::string_view text);

    // Convenience builders: Value::makeArray({1, "two"}), Value::makeDictionary({{"a", 1}}).
    static Value makeArray(std::initializer_list<Value> items);
    static Value makeDictionary(std::initializer_list<std::pair<std::string, Value>> entries);

    Type type() const { return type_; }
    bool isNull() const { return type_ == Type::Null; }
    bool isBool() const { return type_ == Type::Bool; }
    // Any number kind, booleans included (the platform's booleans are numbers).
    bool isNumber() const;
    bool isInteger() const { return type_ == Type::Int || type_ == Type::UInt; }
    bool isString() const { return type_ == Type::String; }
    bool isData() const { return type_ == Type::Data; }
    bool isDate() const { return type_ == Type::Date; }
    bool isArray() const { return type_ == Type::Array; }
    bool isDictionary() const { return type_ == Type::Dictionary; }

    // Typed reads, lenient as the platform's were: numbers convert between kinds, strings are read
    // as numbers the way the platform read them (leading white space, sign, digits; else 0), and any
    // other kind gives 0 / false / "".
    bool boolValue() const;
    // 32-bit, as the platform's intValue: a number keeps its low 32 bits, a string saturates at the
    // 32-bit limits ("3000000000" is 2147483647).
    int intValue() const;
    std::int64_t int64Value() const;
    std::uint64_t uint64Value() const;
    double doubleValue() const;
    Decimal decimalValue() const;
    // For writers of text: a decimal kept inline, as (-1 when negative) * mantissa * 10^exponent
    // (Decimal::writePartsText writes it); false for any other value, a decimal kept whole included.
    bool inlineDecimalParts(bool& negative, std::uint64_t& mantissa, std::int64_t& exponent) const
    {
        if (type_ != Type::Decimal || boxedDecimal_)
            return false;
        negative = decimalNegative_;
        mantissa = scalar_.u;
        exponent = decimalExponent_;
        return true;
    }
    // Strings as they are; numbers as their text ("30", "1.5", booleans "1" / "0"); else "".
    std::string stringValue() const;

    // Asks the processor to fetch where a string's or a container's contents live, ahead of reading
    // them: a tree's nodes lie scattered in memory, and a walk over it would otherwise wait for each.
    void prefetchContents() const
    {
        if (type_ == Type::String)
            __builtin_prefetch(string_.data());
        else if (isBoxed())
            __builtin_prefetch(box_);
    }

    // Direct access. For the wrong kind these give an empty value of the asked kind.
    const std::string& string() const;
    const Data& data() const;
    Date date() const;
    const Array& array() const;
    const Dictionary& dictionary() const;
    // Mutable access to a container; turns a null value into an empty container of that kind first.
    Array& mutableArray();
    Dictionary& mutableDictionary();

    // Element access: a missing key or index, or a value of another kind, reads as null.
    const Value& operator[](std::string_view key) const;
    const Value& operator[](size_t index) const;
    const Value& operator[](int index) const { return (*this)[size_t(index < 0 ? SIZE_MAX : size_t(index))]; }
    const Value& operator[](const char* key) const { return (*this)[std::string_view(key)]; }
    // Elements of an array or entries of a dictionary; 0 for anything else.
    size_t count() const;

    friend bool operator==(const Value& a, const Value& b);

    // The console form used by "%@" in log lines: strings as they are at the top, containers as
    // "(\n    a,\n    b\n)" and "{\n    key = value;\n}", null as "<null>", data as "<0a1b2c3d ...>".
    std::string description() const;

private:
    friend class Dictionary;
    friend class ValueArena;
    void describe(std::string& out, int indent, bool nested) const;

    Decimal decimalOf() const;

    // Data, containers and decimals kept whole live in a box shared by the copies of a value, with a
    // count of its holders; a box with more than one holder is copied before it is changed. A box in
    // an arena counts its holders with the arena's count, and is always copied before a change.
    struct Box {
        std::atomic<std::size_t> holders { 1 };
        ValueArena* arena = nullptr;
    };
    template <typename T> struct BoxOf : Box {
        template <typename... Args> explicit BoxOf(Args&&... args) : value(std::forward<Args>(args)...) { }
        T value;
    };
    template <typename T> static Box* box(T&& value) { return new BoxOf<std::decay_t<T>>(std::forward<T>(value)); }
    template <typename T> const T& boxed() const { return static_cast<const BoxOf<T>*>(box_)->value; }
    template <typename T> T& boxedForChange() { return static_cast<BoxOf<T>*>(box_)->value; }
    bool isBoxed() const
    {
        return type_ == Type::Data || type_ == Type::Array || type_ == Type::Dictionary || (type_ == Type::Decimal && boxedDecimal_);
    }
    // Moves other's contents here (this holds nothing) and leaves other null.
    void take(Value& other) noexcept
    {
        type_ = other.type_;
        decimalNegative_ = other.decimalNegative_;
        boxedDecimal_ = other.boxedDecimal_;
        decimalExponent_ = other.decimalExponent_;
        if (type_ == Type::String) {
            takeString(other);
        } else {
            // A scalar or a box's address: the same eight bytes.
            static_assert(sizeof(Scalar) == sizeof(Box*));
            std::memcpy(static_cast<void*>(&scalar_), &other.scalar_, sizeof(Scalar));
        }
        other.type_ = Type::Null;
        other.boxedDecimal_ = false;
        other.scalar_.u = 0;
    }
    // take's part for a string (out of line: the compiler cannot tell the kinds apart).
    void takeString(Value& other) noexcept;
    // Lets go of a string or box; the value is then null.
    void destroy() noexcept;
    void releaseBox() noexcept;
    void retainBox() noexcept;
    // Makes this value's box its own before a change: copies it when others hold it too.
    template <typename T> T& unshared();

    Type type_ = Type::Null;
    // A decimal whose digits fit 64 bits and whose exponent is small is kept inline, without an
    // allocation: the digits in scalar_.u, the sign and power of ten here. Other decimals are boxed.
    bool decimalNegative_ = false;
    bool boxedDecimal_ = false;
    std::int16_t decimalExponent_ = 0;
    union Scalar {
        bool b;
        long long i;
        unsigned long long u;
        double d;
    };
    // Strings are held in the value itself: reading a tree allocates only for long strings.
    union {
        Scalar scalar_;
        std::string string_;
        Box* box_;
    };
};

// A dictionary with string keys that keeps its keys in insertion order. Equality ignores order.
class Dictionary {
public:
    using Entry = std::pair<std::string, Value>;
    using value_type = Entry;

    Dictionary() = default;
    // An empty dictionary whose entries the allocator allocates.
    explicit Dictionary(ValueAllocator<Entry> allocator) : entries_(allocator) { }
    Dictionary(std::initializer_list<Entry> entries);
    Dictionary(const Dictionary& other);
    Dictionary(Dictionary&& other) noexcept = default;
    Dictionary& operator=(const Dictionary& other);
    Dictionary& operator=(Dictionary&& other) = default;
    ~Dictionary() = default;

    size_t size() const { return entries_.size(); }
    bool empty() const { return entries_.empty(); }
    bool contains(std::string_view key) const { return find(key) != nullptr; }
    const Value* find(std::string_view key) const;
    Value* find(std::string_view key);
    // The value for a key, null when missing.
    const Value& get(std::string_view key) const;
    // Sets (replacing in place, keeping the key's position) or appends.
    void set(std::string key, Value value);
    // Inserts null when missing.
    Value& operator[](std::string_view key);
    bool erase(std::string_view key);
    void clear();
    void reserve(size_t count) { entries_.reserve(count); }
    // A dictionary of the entries from `first` on, moved out of `entries` (which loses them): a
    // key given again replaces the earlier value in its place. For readers that gather the members
    // of nested objects on one stack.
    static Dictionary takeEntries(std::vector<Entry>& entries, size_t first);

    std::vector<std::string> keys() const;
    auto begin() const { return entries_.begin(); }
    auto end() const { return entries_.end(); }

    friend bool operator==(const Dictionary& a, const Dictionary& b);

private:
    friend class ValueArena;
    // Moves the entries from `first` on here (this is empty), as takeEntries.
    void take(std::vector<Entry>& entries, size_t first);

    struct Hash {
        using is_transparent = void;
        size_t operator()(std::string_view s) const { return std::hash<std::string_view> {}(s); }
    };
    using Index = std::unordered_map<std::string, size_t, Hash, std::equal_to<>>;
    void reindex();
    size_t position(std::string_view key) const; // entries_.size() when missing

    // Small dictionaries (most JSON objects) are searched in order; from this size on a hash index
    // keeps lookups constant-time.
    static constexpr size_t kIndexThreshold = 12;
    std::vector<Entry, ValueAllocator<Entry>> entries_;
    std::unique_ptr<Index> index_; // none below the threshold
};

} // namespace pf
