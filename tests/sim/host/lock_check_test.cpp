// SPDX-License-Identifier: Apache-2.0
// The simulated host's lock-check mode ends the process at a host call made
// with other locks than the host guide names for it, and lets a call with
// the right ones through. Each case runs in a process of its own, so the
// mode, read once from the environment, is on from the first call.
#include <gtest/gtest.h>
#include <pthread.h>

#include <cstdlib>
#include <functional>

#include "sim_host.h"

namespace {

struct Case {
    const char *name;
    bool hold_sdr;
    std::function<void()> call;
    const char *death;  // nullptr: the call goes through
};

void call_psu_info() {
    uint8_t index = 0;
    PsuInfo info{};
    QOR_CMD_GetPSUInfo(&index, 0, &info, 0);
}

TEST(LockCheck, EndsTheProcessAtACallWithoutItsLocks) {
    ASSERT_EQ(setenv("IPMI_REDIS_SIM_LOCK_CHECK", "1", 1), 0);
    const Case cases[] = {
        {"GetSDRRec without sdr_mutex", false, [] { GetSDRRec(1, 0); },
         "GetSDRRec .* without sdr_mutex"},
        {"GetSDRRec under sdr_mutex", true, [] { GetSDRRec(1, 0); }, nullptr},
        {"conversion without sdr_mutex", false,
         [] {
             double value = 0;
             ipmi_conv_reading(1, 0, &value, 0, 0, 0, 0, 1, 0, 0, 0, 0);
         },
         "ipmi_conv_reading .* without sdr_mutex"},
        {"supply details under sdr_mutex", true, call_psu_info,
         "QOR_CMD_GetPSUInfo .* with sdr_mutex held"},
        {"supply details off the task without locks", false, call_psu_info, nullptr},
        {"sleep under sdr_mutex", true, [] { select_sleep(0, 0); },
         "select_sleep .* instance mutex held"},
        {"sleep without locks", false, [] { select_sleep(0, 0); }, nullptr},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        sim::reset();
        const auto run = [&c] {
            if (c.hold_sdr) pthread_mutex_lock(&g_BMCInfo[0].sdr_mutex);
            c.call();
            if (c.hold_sdr) pthread_mutex_unlock(&g_BMCInfo[0].sdr_mutex);
        };
        if (c.death != nullptr) {
            EXPECT_DEATH(run(), c.death);
        } else {
            run();
        }
    }
}

}  // namespace
