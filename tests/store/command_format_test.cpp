// SPDX-License-Identifier: Apache-2.0
// The library's command layout sends exactly the bytes the client library's
// own formatter would, for every shape of format the library uses and for
// those it leaves to the client.
#include "store/command_format.h"

#include <gtest/gtest.h>
#include <hiredis/hiredis.h>

#include <string>

#include "client_wire.h"
#include "store/command.h"

using ipmi_redis::store::detail::format_command;

namespace {

// The client's own bytes for the same format and values.
template <typename... Values>
std::string client(const char *format, Values... values) {
    const std::string wire = testsupport::client_wire(format, values...);
    return wire.empty() ? "refused" : wire;
}

template <typename... Values>
std::string ours(const char *format, Values... values) {
    std::string out;
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wformat-nonliteral"
#pragma GCC diagnostic ignored "-Wformat-security"
    return format_command(out, format, values...) ? out : "refused";
#pragma GCC diagnostic pop
}

#define EXPECT_SAME_BYTES(...)                             \
    do {                                                   \
        SCOPED_TRACE(#__VA_ARGS__);                        \
        EXPECT_EQ(ours(__VA_ARGS__), client(__VA_ARGS__)); \
    } while (0)

TEST(CommandFormat, SplitsAtTheFormatsOwnBlanksOnly) {
    EXPECT_SAME_BYTES("SET PLATFORM:MAX_PWM_OUTPUTS %d", 16);
    EXPECT_SAME_BYTES(" KEYS Redfish:Systems:%s:Storage:*:Name", "Self");
    EXPECT_SAME_BYTES("SET   a    b  ");
    EXPECT_SAME_BYTES("SET %s:Model %s", "Redfish:Chassis:Self", "value with blanks");
    EXPECT_SAME_BYTES("HSET %s %s %s", "key", "", "empty field value");
    EXPECT_SAME_BYTES("SET %s%s %s", "", "", "");
    EXPECT_SAME_BYTES("SET k %s", "100% \"quoted\"\r\n");
    EXPECT_SAME_BYTES("SET k 100%%");
    EXPECT_SAME_BYTES("SET k 5%");
    EXPECT_SAME_BYTES("");
    EXPECT_SAME_BYTES("   ");
}

TEST(CommandFormat, NumbersAsTheClientPrintsThem) {
    EXPECT_SAME_BYTES("SET %s%s%d%s%d", "Redfish:Chassis:Self:Thermal:", "Temperatures:", 12, "_",
                      0);
    EXPECT_SAME_BYTES("SET k %d %d %i", -2147483647 - 1, 2147483647, -7);
    EXPECT_SAME_BYTES("SET k %u %u", 0u, 4294967295u);
    EXPECT_SAME_BYTES("HSET k Pass %llu Time %s DurationUs %llu", 0ULL, "2026-12-25T10:00:00Z",
                      18446744073709551615ULL);
    EXPECT_SAME_BYTES("SET k %lld %lld %lld", -9223372036854775807LL - 1, 9223372036854775807LL,
                      -1LL);
    EXPECT_SAME_BYTES("SET k %f %f %f", 0.0, -12.5, 123456.0000004);
    EXPECT_SAME_BYTES("SET k %f", 1e300);  // longer than the scratch: the client's road
}

// The supply details are written with %.1f and %.3f: the C library's
// rounding (the exact binary value, ties to even), signs, huge values and the
// names of the values that are no number must all come out as the client's.
TEST(CommandFormat, FixedPrecisionAsTheClientPrintsIt) {
    const double values[] = {0.0,
                             -0.0,
                             0.05,
                             0.15,
                             0.25,
                             1.0005,
                             2.675,
                             -2.675,
                             -0.04,
                             -0.05,
                             12.3456,
                             999.9999,
                             1e15,
                             -1e15,
                             1e20,
                             4e-320,
                             1e300 / 1e10,
                             __builtin_inf(),
                             -__builtin_inf(),
                             __builtin_nan("")};
    for (const double v : values) {
        EXPECT_SAME_BYTES("SET %s:OutputVoltage %.1f", "Redfish:Chassis:Self:PSU1", v);
        EXPECT_SAME_BYTES("SET %s:OutputCurrent %.3f", "Redfish:Chassis:Self:PSU1", v);
        EXPECT_SAME_BYTES("SET k %.0f%.2f %.12f", v, v, v);
    }
    EXPECT_SAME_BYTES("SET k %.99f", 1.0 / 3);
    EXPECT_SAME_BYTES("SET k %.1f", 1e300);  // longer than the scratch: the client's road
    EXPECT_SAME_BYTES("SET k v%.3fw %.1f%%", 1.5, 2.25);
}

TEST(CommandFormat, OtherConversionsAreLeftToTheClient) {
    EXPECT_SAME_BYTES("SET k %02x%02x", 0xab, 0x1);
    EXPECT_SAME_BYTES("SET k %ld %lu", -5L, 7UL);
    EXPECT_SAME_BYTES("SET k %lli %hhu %llx", -5LL, 255, 255ULL);
    EXPECT_SAME_BYTES("SET k %5.2f", 3.14159);
    EXPECT_SAME_BYTES("SET k %.f %.123f %.3e %.3g", 2.5, 0.1, 3.14159, 3.14159);
    EXPECT_SAME_BYTES("SET %b %s", "bin\0ary", static_cast<size_t>(7), "after");
    EXPECT_EQ(ours("SET k %q", 1), client("SET k %q", 1));
}

TEST(CommandFormat, LongCommandsAndManyArguments) {
    const std::string big(100000, 'x');
    EXPECT_SAME_BYTES("SET Redfish:InventoryData:PostStatus:PlatformInfo %s", big.c_str());
    EXPECT_SAME_BYTES(
        "A %s B %s C %s D %s E %s F %s G %s H %s I %s J %s K %s L %s M %s N %s O %s P %s Q "
        "%s R %s S %s T %s U %s V %s W %s X %s Y %s Z",
        "1", "2", "3", "4", "5", "6", "7", "8", "9", "10", "11", "12", "13", "14", "15", "16", "17",
        "18", "19", "20", "21", "22", "23", "24", "25");
    // An event entry: 32 words, some of them empty values.
    EXPECT_SAME_BYTES(
        "XADD %s MAXLEN ~ %s %s Time %s MessageId %s MessageArgs %s Severity %s "
        "OriginOfCondition %s SensorNumber %s Name %s Reading %s Unit %s State %s PreviousState %s "
        "Detail %s",
        "PLATFORM:IpmiRedis:Events", "1000", "1798194370102-0", "2026-12-25T10:26:10.102Z",
        "SensorEvent.1.0.ReadingAboveUpperCautionThreshold", "[\"CPU0_Temp\",\"90\"]", "Warning",
        "/redfish/v1/Chassis/Self/Sensors/1", "1", "CPU0_Temp", "90", "Cel", "Warning", "", "");
    // As many words as the layout holds, and one more.
    std::string format = "SET";
    for (int i = 1; i < 48; ++i) format += " w" + std::to_string(i);
    EXPECT_SAME_BYTES(format.c_str());
    format += " %d";
    EXPECT_SAME_BYTES(format.c_str(), 49);
}

// A command laid out once per process, as send() lays it out: the PWM limits.
TEST(CommandFormat, CommandsLaidOutOnceAreTheClientsBytes) {
    const ipmi_redis::store::LaidOutCommand limit("SET %s %d", "PLATFORM:MAX_PWM_OUTPUTS", 16);
    EXPECT_EQ(std::string(limit.protocol()), client("SET %s %d", "PLATFORM:MAX_PWM_OUTPUTS", 16));
    // Refused, or longer than it holds: empty, and send() sends nothing.
    EXPECT_TRUE(ipmi_redis::store::LaidOutCommand("SET k %x", 15).protocol().empty());
    const std::string long_key(ipmi_redis::store::LaidOutCommand::kMaxSize, 'k');
    EXPECT_TRUE(
        ipmi_redis::store::LaidOutCommand("SET %s %d", long_key.c_str(), 1).protocol().empty());
}

}  // namespace
