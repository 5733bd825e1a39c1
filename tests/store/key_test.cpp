// SPDX-License-Identifier: Apache-2.0
// Checked key building: a key fits its fixed buffer or is refused whole,
// and a key measured before it is built has the length it is built with.
#include "store/key.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

using ipmi_redis::store::format_key;
using ipmi_redis::store::KeyBuffer;

TEST(FormatKey, NinetyNineCharactersFitAHundredDoNot) {
    KeyBuffer key;
    EXPECT_TRUE(format_key(key, sizeof key, "%s", std::string(99, 'k').c_str()));
    EXPECT_EQ(std::string(key).size(), 99u);
    EXPECT_FALSE(format_key(key, sizeof key, "%s", std::string(100, 'k').c_str()));
}

// A recipe's measured length is what its format writes, part by part: the
// check made before a key is built and the key built cannot disagree,
// neither at the buffer's limit.
namespace {
inline constexpr char kByNumber[] = "%s:%d:Key";
inline constexpr char kUnder[] = "%s%s";
inline constexpr char kTyped[] = "%s%s%d%s%d";
}  // namespace

TEST(KeyRecipe, MeasuresWhatItFormats) {
    using ipmi_redis::store::key_recipe;
    using ipmi_redis::store::KeyPart;
    const std::string base(90, 'b');
    const KeyPart part{base.c_str(), base.size()};
    const uint8_t number = 255;
    const int negative = -7;
    const auto check = [](const auto &recipe, std::size_t expected) {
        KeyBuffer key;
        EXPECT_EQ(recipe.length(), expected);
        EXPECT_EQ(recipe.format(key, sizeof key), expected < sizeof key);
        if (expected < sizeof key) {
            EXPECT_EQ(std::string(key).size(), expected);
        }
    };
    check(key_recipe<kByNumber>("Redfish:Chassis:Self:Sensors", number), 36);
    check(key_recipe<kByNumber>("", negative), 7);
    check(key_recipe<kTyped>("Thermal:", "Fans:", 0, "_", number), 18);
    check(key_recipe<kUnder>(part, ":Status45"), 99);
    check(key_recipe<kUnder>(part, ":Status456"), 100);
}
