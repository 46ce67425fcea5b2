#pragma once

#include "offerwall/SharedLibrary/Tool/LMLDataScanner.h"

#include "platform/foundation/Error.h"
#include "platform/foundation/Value.h"
#include "platform/foundation/ValueTreeBuilder.h"

#include <optional>
#include <string>
#include <string_view>
#include <vector>

// The offer-wall kit's JSON reader on top of the byte scanner. It is lenient: text before the first
// opening bracket of the wanted container is skipped, a trailing comma is accepted, unknown escapes
// stand for the escaped character, every number is a double, and null (or a byte that begins no
// value) is "no value": a dictionary drops the key, an array cannot hold it (std::runtime_error).
// UTF-16 and UTF-32 data (told apart by its zero bytes) is read as its UTF-8 equivalent. A reader
// that must tell apart numbers a double cannot (long order ids) keeps exact numbers: see
// setKeepsExactNumbers.
// Each scan returns false on failure with an error in "LMLJSONScannerErrorDomain" (when a pointer is
// given) and puts the scan location back where it began.
class LMLJSONScanner : public LMLDataScanner {
public:
    static constexpr const char* kErrorDomain = "LMLJSONScannerErrorDomain";
    // Containers nest at most this deep; deeper data fails like a value that cannot be scanned.
    static constexpr int kMaxNesting = 512;

    void setData(std::shared_ptr<const pf::Data> data) override;
    // On: a number that no double holds exactly (more digits than a double keeps, beyond its
    // range) is read as the exact decimal the text writes (pf::Value's decimal kind); the others
    // stay doubles. Off by default.
    void setKeepsExactNumbers(bool keeps) { keepsExactNumbers_ = keeps; }

    // Any value; nullopt (with success) for null and for a byte that begins no value.
    bool scanJSONObject_error(std::optional<pf::Value>* object, pf::Error* error);
    bool scanJSONDictionary_error(pf::Value* dictionary, pf::Error* error);
    bool scanJSONArray_error(pf::Value* array, pf::Error* error);
    bool scanJSONStringConstant_error(std::string* string, pf::Error* error);
    bool scanJSONNumberConstant_error(pf::Value* number, pf::Error* error);
    // The longest run of bytes that are neither a double quote nor a backslash, appended; an invalid
    // UTF-8 run throws std::runtime_error. False when the run is empty.
    bool scanNotQuoteCharactersIntoString(std::string* string);
    bool strictEscapeCodes() const { return false; }

private:
    bool failAt(std::uint32_t location, pf::Error* error, long code, const char* text);
    // At a double quote: a string constant that is well-formed UTF-8 with no escape and no control
    // byte, taken where it stands in the data and stepped past; false (and nothing stepped past) for
    // any other, which scanJSONStringConstant_error reads.
    bool scanPlainStringConstant(std::string_view& string);

    int nesting_ = 0;
    bool keepsExactNumbers_ = false;
    // Elements of the arrays being read, innermost last: each array is made at its end in one piece.
    std::vector<pf::Value> elements_;
    // Keys and values of the dictionaries being read, innermost last (a key read with no value is
    // dropped from its dictionary's members read so far).
    std::vector<pf::Dictionary::Entry> members_;
    // The containers read, in one arena for the scanner's life.
    pf::ValueTreeBuilder tree_;
    // The string being read: kept between strings so that building one costs no reallocations.
    std::string text_;
};
