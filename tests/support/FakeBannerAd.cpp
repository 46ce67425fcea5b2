/*
 * Builds the JSON text of a fake banner ad reply by hand, without a JSON library. quoted() escapes
 * strings, Fields joins "key":value pairs in the order they are added, and json() nests the text
 * object inside src, src and dest inside the ad, and the ad inside the reply under "d". Empty
 * texts and unset optionals are left out. freshSeed() and freshEncrypted() share one counter, so
 * each call gets a number no earlier call got.
 */
#include "tests/support/FakeBannerAd.h"

#include "platform/foundation/Strings.h"

#include <atomic>
#include <cstdio>

namespace tk::test {

namespace {

// Atomic, so calls from several threads each take their own value.
std::atomic<unsigned> counter { 0 };

std::string quoted(const std::string& text)
{
    std::string out = "\"";
    for (unsigned char c : text) {
        if (c == '"' || c == '\\') {
            out += '\\';
            out += char(c);
        } else if (c < 0x20) {
            char escaped[8];
            std::snprintf(escaped, sizeof escaped, "\\u%04x", c);
            out += escaped;
        } else {
            out += char(c);
        }
    }
    return out + "\"";
}

// Fields of one JSON object, written in order.
class Fields {
public:
    Fields& text(const char* key, const std::string& value)
    {
        // An empty value drops the key altogether, so the reply lacks the field rather than
        // holding "".
        return value.empty() ? *this : raw(key, quoted(value));
    }
    Fields& number(const char* key, double value)
    {
        // %.15g writes whole numbers without a decimal point: 30 gives "30" and 0.5 gives "0.5".
        return raw(key, pf::format("%.15g", value));
    }
    Fields& raw(const char* key, const std::string& json)
    {
        // The comma goes only before the second and later fields.
        out_ += (out_.empty() ? "" : ",") + quoted(key) + ":" + json;
        return *this;
    }
    std::string object() const { return "{" + out_ + "}"; }

private:
    std::string out_;
};

std::string base36(unsigned value, size_t width)
{
    const char* digits = "0123456789abcdefghijklmnopqrstuvwxyz";
    std::string out(width, '0');
    // Digits are filled from the right over the zero padding. base36(37, 3) gives '1' (value
    // becomes 1), then '1' (value becomes 0), then the pad '0': "011". Only the low `width` digits
    // are kept.
    for (size_t i = width; i-- > 0; value /= 36)
        out[i] = digits[value % 36];
    return out;
}

} // namespace

// "S" plus three digits makes the four-character seed the reports use as salt.
std::string FakeBannerAd::freshSeed() { return "S" + base36(++counter, 3); }
std::string FakeBannerAd::freshEncrypted() { return "AE" + base36(++counter, 4); }

std::string FakeBannerAd::json() const
{
    Fields text;
    text.text("tt", title).text("st", subtitle);
    Fields src;
    if (showLogo)
        src.number("il", *showLogo);
    // "text" is written even when title and subtitle are both empty, as {}.
    src.text("iu", icon).text("mu", mark).text("cu", content).text("st", sharedTitle).text("su", sharedURL).raw("text", text.object());
    std::string list;
    for (const auto& image : images)
        list += (list.empty() ? "" : ",") + quoted(image);
    Fields dest;
    // Numbers are written even when zero, unlike texts.
    dest.number("ic", confirmClick).number("asid", appStoreID).text("js", javaScript).text("tu", target).raw("imgs", "[" + list + "]");
    Fields ad;
    ad.text("id", id).number("t", adType).number("ot", openType).number("bo", browserType).text("e", encrypted).raw("src", src.object())
        .raw("dest", dest.object());
    Fields reply;
    reply.number("c", code).text("rsd", seed).text("cc", statFlags).text("ping", ping);
    if (refresh)
        reply.number("rt", *refresh);
    reply.raw("d", ad.object());
    return reply.object();
}

} // namespace tk::test
