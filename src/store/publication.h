// A publication: the commands that write one change into the store, and
// how to take the publisher's record of that change back if they fail.
//
// The publisher's change tables say what the store holds, so that an
// unchanged sensor is not written again. A write the store refused (an
// error reply such as OOM, MISCONF or LOADING) or never answered (the
// connection broke or timed out) must therefore not be recorded as
// published, or the change would never reach the store. With pipelining the
// replies of a pass may be read only at its end, long after the stage moved
// on, so the stage says up front what to restore:
//
//   const old_data_entry before = entry;
//   store::Publication publication(context);
//   ...sends..., then update entry...
//   publication.restore_on_failure(entry, before);
//
// When any command sent between the two lines gets an error reply or none,
// entry is put back to `before` once all their replies are in, unless
// something changed it again meanwhile; the next pass then finds the change
// again and publishes it again. A publication that sent nothing never
// fails. Outside every PassScope (no pipeline state to keep the record in)
// nothing is tracked.
#pragma once

#include <hiredis/hiredis.h>

#include <cstring>
#include <type_traits>

#include "store/pipeline.h"

namespace ipmi_redis::store {

class Publication {
  public:
    explicit Publication(redisContext *context) noexcept;
    // Forgets the publication if restore_on_failure() was not called (the
    // stage ended early and recorded nothing).
    ~Publication();
    Publication(const Publication &) = delete;
    Publication &operator=(const Publication &) = delete;

    template <typename T>
    void restore_on_failure(T &target, const T &before) noexcept {
        static_assert(std::is_trivially_copyable_v<T>);
        static_assert(sizeof(T) <= detail::UndoRecord::kMaxBytes);
        close(&target, &before, sizeof(T));
    }

  private:
    void close(void *target, const void *before, std::size_t size) noexcept;

    redisContext *context_;
    bool open_ = false;  // this publication's record is the open one of the log
};

}  // namespace ipmi_redis::store
