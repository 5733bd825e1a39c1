// SPDX-License-Identifier: Apache-2.0
// Sending store commands.
//
// Every command of the library goes through these two functions. Formats are
// string literals checked by the compiler; caller data always travels as
// arguments, so blanks and '%' in values never change the command.
//
// query() waits for the reply and hands it to the caller. send() is for
// commands whose reply is only released: keeping the two apart lets a run of
// send() calls be pipelined without changing the callers. While a PassScope
// is open on the context (pipeline.h) send() only appends its command, and
// query() first reads every reply still pending, so commands reach the store
// and take effect in the order they were issued either way.
#pragma once

#include <hiredis/hiredis.h>

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "store/pipeline.h"
#include "store/reply.h"
#include "store/word_layout.h"

namespace ipmi_redis::store {

// Sends one command and returns its reply (null when none came back).
Reply query(redisContext *context, const char *format, ...) __attribute__((format(printf, 2, 3)));

// Sends one command whose reply is released unseen. Returns false when no
// reply came back (broken connection). Inside a PassScope the reply is read
// later: false then means the command could not be appended or the
// connection had already failed; use a Batch where a caller must know
// whether each reply arrived.
bool send(redisContext *context, const char *format, ...) __attribute__((format(printf, 2, 3)));

// A short command whose words never change, in the wire protocol, laid out
// once (as send() would lay it out) for a command sent on every call:
//
//   static const store::LaidOutCommand kLimit("SET PLATFORM:MAX_PWM_OUTPUTS %d", 16);
//   store::send(context, kLimit);
//
// The text lives in the object itself, so a static one needs no destructor
// (the task may still be sending while the host process exits).
class LaidOutCommand {
  public:
    static constexpr std::size_t kMaxSize = 128;

    explicit LaidOutCommand(const char *format, ...) __attribute__((format(printf, 2, 3)));
    // Empty when the format holds a conversion the fast layout does not take
    // (command_format.h) or the command is longer than kMaxSize.
    std::string_view protocol() const { return {text_, size_}; }

  private:
    char text_[kMaxSize];
    std::size_t size_ = 0;
};

// send() of a command laid out beforehand; a command that could not be laid
// out counts as one that could not be appended.
bool send(redisContext *context, const LaidOutCommand &command);

// Whether commands on the context are pipelined (a PassScope is open on it
// and pipelining is on): only then can send_watched() be used.
bool pipelined(const redisContext *context);

// Sends one command inside the context's pipeline whose reply the caller
// needs, but not before the pipeline reads it: the reply goes to
// watcher.replied(token, reply) when it is read with the others (at the
// next query, drain or the end of the outermost scope), null when none came
// back. Nothing waits for it here, and it does not count towards the
// pipeline's kMaxPending (pipeline.h): the sender bounds how many of its
// commands wait, as their replies take its memory. False when the command
// could not be appended (the watcher is then not called) or the context is
// not pipelined.
bool send_watched(redisContext *context, detail::ReplyWatcher &watcher, uint64_t token,
                  const char *format, ...) __attribute__((format(printf, 4, 5)));

// send_watched() of a command laid out at compile time (word_layout.h) with
// its values in order; false also when their number is not the layout's.
bool send_watched(redisContext *context, detail::ReplyWatcher &watcher, uint64_t token,
                  const WordLayout &layout, const std::string_view *values, std::size_t count);

namespace detail {
// send() of a command already in the wire protocol (LaidOutCommand,
// SetUnder); an empty text counts as a command that could not be appended.
bool send_laid_out(redisContext *context, std::string_view protocol);
}  // namespace detail

// The same with an argument vector, for commands whose words come from data.
Reply query_argv(redisContext *context, int argc, const char **argv, const size_t *lengths);

}  // namespace ipmi_redis::store
