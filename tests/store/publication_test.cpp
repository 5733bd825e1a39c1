// SPDX-License-Identifier: Apache-2.0
// Publications and their failure marks (store/publication.h): a value
// recorded as published becomes the publication's "unknown" value when any
// command of its publication got an error reply or none, once all their
// replies are read, also when something changed the value again since (the
// store may not hold that either); not when the commands went through, and
// never for a publication that sent nothing. The tally of publications
// counts each publication once, as made and as failed.
#include "store/publication.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <string>

#include "store/command.h"
#include "store/connection.h"
#include "store/pipeline.h"
#include "store/publication_tally.h"
#include "store_test.h"

namespace store = ipmi_redis::store;

class PublicationMark : public testsupport::StoreTest {
  protected:
    void SetUp() override {
        StoreTest::SetUp();
        server().set("text", "not a number");  // INCR on it is an error reply
    }
};

TEST_F(PublicationMark, FailedCommandMarksTheValueUnknownAtTheDrain) {
    for (const char *pipelining : {"1", "0"}) {
        SCOPED_TRACE(pipelining);
        setenv("IPMI_REDIS_PIPELINE", pipelining, 1);
        const store::Connection connection = store::connect();
        redisContext *c = connection.get();
        constexpr uint16_t kUnknown = 0xFFFF;
        uint16_t ok = 1, failed = 1, changed_since = 1, silent = 1;
        {
            const store::PassScope scope(c);
            {
                store::Publication publication(c);
                store::send(c, "SET %s %s", "a", "1");
                ok = 2;
                publication.mark_on_failure(ok, kUnknown);
            }
            {
                store::Publication publication(c);
                store::send(c, "SET %s %s", "b", "1");
                store::send(c, "INCR %s", "text");
                failed = 2;
                publication.mark_on_failure(failed, kUnknown);
            }
            {
                store::Publication publication(c);
                store::send(c, "INCR %s", "text");
                changed_since = 2;
                publication.mark_on_failure(changed_since, kUnknown);
            }
            changed_since = 3;  // a later publication of the same value
            {
                store::Publication publication(c);
                silent = 2;
                publication.mark_on_failure(silent, kUnknown);
            }
        }
        EXPECT_EQ(ok, 2);
        EXPECT_EQ(failed, kUnknown);
        // With pipelining the failure is seen at the end of the scope, after
        // the later change; without, at once, and the later change stands.
        EXPECT_EQ(changed_since, std::string(pipelining) == "1" ? kUnknown : 3);
        EXPECT_EQ(silent, 2);
        // The one that sent nothing is no publication; the first error is kept.
        const store::PublicationTally tally = store::take_publication_tally();
        EXPECT_EQ(tally.made, 3u);
        EXPECT_EQ(tally.failed, 2u);
        EXPECT_STREQ(tally.first_error, "ERR value is not an integer or out of range");
        EXPECT_EQ(store::take_publication_tally().made, 0u);
    }
    unsetenv("IPMI_REDIS_PIPELINE");
}

TEST_F(PublicationMark, CommandsOnABrokenConnectionFailTheirPublication) {
    const store::Connection connection = store::connect();
    redisContext *c = connection.get();
    uint8_t value = 0;
    {
        const store::PassScope scope(c);
        server().stop();
        store::Publication publication(c);
        store::send(c, "SET %s %s", "a", "1");
        store::drain(c);                        // the connection breaks here
        store::send(c, "SET %s %s", "b", "1");  // not even appended
        value = 1;
        publication.mark_on_failure(value, uint8_t{0xFF});
    }
    EXPECT_EQ(value, 0xFF);
    const store::PublicationTally tally = store::take_publication_tally();
    EXPECT_EQ(tally.failed, 1u);
    EXPECT_STREQ(tally.first_error, c->errstr);
}

TEST_F(PublicationMark, OutsideEveryScopeNothingIsTracked) {
    const store::Connection connection = store::connect();
    redisContext *c = connection.get();
    uint8_t value = 0;
    store::Publication publication(c);
    store::send(c, "INCR %s", "text");
    value = 1;
    publication.mark_on_failure(value, uint8_t{0xFF});
    EXPECT_EQ(value, 1);
}
