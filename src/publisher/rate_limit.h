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
#include <cstdio>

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

// A condition that may come back pass after pass (the store evicting keys,
// another client rewriting a key of ours): one line when it starts, at most
// one a minute while it lasts, with the times it happened since the line
// before, and one when it is over, with what it came to. A condition seen
// once gives its first line only. The end is the first pass without it once
// a minute has passed since the last line; one that comes back before then
// continues, so a flapping condition logs no more than a steady one.
class Recurrence {
  public:
    enum class Line { kNone, kFirst, kAgain, kEnded };
    struct Due {
        Line line;
        uint64_t since_last;  // occurrences not told by a line before
        uint64_t total;       // since the condition started
        int64_t lasted_ms;    // kEnded: from its first to its last occurrence
    };

    // One pass ended at now_ms; `times` occurrences of the condition in it.
    Due pass(int64_t now_ms, uint64_t times) noexcept {
        Due due{Line::kNone, 0, 0, 0};
        if (times > 0) {
            if (!active_) {
                active_ = true;
                first_ms_ = now_ms;
                total_ = 0;
                told_ = false;
            }
            last_ms_ = now_ms;
            since_last_ += times;
            total_ += times;
            if (lines_.allow(now_ms)) {
                due = {told_ ? Line::kAgain : Line::kFirst, since_last_, total_, 0};
                told_ = true;
                since_last_ = 0;
            }
        } else if (active_ && lines_.due(now_ms)) {
            if (total_ > 1) {
                lines_.logged(now_ms);
                due = {Line::kEnded, since_last_, total_, last_ms_ - first_ms_};
            }
            active_ = false;
            since_last_ = 0;
        }
        return due;
    }

  private:
    RateLimit lines_;
    bool active_ = false;
    bool told_ = false;  // the condition's first line was logged
    int64_t first_ms_ = 0;
    int64_t last_ms_ = 0;
    uint64_t since_last_ = 0;
    uint64_t total_ = 0;
};

// Whether the line is one to log now (the first, or one that comes back).
inline bool logs(const Recurrence::Due &due) noexcept {
    return due.line == Recurrence::Line::kFirst || due.line == Recurrence::Line::kAgain;
}

// " (<n> <what> since the last line)" for a line that comes back; empty for
// the first.
inline void again_text(char (&out)[48], const Recurrence::Due &due, const char *what) noexcept {
    out[0] = '\0';
    if (due.line == Recurrence::Line::kAgain) {
        std::snprintf(out, sizeof out, " (%llu %s since the last line)",
                      static_cast<unsigned long long>(due.since_last), what);
    }
}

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
