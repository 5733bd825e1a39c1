// SPDX-License-Identifier: Apache-2.0
// Caller text split into command words must give exactly the bytes the
// client would send for the same text used as a format, while a '%' the
// client would expand is either literal (whole commands) or refused (value
// formats).
#include "store/command_words.h"

#include <gtest/gtest.h>

#include <string>

#include "client_wire.h"

using ipmi_redis::store::Conversion;
using ipmi_redis::store::split_format;
using ipmi_redis::store::split_words;
using ipmi_redis::store::Words;

using testsupport::client_wire;
using testsupport::wire_of;

TEST(CommandWords, TextWithoutPercentSplitsAsTheClientSplitsIt) {
    // Only the space character ends a word for the client, so the tab in "SET a\tb c" stays inside
    // its word and the text makes three words, not four. Leading, trailing and repeated spaces
    // make no empty words.
    for (const char *text :
         {"GET key", "  GET   key  ", "SET a\tb c", "GET", "  x", "a b  c   d "}) {
        SCOPED_TRACE(text);
        EXPECT_EQ(wire_of(split_words(text)), client_wire(text));
    }
}

TEST(CommandWords, BlanksOnlyMakeNoWords) {
    EXPECT_TRUE(split_words("").empty());
    EXPECT_TRUE(split_words("    ").empty());
}

TEST(CommandWords, PercentInWholeCommandIsLiteral) {
    // No conversion is read here, so "100%%" keeps both its signs, while split_format turns the
    // same pair into one.
    EXPECT_EQ(split_words("GET %s%n"), (Words{"GET", "%s%n"}));
    EXPECT_EQ(split_words("GET 100%% %"), (Words{"GET", "100%%", "%"}));
}

TEST(CommandWords, ValueFormatsGiveTheClientsBytes) {
    struct Case {
        const char *format;
        const char *value;
    };
    // An escaped pair becomes one sign around the value: "SET %%%s%% v" with "y" gives the words
    // SET, %y% and v. An empty value still makes a word of its own, and a value such as "%s%n" is
    // put in as it is, without being read as a format again.
    for (const Case c :
         {Case{"SET %s:Model v", "key text"}, Case{"SET key %s", "two words"},
          Case{"  SET   key:%s  ", "v"}, Case{"SET key %s", ""}, Case{"SET 100%% %s", "x"},
          Case{"SET %%%s%% v", "y"}, Case{"SET k %s", "%s%n"}}) {
        SCOPED_TRACE(c.format);
        const auto words = split_format(c.format, Conversion::kText, c.value);
        ASSERT_TRUE(words.has_value());
        EXPECT_EQ(wire_of(*words), client_wire(c.format, c.value));
    }
    // The splitter takes the number already written as text, while the client formats the int
    // itself; both must give the same bytes, sign included.
    for (const int value : {42, -7, 0}) {
        const auto words =
            split_format("SET PLATFORM:X %d", Conversion::kDecimal, std::to_string(value));
        ASSERT_TRUE(words.has_value());
        EXPECT_EQ(wire_of(*words), client_wire("SET PLATFORM:X %d", value));
    }
}

TEST(CommandWords, TextValueKeepsItsBlanksInOneWord) {
    // The refusal comes from the second conversion, not from the blank in the value, as the next
    // check shows with one conversion.
    EXPECT_EQ(split_format("SET key:%s:Name %s", Conversion::kText, "a b"), std::nullopt);
    EXPECT_EQ(split_format("SET key:%s:Name v", Conversion::kText, "a b"),
              (Words{"SET", "key:a b:Name", "v"}));
}

TEST(CommandWords, FormatsWithoutExactlyTheOneConversionAreRefused) {
    struct Case {
        const char *format;
        Conversion conversion;
    };
    // Each format breaks the rule in its own way: no conversion, two of them, one of the other
    // kind, a flag or width, or a lone '%' at the end. "SET %%s v" counts as none, because the
    // escaped pair uses up both signs and leaves a plain "s".
    for (const Case c :
         {Case{"SET key value", Conversion::kText}, Case{"SET %s %s", Conversion::kText},
          Case{"SET key %d", Conversion::kText}, Case{"SET key %s", Conversion::kDecimal},
          Case{"SET key %s %", Conversion::kText}, Case{"SET key %5d", Conversion::kDecimal},
          Case{"SET key %-s", Conversion::kText}, Case{"SET key %n %s", Conversion::kText},
          Case{"SET key %b", Conversion::kText}, Case{"SET %%s v", Conversion::kText},
          Case{"", Conversion::kText}, Case{"%", Conversion::kDecimal}}) {
        SCOPED_TRACE(c.format);
        EXPECT_EQ(split_format(c.format, c.conversion, "1"), std::nullopt);
    }
}
