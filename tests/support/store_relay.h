// SPDX-License-Identifier: Apache-2.0
// Test support: a relay in front of the store socket that can lose the
// store's replies or close its connections, for the fault tests.
//
// StoreRelay listens on the library's socket path and hands every
// connection on to the real server at target, byte for byte both ways.
// While replies are dropped, whatever the server sends is read and thrown
// away, so the store does the work and the client waits for answers that
// never come (a store that answers after the client's timeout). cut()
// closes every connection relayed so far, as a store that went away in the
// middle of a conversation. Both are safe to call from any thread; cut()
// returns once the connections are closed. cut_when_sent(marker) closes a
// connection, before passing it on, at the first bytes from the client that
// hold marker (looked for in each piece read, so a marker of a few dozen
// bytes is found in the pipelined commands of a small run): the store never
// sees the command and the client loses the connection right there, at a
// point chosen by what it sends rather than by time. on_sent(marker,
// action) runs action once, on the relay's thread, at the first bytes that
// hold marker, before they are passed on: the world changes at that very
// point of the client's conversation. cut_before(text) is cut_when_sent
// for one connection, that passes on what the client sent before `text`
// (a command cut short there never runs).
// reply_instead(marker, bytes) answers the first client bytes that hold
// marker with `bytes` in place of the server's reply (the command still
// reaches the server), and drops whatever the server sends on that
// connection from then on: a store, or anything posing as one, that
// answers with bytes of its choosing.
// rewrite_replies(from, to) replaces every `from` in the server's replies by
// `to`, of the same length so that the reply's declared lengths still hold
// (looked for in each piece read, as the markers are): a store whose
// answers hold bytes no real one sends.
// While replies trickle, the server's replies reach the client one byte
// every gap, as from a store (or anything posing as one) that keeps each
// read short but never finishes.
#pragma once

#include <sys/types.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <string>
#include <thread>

namespace testsupport {

class StoreRelay {
  public:
    StoreRelay(std::string path, std::string target);
    ~StoreRelay();
    StoreRelay(const StoreRelay &) = delete;
    StoreRelay &operator=(const StoreRelay &) = delete;

    void drop_replies(bool drop) { drop_replies_ = drop; }
    // A gap of zero sends replies as they come again.
    void trickle_replies(std::chrono::milliseconds gap) { trickle_gap_ms_ = gap.count(); }
    void cut();
    void cut_before(std::string text) {
        std::lock_guard<std::mutex> lock(mutex_);
        cut_before_ = std::move(text);
    }
    // Set before the client connects; empty (the default) cuts nothing.
    void cut_when_sent(std::string marker) {
        std::lock_guard<std::mutex> lock(mutex_);
        cut_marker_ = std::move(marker);
    }
    void reply_instead(std::string marker, std::string bytes) {
        std::lock_guard<std::mutex> lock(mutex_);
        forge_marker_ = std::move(marker);
        forged_ = std::move(bytes);
    }
    void on_sent(std::string marker, std::function<void()> action) {
        std::lock_guard<std::mutex> lock(mutex_);
        action_marker_ = std::move(marker);
        action_ = std::move(action);
    }

    void rewrite_replies(std::string from, std::string to) {
        std::lock_guard<std::mutex> lock(mutex_);
        rewrite_from_ = std::move(from);
        rewrite_to_ = std::move(to);
    }

  private:
    void run();
    void rewrite(std::string &replies);
    // Client bytes on to the server; false when the pair must close.
    bool forward(int server, const char *data, ssize_t size);
    bool sends_marker(const char *data, ssize_t size);
    // The forged reply when these bytes hold its marker (once), else empty.
    std::string forged_reply(const char *data, ssize_t size);

    std::string path_;
    std::string target_;
    int listen_fd_ = -1;
    int wake_[2] = {-1, -1};
    std::atomic<bool> drop_replies_{false};
    std::atomic<long long> trickle_gap_ms_{0};
    std::mutex mutex_;
    std::condition_variable cut_done_;
    std::string cut_before_;
    int cuts_asked_ = 0;
    int cuts_done_ = 0;
    std::string cut_marker_;
    std::string action_marker_;
    std::string forge_marker_;
    std::string forged_;
    std::function<void()> action_;
    std::string rewrite_from_;
    std::string rewrite_to_;
    std::thread thread_;
};

}  // namespace testsupport
