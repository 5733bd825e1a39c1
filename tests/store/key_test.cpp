// SPDX-License-Identifier: Apache-2.0
// Checked key building: a key fits its fixed buffer or is refused whole.
#include "store/key.h"

#include <gtest/gtest.h>

#include <string>

using ipmi_redis::store::format_key;
using ipmi_redis::store::KeyBuffer;

TEST(FormatKey, NinetyNineCharactersFitAHundredDoNot) {
    KeyBuffer key;
    EXPECT_TRUE(format_key(key, sizeof key, "%s", std::string(99, 'k').c_str()));
    EXPECT_EQ(std::string(key).size(), 99u);
    EXPECT_FALSE(format_key(key, sizeof key, "%s", std::string(100, 'k').c_str()));
}
