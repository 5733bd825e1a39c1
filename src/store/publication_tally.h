// SPDX-License-Identifier: Apache-2.0
// How the publications of this thread fared, for whoever reports on them.
//
// The publisher task states once per pass how many publications
// (publication.h) it made and how many of them failed, and logs the first
// error of a failed one; settling the publications is where that becomes known, so
// it counts here as it settles each publication. The tally is per thread,
// as the pipelines are: the task's passes run on one thread, and a host
// thread calling the per-sensor entry point directly keeps a tally of its
// own that nobody reads.
#pragma once

#include <hiredis/hiredis.h>

#include <cstddef>
#include <cstdint>

namespace ipmi_redis::store {

struct PublicationTally {
    static constexpr std::size_t kErrorSize = 128;

    uint32_t made;    // publications that sent a command or tried to
    uint32_t failed;  // of those, the ones with a command that got an error reply or none
    // Commands of any kind (a publication's, or a write every pass makes
    // whatever changed) that the store refused: an error reply saying it
    // takes no writes now (OOM, MISCONF, READONLY, LOADING, NOREPLICAS,
    // MASTERDOWN). Counted even when no publication failed.
    uint32_t refused;
    // The error reply, or the connection's error, of the first failed
    // command, else the first refusal; empty when nothing failed.
    char first_error[kErrorSize];
    bool first_is_refusal;  // first_error is a refusal, not a failed publication's
};

// This thread's tally since the last call, which starts a new one.
PublicationTally take_publication_tally() noexcept;

namespace detail {

// A publication's replies are all in: counts it, as failed or not. One that
// sent nothing and did not fail is not counted.
void tally_settled(bool sent, bool failed) noexcept;

// A command of a publication got this reply (an error reply, or null when
// none came back on context). Keeps the first such text of the tally.
void tally_error(const redisContext *context, const redisReply *reply) noexcept;

// Every reply read from the store: counts a refusal (see `refused`).
void tally_reply(const redisReply *reply) noexcept;

}  // namespace detail

}  // namespace ipmi_redis::store
