// SPDX-License-Identifier: Apache-2.0
// SET commands under one base key lay out exactly the bytes the client's
// formatter makes of "SET %s:%s %s", "SET %s:%s %d" and "SET %s:%s %.Nf".
#include "store/set_under.h"

#include <gtest/gtest.h>
#include <hiredis/hiredis.h>
#include <sys/socket.h>
#include <unistd.h>

#include <climits>
#include <functional>
#include <string>

#include "client_wire.h"
#include "store/pipeline.h"

namespace store = ipmi_redis::store;

namespace {

// What send() appended to the context's output buffer: the command stays
// pending inside a pass scope; a peer answers it before the scope ends.
std::string sent(const std::function<bool(redisContext *)> &send, bool *ok = nullptr) {
    int fds[2];
    if (socketpair(AF_UNIX, SOCK_STREAM, 0, fds) != 0) return "no socket pair";
    redisContext *context = redisConnectFd(fds[0]);
    std::string bytes;
    {
        const store::PassScope pass(context);
        const bool appended = send(context);
        if (ok != nullptr) *ok = appended;
        // The copy is taken inside the scope because its end flushes the buffer. Taking the length
        // from sdslen keeps every byte, whatever the value holds.
        bytes.assign(context->obuf, sdslen(context->obuf));
        // The answer waits in the socket pair, so the scope can read it as it closes without a
        // second thread; with no answer there, that read would block.
        if (write(fds[1], "+OK\r\n", 5) != 5) bytes = "no answer";
    }
    // Freeing the context also closes fds[0], so only the peer's end is closed by hand.
    redisFree(context);
    close(fds[1]);
    return bytes;
}

// The base has colons of its own; the field follows after one more, as in
// "...:PowerSupplies:81:Model".
const char kBase[] = "Redfish:Chassis:Self:PowerSubsystem:PowerSupplies:81";

TEST(SetUnder, TextAsTheClientLaysOutPercentS) {
    // Blanks, quotes and line ends in a value must stay within one argument, and an empty value is
    // still sent, with length 0.
    for (const char *value : {"OK", "", "PS Off", "100% \"quoted\"\r\n", "  blanks  "}) {
        SCOPED_TRACE(value);
        EXPECT_EQ(
            sent([&](redisContext *c) { return store::SetUnder(kBase).send(c, "Model", value); }),
            testsupport::client_wire("SET %s:%s %s", kBase, "Model", value));
    }
}

TEST(SetUnder, NumbersAsTheClientLaysOutPercentDAndFixed) {
    for (const int value : {0, 7, -40, INT_MAX, INT_MIN}) {
        SCOPED_TRACE(value);
        EXPECT_EQ(sent([&](redisContext *c) {
                      return store::SetUnder(kBase).send(c, "OutputPower", value);
                  }),
                  testsupport::client_wire("SET %s:%s %d", kBase, "OutputPower", value));
    }
    // Rounding, sign and width all matter here: 0.0005 gives "0.0" with one decimal and "0.001"
    // with three, -0.0 keeps its minus sign, and 1e300 has 301 digits before the point.
    for (const double value : {0.0, -0.0, 12.05, 2.675, 0.0005, 1e300, __builtin_inf(),
                               -__builtin_inf(), __builtin_nan("")}) {
        SCOPED_TRACE(value);
        EXPECT_EQ(sent([&](redisContext *c) {
                      return store::SetUnder(kBase).send(c, "OutputVoltage", value, 1);
                  }),
                  testsupport::client_wire("SET %s:%s %.1f", kBase, "OutputVoltage", value));
        EXPECT_EQ(sent([&](redisContext *c) {
                      return store::SetUnder(kBase).send(c, "OutputCurrent", value, 3);
                  }),
                  testsupport::client_wire("SET %s:%s %.3f", kBase, "OutputCurrent", value));
    }
}

TEST(SetUnder, ABaseLongerThanItHoldsSendsNothing) {
    // A base of exactly kMaxBase characters is still taken; one more is refused whole, not cut
    // short.
    const std::string longest(store::SetUnder::kMaxBase, 'k');
    EXPECT_EQ(sent([&](redisContext *c) { return store::SetUnder(longest).send(c, "Name", "v"); }),
              testsupport::client_wire("SET %s:%s %s", longest.c_str(), "Name", "v"));
    // Starts true, so that only a false returned by send() can satisfy the last check.
    bool ok = true;
    const std::string too_long = longest + "k";
    EXPECT_EQ(
        sent([&](redisContext *c) { return store::SetUnder(too_long).send(c, "Name", "v"); }, &ok),
        "");
    EXPECT_FALSE(ok);
}

}  // namespace
