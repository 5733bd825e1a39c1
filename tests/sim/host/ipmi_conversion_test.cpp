// SPDX-License-Identifier: Apache-2.0
// The simulated host converts readings as a real BMC does. Expected values
// are worked out by hand from y = L[(M*x + B*10^Bexp) * 10^Rexp].
#include "ipmi_conversion.h"

#include <gtest/gtest.h>

#include "sim_host.h"

namespace {

// Checks the simulated host's reading conversion in two ways. A table of raw bytes, conversion
// factors and expected results goes straight through sim::ipmi_convert. Then the host call
// ipmi_conv_reading is made twice, first with the default formula and then with a replacement
// callback, and the list of recorded calls is inspected. That second test uses simulator state
// shared across calls, so it resets it first.
struct Case {
    const char *what;
    uint8_t raw;
    // M and B are 10-bit signed values: the low byte, then the top two bits of the msb byte. 0x2C
    // with 0x40 gives 0x12C = 300; 0xD8 with 0xC0 gives 0x3D8 = -40. In r_b the high nibble is the
    // R exponent and the low nibble the B exponent, both signed, so 0xF2 means -1 and 2.
    sim::ConversionFactors factors;  // units1, lin, m_lsb, m_msb, b_lsb, b_msb, r_b
    double expected;
};

// The top two bits of units1 choose how the raw byte is read: 0xF6 is -10 as two's complement,
// while one's complement writes -10 as 0xF5.
constexpr uint8_t kUnsigned = 0x00;
constexpr uint8_t kOnes = 0x40;
constexpr uint8_t kTwos = 0x80;
constexpr uint8_t kNoAnalog = 0xC0;

const Case kCases[] = {
    {"unsigned, M=2", 40, {kUnsigned, 0, 2, 0, 0, 0, 0x00}, 80.0},
    {"tolerance bits of the M byte are not part of M",
     40,
     {kUnsigned, 0, 2, 0x3F, 0, 0, 0x00},
     80.0},
    {"B=-40 from 10-bit two's complement", 100, {kUnsigned, 0, 1, 0, 0xD8, 0xC0, 0x00}, 60.0},
    {"M=-2", 10, {kUnsigned, 0, 0xFE, 0xC0, 0, 0, 0x00}, -20.0},
    {"M=300 uses the top msb bits, R=-2", 50, {kUnsigned, 0, 0x2C, 0x40, 0, 0, 0xE0}, 150.0},
    {"B=3 with Bexp=2, R=-1", 10, {kUnsigned, 0, 1, 0, 3, 0, 0xF2}, 31.0},
    {"B exponent -1", 0, {kUnsigned, 0, 1, 0, 25, 0, 0x0F}, 2.5},
    {"2's complement -10, M=5, R=-1", 0xF6, {kTwos, 0, 5, 0, 0, 0, 0xF0}, -5.0},
    {"2's complement positive", 0x7F, {kTwos, 0, 1, 0, 0, 0, 0x00}, 127.0},
    {"1's complement 0xF5 is -10", 0xF5, {kOnes, 0, 1, 0, 0, 0, 0x00}, -10.0},
    {"1's complement 0xFF is -0", 0xFF, {kOnes, 0, 3, 0, 0, 0, 0x00}, 0.0},
    {"1's complement positive", 0x05, {kOnes, 0, 1, 0, 0, 0, 0x00}, 5.0},
    {"no analog reading", 0x55, {kNoAnalog, 0, 1, 0, 0, 0, 0x00}, 0.0},
    {"ln", 1, {kUnsigned, 0x01, 1, 0, 0, 0, 0x00}, 0.0},
    {"log10 with R=1", 10, {kUnsigned, 0x02, 1, 0, 0, 0, 0x10}, 2.0},
    {"log2", 64, {kUnsigned, 0x03, 1, 0, 0, 0, 0x00}, 6.0},
    {"e", 0, {kUnsigned, 0x04, 1, 0, 0, 0, 0x00}, 1.0},
    {"exp10", 3, {kUnsigned, 0x05, 1, 0, 0, 0, 0x00}, 1000.0},
    {"exp2", 10, {kUnsigned, 0x06, 1, 0, 0, 0, 0x00}, 1024.0},
    {"1/x", 8, {kUnsigned, 0x07, 2, 0, 0, 0, 0x00}, 0.0625},
    {"sqr", 12, {kUnsigned, 0x08, 1, 0, 0, 0, 0x00}, 144.0},
    {"cube", 3, {kUnsigned, 0x09, 1, 0, 0, 0, 0x00}, 27.0},
    {"sqrt", 49, {kUnsigned, 0x0A, 1, 0, 0, 0, 0x00}, 7.0},
    {"cube root", 27, {kUnsigned, 0x0B, 1, 0, 0, 0, 0x00}, 3.0},
    {"non-linear 0x70 as linear", 33, {kUnsigned, 0x70, 1, 0, 0, 0, 0x00}, 33.0},
    {"non-linear 0x7F as linear", 33, {kUnsigned, 0x7F, 2, 0, 0, 0, 0x00}, 66.0},
};

TEST(IpmiConversion, MatchesTheFormulaWorkedByHand) {
    for (const Case &c : kCases) {
        SCOPED_TRACE(c.what);
        // Logarithms, roots and powers of ten need not come out exact in floating point, hence a
        // tolerance instead of equality.
        EXPECT_NEAR(sim::ipmi_convert(c.raw, c.factors), c.expected, 1e-9);
    }
}

TEST(IpmiConversion, HostConversionUsesTheFormulaByDefaultAndRecordsTheCall) {
    sim::reset();
    sim::pause_lock_check();  // called here without the library's locks
    // Neither expected result is -1, so a call that left the output unwritten would fail.
    double reading = -1.0;
    // 2's complement -10, M=5, R=-1.
    ipmi_conv_reading(1, 0xF6, &reading, 0x10, 0xF0, kTwos, 0, 5, 0, 0, 0, 0xF0);
    EXPECT_DOUBLE_EQ(reading, -5.0);
    const auto calls = sim::conversions();
    // Stops here on a wrong count, so calls[0] is never read from an empty list.
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0].raw, 0xF6);
    EXPECT_EQ(calls[0].min, 0x10);
    EXPECT_EQ(calls[0].max, 0xF0);
    EXPECT_EQ(calls[0].r_b_exponents, 0xF0);

    // The default formula would turn the next call, raw 7 with M=1, into 7.0; only the callback
    // can give 42.5.
    sim::set_conversion([](const sim::ConversionCall &) { return 42.5; });
    ipmi_conv_reading(1, 7, &reading, 0, 0, 0, 0, 1, 0, 0, 0, 0);
    EXPECT_DOUBLE_EQ(reading, 42.5);
    EXPECT_EQ(sim::conversions().size(), 2u);
}

}  // namespace
