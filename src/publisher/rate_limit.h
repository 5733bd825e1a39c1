// At most one log line a minute for a condition that recurs every pass.
//
// A store that is down, paused or refusing writes makes the same lines come
// back at every pass, several a second with a short interval, and buries
// the rest of the host's log. Each such line (or group of lines) keeps a
// RateLimit: the first occurrence is logged at once, later ones only a
// minute or more after the last line. What the suppressed occurrences
// amount to is told by the line's own counts or by the recovery line of
// failure_log.h.
//
// The time is the caller's, a monotonic clock in milliseconds, so tests can
// follow a day-long outage without waiting for it.
#pragma once

#include <time.h>

#include <cstdint>

namespace ipmi_redis::publisher {

class RateLimit {
  public:
    static constexpr int64_t kPeriodMs = 60 * 1000;

    // Whether a line may be logged at now_ms.
    bool due(int64_t now_ms) const noexcept { return !used_ || now_ms - last_ms_ >= kPeriodMs; }
    // A line is logged at now_ms: the next one waits a period.
    void logged(int64_t now_ms) noexcept {
        used_ = true;
        last_ms_ = now_ms;
    }
    // due(), and when it is, logged().
    bool allow(int64_t now_ms) noexcept {
        if (!due(now_ms)) return false;
        logged(now_ms);
        return true;
    }

  private:
    bool used_ = false;
    int64_t last_ms_ = 0;
};

inline int64_t monotonic_ms() noexcept {
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<int64_t>(now.tv_sec) * 1000 + now.tv_nsec / 1000000;
}

// "pass" or "passes", for counts in log lines.
inline const char *passes_word(uint64_t count) noexcept {
    return count == 1 ? "pass" : "passes";
}

inline const char *publications_word(uint64_t count) noexcept {
    return count == 1 ? "publication" : "publications";
}

}  // namespace ipmi_redis::publisher
