// SPDX-License-Identifier: Apache-2.0
// A publication: the commands that write one change into the store, and
// what the publisher's record of that change becomes if they fail.
//
// The publisher's change tables say what the store holds, so that an
// unchanged sensor is not written again. A publication whose commands did
// not all succeed (an error reply such as OOM, MISCONF or LOADING, no reply,
// a broken connection) may have been applied in full (only the reply was
// lost), in part (the store took the deletes and refused the writes) or not
// at all. Neither the value from before nor the new one is then known to be
// in the store, so the stage's record of it becomes "unknown": a value that
// makes the next handling publish the whole current state, as a first
// publication would. With pipelining the replies of a pass may be read only
// at its end, long after the stage moved on, so the stage says up front
// what "unknown" is for its record:
//
//   store::Publication publication(context);
//   ...sends..., then update entry...
//   publication.mark_on_failure(entry, unknown_entry);
//
// When any command sent between the two lines gets an error reply or none,
// entry is set to unknown_entry once all their replies are in, whatever
// happened to it meanwhile (marking it unknown is never wrong; keeping a
// value the store may not hold is). A publication that sent nothing never
// fails. Outside every PassScope (no pipeline state to keep the record in)
// nothing is tracked.
#pragma once

#include <hiredis/hiredis.h>

#include <cstdint>
#include <cstring>
#include <type_traits>

#include "store/pipeline.h"

namespace ipmi_redis::store {

class Publication {
  public:
    // Whether the publication counts in the thread's tally
    // (publication_tally.h). Writes that are not the publisher's
    // publications (supply details written on every pass, the delay timer
    // written again, the account clean-up) are tracked the same way but not
    // counted. The PWM limits, sent on every call with nothing recorded of
    // them, are in no publication at all.
    enum class Tally : uint8_t { kCounted, kNotCounted };

    explicit Publication(redisContext *context, Tally tally = Tally::kCounted) noexcept;
    // Forgets the publication if mark_on_failure() was not called (the
    // stage ended early and recorded nothing).
    ~Publication();
    Publication(const Publication &) = delete;
    Publication &operator=(const Publication &) = delete;

    template <typename T>
    void mark_on_failure(T &target, const T &unknown) noexcept {
        static_assert(std::is_trivially_copyable_v<T>);
        static_assert(sizeof(T) <= detail::PublicationRecord::kMaxBytes);
        close(&target, &unknown, sizeof(T));
    }

    // Whether the last failure of the publication marked on `target` was a
    // key of another type (WRONGTYPE: another client replaced one of its
    // hashes with a string, ...), so that the next one deletes its keys
    // before it writes them. Once: the call forgets it. Per thread, like
    // the pipelines; a few targets are kept.
    static bool take_wrong_type(const void *target) noexcept;

  private:
    void close(void *target, const void *unknown, std::size_t size) noexcept;

    redisContext *context_;
    bool open_ = false;  // this publication's record is the open one of the log
};

}  // namespace ipmi_redis::store
