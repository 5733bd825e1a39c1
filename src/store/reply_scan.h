// SPDX-License-Identifier: Apache-2.0
// Judging a reply's declarations before the client builds it.
//
// The client believes what a reply declares: an array header of two
// thousand million elements has it allocate a pointer for each at once and
// walk them all when the reply is released, seconds of work for twenty
// bytes from the store (or from anything posing as one); the newer client
// nests arrays to any depth and releases them recursively. The deadline
// (deadline_io.h) bounds the waiting for bytes, not that work. So every
// reply is scanned, as its bytes arrive, before the client parses any of
// it, and one that declares more than the library could ever use is a
// protocol error at its declaration:
//
//   - more than kMaxReplyElements elements in all its arrays together (the
//     largest listing the library reads is one key per account);
//   - arrays nested deeper than kMaxReplyNesting (the older client's own
//     limit; the library's replies nest two deep at most);
//   - more than kMaxReplyBytes bytes in all (a string is refused at its
//     length line).
//
// The scan knows the kinds both client versions parse; a kind it does not
// know is left to the client, which refuses it itself.
#pragma once

#include <cstddef>

namespace ipmi_redis::store::detail {

inline constexpr long long kMaxReplyElements = 1024 * 1024;
inline constexpr int kMaxReplyNesting = 8;
inline constexpr long long kMaxReplyBytes = 64LL * 1024 * 1024;

// The scan of one reply, fed the reply's bytes from its first one: each
// call is given all of them so far (the same start, more bytes) and goes on
// where the last one stopped.
class ReplyScan {
  public:
    enum class Verdict {
        kIncomplete,  // no verdict yet: more bytes are needed
        kComplete,    // a whole reply within the limits, or one for the client to judge
        kRefused,     // declares too much: refusal() says what
    };

    Verdict scan(const char *data, std::size_t size);

    // The text of a refusal, for the context's error text.
    const char *refusal() const { return refusal_; }

    // Bytes judged so far: after kComplete for a whole reply, its length.
    std::size_t judged() const { return at_; }

  private:
    Verdict refuse(const char *what, long long declared, long long limit);
    // One item ended at at_: true when it was the reply's last.
    bool item_done();

    std::size_t at_ = 0;                     // bytes judged: the start of the next item
    std::size_t searched_ = 0;               // bytes from at_ known to hold no line end
    std::size_t bulk_end_ = 0;               // while a string's bytes arrive: where it ends
    bool done_ = false;                      // a verdict of kComplete was given
    long long elements_ = 0;                 // declared so far, all arrays together
    int depth_ = 0;                          // arrays open
    long long left_[kMaxReplyNesting] = {};  // elements still to come per open array
    char refusal_[96] = {};
};

}  // namespace ipmi_redis::store::detail
