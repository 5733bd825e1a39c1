// SPDX-License-Identifier: Apache-2.0
// Benchmark support: the floor client and the capture of its stream (see
// floor.h).
#include "floor.h"

#include <hiredis/hiredis.h>

#include <cstring>
#include <stdexcept>

namespace bench {

// Runs a state machine whose whole position lives in members, so a write may end anywhere, even
// inside a length or between CR and LF, and the next call resumes there. Bytes
// "*1\r\n$4\r\nPING\r\n" give one command with the single word PING.
void WireCapture::feed(const char *data, std::size_t size) {
    for (std::size_t i = 0; i < size;) {
        const char c = data[i];
        switch (state_) {
            case State::kStar:
                if (c != '*') throw std::runtime_error("capture: not a multibulk command");
                number_ = 0;
                state_ = State::kCount;
                ++i;
                break;
            case State::kCount:
            case State::kLength:
                if (c >= '0' && c <= '9') {
                    number_ = number_ * 10 + (c - '0');
                } else if (c == '\n') {
                    // The CR before this LF matches neither branch and is skipped; only LF ends
                    // the number.
                    if (state_ == State::kCount) {
                        args_left_ = number_;
                        command_.clear();
                        // A count of 0 has no words to wait for, so it yields no command and the
                        // next byte must be a new '*'.
                        state_ = args_left_ > 0 ? State::kDollar : State::kStar;
                    } else {
                        word_left_ = static_cast<std::size_t>(number_);
                        word_.clear();
                        state_ = State::kWord;
                    }
                }
                ++i;
                break;
            case State::kDollar:
                if (c != '$') throw std::runtime_error("capture: not a bulk word");
                number_ = 0;
                state_ = State::kLength;
                ++i;
                break;
            case State::kWord: {
                // Takes what this write holds of the word, by length and not by content, so a
                // value may itself contain CR, LF or '$'. For a word of length 0, n is 0 and the
                // state moves on without consuming a byte.
                const std::size_t n = std::min(word_left_, size - i);
                word_.append(data + i, n);
                word_left_ -= n;
                i += n;
                if (word_left_ == 0) {
                    crlf_left_ = 2;
                    state_ = State::kWordEnd;
                }
                break;
            }
            case State::kWordEnd:
                ++i;
                if (--crlf_left_ == 0) word_done();
                break;
        }
    }
}

void WireCapture::word_done() {
    command_.push_back(std::move(word_));
    // A moved-from string has unspecified contents, so it is cleared before reuse.
    word_.clear();
    if (--args_left_ > 0) {
        state_ = State::kDollar;
        return;
    }
    stream_.commands.push_back(std::move(command_));
    command_.clear();
    state_ = State::kStar;
}

// Counts only complete commands. A second wait with nothing written in between adds no entry, so
// one trip read in several waits stays one trip.
void WireCapture::wait() {
    const std::size_t written = stream_.commands.size();
    if (stream_.trip_ends.empty() || stream_.trip_ends.back() != written) {
        stream_.trip_ends.push_back(written);
    }
}

PassStream WireCapture::take() {
    // Closes the last trip, so commands written after the final wait still belong to one.
    wait();
    PassStream taken = std::move(stream_);
    stream_ = PassStream{};
    // A wait before the first command records an end of 0, an empty trip that is dropped here.
    if (!taken.trip_ends.empty() && taken.trip_ends.front() == 0) {
        taken.trip_ends.erase(taken.trip_ends.begin());
    }
    return taken;
}

namespace {

// Writes kind, the decimal value and CRLF at out and returns the position after them. Digits are
// collected last first and written back in reverse; the do loop makes 0 come out as "0".
char *header(char kind, std::size_t value, char *out) {
    char digits[24];
    std::size_t n = 0;
    do {
        digits[n++] = static_cast<char>('0' + value % 10);
        value /= 10;
    } while (value != 0);
    *out++ = kind;
    while (n > 0) *out++ = digits[--n];
    *out++ = '\r';
    *out++ = '\n';
    return out;
}

}  // namespace

void replay_floor(const std::string &socket, const PassStream &stream) {
    redisContext *c = redisConnectUnix(socket.c_str());
    if (c == nullptr || c->err != 0) throw std::runtime_error("floor: cannot connect");
    std::string text;
    std::size_t next = 0;
    // Each end is exclusive: ends 3 and 5 mean commands 0 to 2, then 3 and 4.
    for (const std::size_t end : stream.trip_ends) {
        // The trip's commands laid out by hand into one buffer.
        std::size_t size = 0;
        // An upper bound: 24 bytes per word cover '$', up to 19 digits and two CRLFs. The length
        // actually sent is taken from out.
        for (std::size_t i = next; i < end; ++i) {
            size += 24;
            for (const std::string &word : stream.commands[i]) size += word.size() + 24;
        }
        text.resize(size);
        char *out = text.data();
        for (std::size_t i = next; i < end; ++i) {
            const std::vector<std::string> &command = stream.commands[i];
            out = header('*', command.size(), out);
            for (const std::string &word : command) {
                out = header('$', word.size(), out);
                std::memcpy(out, word.data(), word.size());
                out += word.size();
                *out++ = '\r';
                *out++ = '\n';
            }
        }
        // Only queues the bytes; the first redisGetReply below sends them, so the whole trip goes
        // out together.
        if (redisAppendFormattedCommand(c, text.data(),
                                        static_cast<std::size_t>(out - text.data())) != REDIS_OK) {
            throw std::runtime_error("floor: append failed");
        }
        // One reply per command must be read before the next trip, or later reads would get this
        // trip's replies.
        for (std::size_t i = next; i < end; ++i) {
            void *reply = nullptr;
            if (redisGetReply(c, &reply) != REDIS_OK || reply == nullptr) {
                throw std::runtime_error("floor: no reply");
            }
            freeReplyObject(reply);
        }
        next = end;
    }
    redisFree(c);
}

}  // namespace bench
