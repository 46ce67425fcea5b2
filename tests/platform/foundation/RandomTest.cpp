/*
 * Tests pf::Random's bounded draws and its script, which overrides the generator with given values
 * in order. The script is shared state that later tests also draw from.
 */
#include "platform/foundation/Random.h"

#include <gtest/gtest.h>

#include <set>

using pf::Random;

TEST(Random, DrawsStayBelowTheBoundAndCoverIt)
{
    std::set<std::uint32_t> seen;
    // 2000 draws below 5 make missing any of the five values practically impossible unless the
    // bound is mishandled.
    for (int i = 0; i < 2000; ++i) {
        std::uint32_t value = Random::uniform(5);
        ASSERT_LT(value, 5u);
        seen.insert(value);
    }
    EXPECT_EQ(seen.size(), 5u) << "every value below the bound comes up";
    EXPECT_EQ(Random::uniform(1), 0u);
    EXPECT_EQ(Random::uniform(0), 0u) << "no bound: 0, as the phone answers";
    std::set<std::uint32_t> wide;
    for (int i = 0; i < 8; ++i)
        wide.insert(Random::next());
    EXPECT_GT(wide.size(), 1u);
}

TEST(Random, ScriptedValuesAnswerTheNextDrawsInOrder)
{
    Random::script({ 3, 0, 7, 4000000000u, 9 });
    EXPECT_EQ(Random::scriptedValuesLeft(), 5u);
    EXPECT_EQ(Random::uniform(5), 3u);
    EXPECT_EQ(Random::uniform(5), 0u);
    // Scripted values are reduced by the bound: 7 modulo 5 is 2.
    EXPECT_EQ(Random::uniform(5), 2u) << "taken modulo the bound";
    // next() has no bound, so 4000000000 comes back unchanged.
    EXPECT_EQ(Random::next(), 4000000000u);
    EXPECT_EQ(Random::uniform(0), 0u) << "a draw without bound uses up its value too";
    EXPECT_EQ(Random::scriptedValuesLeft(), 0u);
    EXPECT_LT(Random::uniform(5), 5u) << "the generator answers again";

    Random::script({ 1, 2 });
    Random::script({ 4 });
    EXPECT_EQ(Random::uniform(10), 4u) << "a new script replaces what was left";
    Random::script({ 1 });
    // An empty script clears the leftover 1, so later tests draw from the generator again.
    Random::script({});
    EXPECT_EQ(Random::scriptedValuesLeft(), 0u);
}
