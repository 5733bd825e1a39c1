// SPDX-License-Identifier: Apache-2.0
// Benchmark support: replay of a captured command stream (see replay.h).
#include "replay.h"

#include <stdexcept>

namespace bench {

namespace {

// Turns captured commands into argument vectors once, then sends the same stream either way; both
// replays drop the replies and throw when one is missing.
void release(void *reply) {
    if (reply == nullptr) throw std::runtime_error("replay: no reply");
    freeReplyObject(reply);
}

}  // namespace

Stream capture(const std::vector<testsupport::SeenCommand> &seen) {
    Stream stream(seen.size());
    for (std::size_t i = 0; i < seen.size(); ++i) {
        Command &command = stream[i];
        // The words are copied first, because argv points into this copy, which may outlive the
        // captured input; copying a Stream would leave argv pointing at the source's strings.
        command.words = seen[i].argv;
        for (const std::string &word : command.words) {
            command.argv.push_back(word.data());
            command.lengths.push_back(word.size());
        }
    }
    return stream;
}

void replay_one_at_a_time(redisContext *c, const Stream &stream) {
    for (const auto &command : stream) {
        release(redisCommandArgv(c, command.count(), command.argv.data(), command.lengths.data()));
    }
}

void replay_as_one_pipeline(redisContext *c, const Stream &stream) {
    for (const auto &command : stream) {
        // Appending only fills the output buffer; the first redisGetReply below sends it, and one
        // reply must then be read per command.
        if (redisAppendCommandArgv(c, command.count(), command.argv.data(),
                                   command.lengths.data()) != REDIS_OK) {
            throw std::runtime_error("replay: append failed");
        }
    }
    for (std::size_t i = 0; i < stream.size(); ++i) {
        void *reply = nullptr;
        if (redisGetReply(c, &reply) != REDIS_OK) throw std::runtime_error("replay: broken");
        release(reply);
    }
}

}  // namespace bench
