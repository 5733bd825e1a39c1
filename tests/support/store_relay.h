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
// returns once the connections are closed.
#pragma once

#include <atomic>
#include <condition_variable>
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
    void cut();

  private:
    void run();

    std::string path_;
    std::string target_;
    int listen_fd_ = -1;
    int wake_[2] = {-1, -1};
    std::atomic<bool> drop_replies_{false};
    std::mutex mutex_;
    std::condition_variable cut_done_;
    int cuts_asked_ = 0;
    int cuts_done_ = 0;
    std::thread thread_;
};

}  // namespace testsupport
