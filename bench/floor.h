// SPDX-License-Identifier: Apache-2.0
// Benchmark support: the floor of a publisher task pass.
//
// The floor is the cheapest client that does what a pass of the task does on
// the wire: the same commands, byte for byte, in the same round trips, on
// one connection of its own per pass, each reply read. It is a bare hiredis
// client with a hand-written layout of the commands: no formats, no
// bookkeeping, nothing the library adds between the sensor data and the
// socket. What a library pass costs over it is what the library itself
// costs.
//
// The stream of each pass is taken from the bytes the task wrote on its
// store connection (WireCapture), and the round trips from where it waited
// for replies: a wait closes the commands written before it into one trip.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

namespace bench {

// The commands of one pass, and after how many of them the task waited.
struct PassStream {
    std::vector<std::vector<std::string>> commands;
    std::vector<std::size_t> trip_ends;  // increasing; the last is commands.size()
};

// Splits the bytes a client writes (multibulk commands, as hiredis lays them
// out) into commands and words, across writes of any size.
class WireCapture {
  public:
    void feed(const char *data, std::size_t size);
    // The client now waits for replies: the commands written so far end a trip.
    void wait();
    // The pass's stream (the commands written since the last take()).
    PassStream take();

  private:
    enum class State { kStar, kCount, kDollar, kLength, kWord, kWordEnd };
    void word_done();

    PassStream stream_;
    State state_ = State::kStar;
    long number_ = 0;
    long args_left_ = 0;
    std::size_t word_left_ = 0;
    std::size_t crlf_left_ = 0;
    std::vector<std::string> command_;
    std::string word_;
};

// Replays one pass as the floor client: connect to the socket, lay out and
// send each trip's commands, read and release every reply, close.
void replay_floor(const std::string &socket, const PassStream &stream);

}  // namespace bench
