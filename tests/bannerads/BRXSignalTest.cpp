/*
 * Tests the parts behind the sealed "ms" signal: the RFC 4648 string codecs, the record buffer
 * that writes numbered fields, the request and click collectors, and the measure of what covers an
 * ad view. readRecord reverses what the collectors produce. It decodes the web-safe base64 text
 * and splits it into key and value fields, so tests can check single fields and the order they
 * were written in. The fixture pins the virtual clock to 1400000000, resets the collector and
 * turns tracking on, then restores all three afterwards.
 */
#include "BannerTestHome.h"
#include "bannerads/BRXSignal.h"
#include "bannerads/BRX_StringEncoding.h"
#include "platform/foundation/AdvertisingIdentifier.h"
#include "platform/foundation/Clock.h"
#include "platform/foundation/DeviceInfo.h"
#include "platform/foundation/Digest.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/foundation/Random.h"
#include "platform/ui/Application.h"
#include "platform/ui/Window.h"

#include <gtest/gtest.h>

#include <map>

namespace {

using Bytes = std::vector<std::uint8_t>;
// Copies the characters as bytes, for comparison with decode results.
Bytes bytes(std::string_view s) { return Bytes(s.begin(), s.end()); }

// The table's expected texts come from Python's base64 module.
TEST(BRX_StringEncoding, EncodesAsPythonsBase64Does)
{
    struct Case {
        std::string_view input;
        const char *base64, *websafeUnpadded, *base32, *base32hex;
    };
    const Case cases[] = {
        { "", "", "", "", "" },
        { "\x66", "Zg==", "Zg", "MY======", "CO======" },
        { "\x66\x6f", "Zm8=", "Zm8", "MZXQ====", "CPNG====" },
        { "\x66\x6f\x6f", "Zm9v", "Zm9v", "MZXW6===", "CPNMU===" },
        { "\x66\x6f\x6f\x62", "Zm9vYg==", "Zm9vYg", "MZXW6YQ=", "CPNMUOG=" },
        { "\x66\x6f\x6f\x62\x61", "Zm9vYmE=", "Zm9vYmE", "MZXW6YTB", "CPNMUOJ1" },
        { "\x66\x6f\x6f\x62\x61\x72", "Zm9vYmFy", "Zm9vYmFy", "MZXW6YTBOI======", "CPNMUOJ1E8======" },
        { "\xfb\xff\xfe", "+//+", "-__-", "7P774===", "VFVVS===" },
        { "\xfa\xfb\xfc\xfd\xfe\xff", "+vv8/f7/", "-vv8_f7_", "7L57Z7P674======", "VBTVPVFUVS======" },
    };
    BRX_StringEncoding base64 = BRX_StringEncoding::rfc4648Base64StringEncoding();
    BRX_StringEncoding websafe = BRX_StringEncoding::rfc4648Base64WebsafeStringEncoding();
    // Padding is turned off for the web-safe codec, so its expected texts carry no "=".
    websafe.setDoPad(false);
    BRX_StringEncoding base32 = BRX_StringEncoding::rfc4648Base32StringEncoding();
    BRX_StringEncoding base32hex = BRX_StringEncoding::rfc4648Base32HexStringEncoding();
    for (const Case& c : cases) {
        EXPECT_EQ(base64.encode(c.input), c.base64);
        EXPECT_EQ(websafe.encode(c.input), c.websafeUnpadded);
        EXPECT_EQ(base32.encode(c.input), c.base32);
        EXPECT_EQ(base32hex.encode(c.input), c.base32hex);
        // Each expected text is decoded back and must give the original bytes, so every row is
        // checked as a round trip in all four codecs.
        for (auto [codec, text] : { std::pair { &base64, c.base64 }, { &websafe, c.websafeUnpadded }, { &base32, c.base32 }, { &base32hex, c.base32hex } }) {
            auto decoded = codec->decode(text);
            ASSERT_TRUE(decoded) << text;
            EXPECT_EQ(*decoded, bytes(c.input)) << text;
        }
    }
}

TEST(BRX_StringEncoding, RefusesWhatDoesNotDecode)
{
    BRX_StringEncoding hex = BRX_StringEncoding::hexStringEncoding();
    EXPECT_EQ(hex.decode("0a"), Bytes { 10 });
    // Hex decodes lower-case digits but encodes in upper case.
    EXPECT_EQ(hex.encode(Bytes { 0xab, 0x01 }), "AB01");
    EXPECT_FALSE(hex.decode("0a1")); // leftover bits 0001
    EXPECT_FALSE(hex.decode("0g"));
    EXPECT_FALSE(hex.decode("é0"));
    BRX_StringEncoding base64 = BRX_StringEncoding::rfc4648Base64StringEncoding();
    EXPECT_FALSE(base64.decode("Zg==Zg")); // alphabet after the padding
    EXPECT_FALSE(base64.decode("Zh==")); // non-zero leftover bits
    // ignoreCharacters accepts characters outside the alphabet, and decode then skips them. A
    // character already in the alphabet is refused.
    EXPECT_TRUE(base64.ignoreCharacters(" \n"));
    EXPECT_EQ(base64.decode("Zm9v\nYg=="), bytes("foob"));
    EXPECT_FALSE(base64.ignoreCharacters("A")); // already mapped
    BRX_StringEncoding crockford = BRX_StringEncoding::crockfordBase32StringEncoding();
    // Crockford decoding reads the letter o as the digit zero.
    EXPECT_EQ(crockford.decode("o0"), crockford.decode("00"));
    EXPECT_EQ(BRX_StringEncoding::binaryStringEncoding().encode(Bytes { 0xa5 }), "10100101");
    // groupLength is the number of characters in one whole encoding group: 8 for binary, 4 for
    // base64.
    EXPECT_EQ(BRX_StringEncoding::binaryStringEncoding().groupLength(), 8);
    EXPECT_EQ(base64.groupLength(), 4);
    EXPECT_EQ(base64.description(), "<Base64 StringEncoder: ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/>");
    EXPECT_EQ(hex.stringByDecoding("6869"), "hi");
    // Bytes that do not form a string are refused rather than returned.
    EXPECT_FALSE(hex.stringByDecoding("FF"));
    // None of these texts is accepted as an alphabet, not even the empty one.
    for (const char* bad : { "", "a", "abc", "aa", "ab\xc3\xa9" })
        EXPECT_FALSE(BRX_StringEncoding::stringEncodingWithString(bad)) << bad;
}

TEST(BRXRecordBuffer, WritesVarintsKeysAndStrings)
{
    struct Case {
        std::uint32_t field;
        std::int32_t value;
        Bytes expected;
    };
    // Each integer is written as a key varint and then a value varint. In readRecord's layout, key
    // 24 is field 3 (24 >> 3) with type 0. The value 300 splits into 172, which is 44 plus the
    // continuation bit, and 2, which is 2 × 128 = 256; 44 + 256 = 300. Negative values take ten
    // bytes because they are sign-extended to 64 bits.
    const Case cases[] = {
        { 3, 0, { 24, 0 } },
        { 3, 1, { 24, 1 } },
        { 3, 127, { 24, 127 } },
        { 3, 128, { 24, 128, 1 } },
        { 3, 300, { 24, 172, 2 } },
        { 3, -1, { 24, 255, 255, 255, 255, 255, 255, 255, 255, 255, 1 } },
        { 3, -2147483647 - 1, { 24, 128, 128, 128, 128, 248, 255, 255, 255, 255, 1 } },
        { 25, 1400000000, { 200, 1, 128, 156, 201, 155, 5 } },
    };
    for (const Case& c : cases) {
        BRXRecordBuffer record;
        record.writeInteger(c.field, c.value);
        EXPECT_EQ(record.bytes(), c.expected) << c.value;
    }
    BRXRecordBuffer record;
    record.writeString(24, "abc");
    // A string's key 194,1 is 66 + 1 × 128 = 194, which is field 24 with type 2. It is followed by
    // the length 3 and the raw characters.
    EXPECT_EQ(record.bytes(), (Bytes { 194, 1, 3, 'a', 'b', 'c' }));
    std::string big(300, 'x');
    record.writeString(1, big); // grows past 256 bytes
    // A length of 300 needs two varint bytes. The total is the 6 earlier bytes, 1 key byte, 2
    // length bytes and 300 characters, and the earlier bytes must survive the growth.
    EXPECT_EQ(record.bytes().size(), 6u + 1 + 2 + 300);
    EXPECT_GE(record.capacity(), record.bytes().size());
    // By the same layout, 160,1 is key 160, which is field 20 with type 0, followed by the value
    // 1.
    EXPECT_EQ(brx_signal_poison_record(), (Bytes { 160, 1, 1 }));
}

// A record read back: field -> values (integers as signed 64-bit, strings as text); the field
// numbers in the order written go to `order` when given.
std::multimap<std::uint32_t, std::string> readRecord(const std::string& sealed, std::vector<std::uint32_t>* order = nullptr)
{
    std::multimap<std::uint32_t, std::string> out;
    auto decoded = BRX_StringEncoding::rfc4648Base64WebsafeStringEncoding().decode(sealed);
    // A failed decode counts as a test failure and yields an empty map.
    EXPECT_TRUE(decoded) << sealed;
    if (!decoded)
        return out;
    const Bytes& b = *decoded;
    size_t at = 0;
    auto varint = [&] {
        std::uint64_t v = 0;
        // Varints are little-endian groups of seven bits, and a set high bit means another byte
        // follows. Reading also stops at the end of the buffer, even in the middle of a value.
        for (int shift = 0; at < b.size(); shift += 7) {
            std::uint8_t byte = b[at++];
            v |= std::uint64_t(byte & 0x7f) << shift;
            if (!(byte & 0x80))
                break;
        }
        return v;
    };
    while (at < b.size()) {
        std::uint64_t key = varint();
        if (order)
            order->push_back(std::uint32_t(key >> 3));
        // The low three bits of the key give the type. Type 0 is read as an integer; any other
        // type is read as a length followed by that many bytes of text.
        if ((key & 7) == 0) {
            // The cast to int64 turns the ten-byte varints of negative values back into negative
            // numbers.
            out.emplace(std::uint32_t(key >> 3), std::to_string(std::int64_t(varint())));
        } else {
            size_t n = varint();
            out.emplace(std::uint32_t(key >> 3), std::string(b.begin() + at, b.begin() + at + n));
            at += n;
        }
    }
    return out;
}

class BRXSignalTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        pf::Clock::useVirtualTime(1400000000);
        brx_signal_reset_for_testing();
        pf::AdvertisingIdentifier::setAdvertisingTrackingEnabled(true);
    }
    void TearDown() override
    {
        pf::AdvertisingIdentifier::setAdvertisingTrackingEnabled(true);
        brx_signal_reset_for_testing();
        pf::Clock::useRealTime();
    }
    std::string sealedOf(const std::string& parameter)
    {
        // Fails the test unless the parameter starts with "ms=", then returns the text after it.
        EXPECT_EQ(parameter.rfind("ms=", 0), 0u) << parameter;
        return parameter.substr(3);
    }
    BannerTestHome home;
};

TEST_F(BRXSignalTest, RequestsCarryTheIdentifierDigestOnlyWhileTrackingIsOn)
{
    brx_signal_init("7.0.0");
    std::string parameter;
    // A non-null output gets 1 and the parameter appended to it.
    EXPECT_EQ(brx_signal_append_request(&parameter), 1);
    auto fields = readRecord(sealedOf(parameter));
    std::string id = pf::AdvertisingIdentifier::advertisingIdentifier();
    pf::Data digest = pf::md5(id);
    BRX_StringEncoding websafe = BRX_StringEncoding::rfc4648Base64WebsafeStringEncoding();
    websafe.setDoPad(false);
    // Field 24 is the MD5 digest of the advertising identifier in unpadded web-safe base64, so its
    // 16 bytes become 22 characters.
    EXPECT_EQ(fields.find(24)->second, websafe.encode(std::string_view(reinterpret_cast<const char*>(digest.data()), digest.size())));
    EXPECT_EQ(fields.find(24)->second.size(), 22u);
    EXPECT_EQ(fields.find(26)->second, "3");
    EXPECT_EQ(fields.find(28)->second, "0");
    EXPECT_EQ(fields.find(2)->second, "7.0.0");
    // Field 25 holds the virtual clock's seconds, 1400000000.
    EXPECT_EQ(fields.find(25)->second, "1400000000");
    EXPECT_EQ(fields.count(3), 0u); // a request asks for nothing else

    pf::AdvertisingIdentifier::setAdvertisingTrackingEnabled(false);
    parameter.clear();
    brx_signal_append_request(&parameter);
    // With tracking off, the request shrinks to the fixed text "ms=5" and carries no record.
    EXPECT_EQ(parameter, "ms=5");
    // A null output gets 0.
    EXPECT_EQ(brx_signal_append_request(nullptr), 0);
}

TEST_F(BRXSignalTest, ClicksCarryEveryGroupInOrderWithUnmodifiedIntegrityValues)
{
    brx_signal_init("7.0.0");
    pf::Clock::advance(30);
    brx_signal_set_touch(12, 34, 5);
    // Because the negative touch is ignored, fields 14 to 16 still carry 12, 34 and 5 from the
    // touch before it.
    brx_signal_set_touch(-1, 1, 1); // ignored
    std::string parameter;
    pf::Random::script({ 36 }); // the active field's noise: 37, with the active bit set
    brx_signal_append_click(std::string("ai-value"), &parameter);
    std::vector<std::uint32_t> order;
    auto fields = readRecord(sealedOf(parameter), &order);
    // The click writes its groups in a fixed order, not in field-number order, and field 20 is not
    // among them.
    EXPECT_EQ(order, (std::vector<std::uint32_t> { 1, 2, 25, 3, 5, 6, 4, 17, 23, 11, 12, 7, 8, 9, 10, 13, 14, 15, 16, 18, 22, 19, 24, 26, 28 }));
    EXPECT_EQ(fields.count(20), 0u);
    // The scripted 36 gives noise of 37, and 37 with bit 16 set is 53.
    EXPECT_EQ(fields.find(3)->second, "53");
    EXPECT_EQ(fields.find(1)->second, "Linux 6.1 (" + pf::DeviceInfo::model() + ")") << "the system's version, not the kernel's";
    // The device-integrity fields say "not modified": an empty trace, no jailbreak, no swizzling.
    EXPECT_EQ(fields.find(13)->second, "");
    EXPECT_EQ(fields.find(22)->second, "0");
    EXPECT_EQ(fields.find(19)->second, "0");
    // Fields 4 and 17 both read 30 after the clock moved 30 seconds past init. Field 23 still
    // reads 1400000000, the clock at init.
    EXPECT_EQ(fields.find(4)->second, "30");
    EXPECT_EQ(fields.find(17)->second, "30");
    EXPECT_EQ(fields.find(23)->second, "1400000000");
    EXPECT_EQ(fields.find(14)->second, "12");
    EXPECT_EQ(fields.find(15)->second, "34");
    EXPECT_EQ(fields.find(16)->second, "5");
    EXPECT_EQ(fields.find(18)->second, "-1"); // no ad view
    long long active = std::stoll(fields.find(3)->second);
    // The active field stays within 0 to 80 and has bit 16 set while the app is active.
    EXPECT_TRUE(active >= 0 && active <= 80 && (active & 16)) << active;

    // After the app resigns active and 10 more seconds pass, field 4 reads -1 while field 17 keeps
    // counting: 30 + 10 = 40. Bit 16 of field 3 is then clear.
    pf::NotificationCenter::defaultCenter().postNotificationName_object(pf::kApplicationWillResignActiveNotification, nullptr);
    pf::Clock::advance(10);
    parameter.clear();
    pf::AdvertisingIdentifier::setAdvertisingTrackingEnabled(false);
    brx_signal_append_click(std::nullopt, &parameter);
    fields = readRecord(sealedOf(parameter));
    EXPECT_EQ(fields.find(4)->second, "-1");
    EXPECT_EQ(fields.find(17)->second, "40");
    EXPECT_FALSE(std::stoll(fields.find(3)->second) & 16);
    for (std::uint32_t absent : { 24u, 26u, 28u }) // tracking off: no identifier fields
        EXPECT_EQ(fields.count(absent), 0u) << absent;
}

TEST_F(BRXSignalTest, CollectsNothingWithoutMaskOrOutput)
{
    std::string out;
    // A zero mask or a null output collects nothing and returns 0.
    EXPECT_EQ(brx_signal_collect(0, std::nullopt, &out), 0);
    EXPECT_EQ(out, "");
    EXPECT_EQ(brx_signal_collect(0x3fff, std::nullopt, nullptr), 0);
    // Collecting before brx_signal_init is expected to set the collector up with version "missing"
    // in field 2.
    EXPECT_EQ(brx_signal_collect(0x1, std::nullopt, &out), 1); // sets itself up as "missing"
    EXPECT_EQ(readRecord(out).find(2)->second, "missing");
}

TEST(BRXGestureUtil, MeasuresWhatCoversTheAdView)
{
    auto window = std::make_shared<pf::View>(pf::Rect(0, 0, 320, 480));
    auto container = std::make_shared<pf::View>(pf::Rect(0, 100, 320, 200));
    // The ad sits at window y 150 to 200: the container's 100 plus the ad's own 50.
    auto ad = std::make_shared<pf::View>(pf::Rect(0, 50, 320, 50)); // window y 150..200
    auto inside = std::make_shared<pf::View>(pf::Rect(0, 0, 1, 1));
    window->addSubview(container);
    container->addSubview(ad);
    ad->addSubview(inside); // the ad's own subviews are not walked
    EXPECT_EQ(BRXGestureUtil::adVisibility(window, ad.get()), 0);
    auto cover = std::make_shared<pf::View>(pf::Rect(10, 160, 20, 10));
    auto apart = std::make_shared<pf::View>(pf::Rect(0, 0, 50, 50));
    window->addSubview(apart);
    window->addSubview(cover);
    // cover spans x 10 to 30 and y 160 to 170, which lies wholly inside the ad, so it covers 20 ×
    // 10 = 200. apart spans y 0 to 50 and does not reach the ad, so it adds nothing.
    EXPECT_EQ(BRXGestureUtil::adVisibility(window, ad.get()), 200);
    cover->setHidden(true);
    // A hidden covering view no longer counts.
    EXPECT_EQ(BRXGestureUtil::adVisibility(window, ad.get()), 0);
    container->setHidden(true);
    // A hidden ancestor leaves the ad itself not visible, which reads -1 rather than an area.
    EXPECT_EQ(BRXGestureUtil::adVisibility(window, ad.get()), -1);
}

} // namespace
