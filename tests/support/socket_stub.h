// SPDX-License-Identifier: Apache-2.0
// Test support: Unix socket peers that stand in front of the store socket
// to make one connection behave in a chosen way, deterministically.
//
// ClosingListener accepts every connection and closes it once the first
// request arrived, so the client's command gets no reply at all.
// OneConnectionRelay listens on the store socket path, hands the first
// connection on to the real server at target, and then stops listening and
// removes its path, so every later connection attempt is refused.
#pragma once

#include <atomic>
#include <string>
#include <thread>

namespace testsupport {

class ClosingListener {
  public:
    explicit ClosingListener(std::string path);
    ~ClosingListener();
    ClosingListener(const ClosingListener &) = delete;
    ClosingListener &operator=(const ClosingListener &) = delete;

  private:
    void run();
    std::string path_;
    int listen_fd_ = -1;
    int wake_[2] = {-1, -1};
    std::thread thread_;
};

class OneConnectionRelay {
  public:
    OneConnectionRelay(std::string path, std::string target);
    ~OneConnectionRelay();
    OneConnectionRelay(const OneConnectionRelay &) = delete;
    OneConnectionRelay &operator=(const OneConnectionRelay &) = delete;

    // Connections accepted so far (0 or 1).
    int accepted() const { return accepted_.load(); }

  private:
    void run();
    std::string path_;
    std::string target_;
    int listen_fd_ = -1;
    int wake_[2] = {-1, -1};
    std::atomic<int> accepted_{0};
    std::thread thread_;
};

}  // namespace testsupport
