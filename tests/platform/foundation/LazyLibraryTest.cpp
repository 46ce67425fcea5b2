#include "platform/foundation/LazyLibrary.h"

#include <gtest/gtest.h>

#include <zlib.h>

namespace {

// A library the program links anyway, opened through the table as a lazily loaded one would be.
#define TEST_ZLIB_FUNCTIONS(X) X(crc32) X(zlibVersion)
struct ZlibForTest {
    PF_LAZY_LIBRARY_MEMBERS(TEST_ZLIB_FUNCTIONS)
    PF_LAZY_LIBRARY_FUNCTIONS(ZlibForTest, "libz.so.1", TEST_ZLIB_FUNCTIONS)
};

TEST(LazyLibrary, TheTableCallsTheLibrarysOwnFunctionsAndIsMadeOnce)
{
    const ZlibForTest& z = ZlibForTest::functions();
    EXPECT_EQ(&z, &ZlibForTest::functions());
    const unsigned char text[] = "Tiskaverun";
    EXPECT_EQ(z.crc32(0, text, 10), ::crc32(0, text, 10));
    EXPECT_STREQ(z.zlibVersion(), ::zlibVersion());
}

// A broken installation ends the program at the first call, naming the library and what is wrong.
TEST(LazyLibraryDeathTest, AMissingLibraryOrFunctionEndsTheProgramWithTheReason)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_DEATH(pf::LazyLibrary::open("libtiskaverun-none.so.1"), "Cannot load libtiskaverun-none.so.1: ");
    void* z = pf::LazyLibrary::open("libz.so.1");
    ASSERT_NE(z, nullptr);
    EXPECT_DEATH(pf::LazyLibrary::function(z, "libz.so.1", "no_such_function"), "Cannot load libz.so.1: it has no no_such_function");
}

} // namespace
