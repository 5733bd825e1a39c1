// SPDX-License-Identifier: Apache-2.0
// Test support: the reply-losing relay (see store_relay.h).
#include "store_relay.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "unix_address.h"

namespace testsupport {

namespace {

// Writes all of it; false when the peer is gone.
bool write_all(int fd, const char *data, ssize_t size) {
    for (ssize_t sent = 0; sent < size;) {
        // send() may take fewer bytes than asked, so the loop resumes at sent. MSG_NOSIGNAL turns
        // a vanished peer into an error return; without it SIGPIPE would end the whole test
        // process.
        const ssize_t n =
            send(fd, data + sent, static_cast<std::size_t>(size - sent), MSG_NOSIGNAL);
        if (n <= 0) return false;
        sent += n;
    }
    return true;
}

using Clock = std::chrono::steady_clock;

struct Pair {
    int client;
    int server;
    std::string trickling;  // reply bytes not yet handed on
    bool forged;            // answered with forged bytes: the server's go nowhere
    Clock::time_point next_byte;
};

}  // namespace

StoreRelay::StoreRelay(std::string path, std::string target)
    : path_(std::move(path)), target_(std::move(target)) {
    if (pipe2(wake_, O_CLOEXEC) != 0) throw std::runtime_error("pipe failed");
    listen_fd_ = listen_on(path_, 16);
    // Started last, because run() polls the pipe and the listening socket from its first step.
    thread_ = std::thread([this] { run(); });
}

StoreRelay::~StoreRelay() {
    const char stop = 's';
    if (write(wake_[1], &stop, 1) != 1) {
    }
    // Joined before the descriptors close, since run() polls them until it reads the stop byte;
    // run() closes the relayed pairs on its way out.
    thread_.join();
    close(wake_[0]);
    close(wake_[1]);
    close(listen_fd_);
    ::unlink(path_.c_str());
}

void StoreRelay::cut() {
    std::unique_lock<std::mutex> lock(mutex_);
    // Each caller waits for its own ticket: of two concurrent cuts, one returns once cuts_done_ is
    // 1, the other at 2. The wait releases mutex_, which the relay thread needs to raise the
    // count.
    const int ticket = ++cuts_asked_;
    const char cut = 'c';
    if (write(wake_[1], &cut, 1) != 1) return;
    cut_done_.wait(lock, [&] { return cuts_done_ >= ticket; });
}

bool StoreRelay::forward(int server, const char *data, ssize_t size) {
    if (sends_marker(data, size)) return false;
    std::string needle;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        needle = cut_before_;
    }
    if (!needle.empty()) {
        const std::string_view chunk(data, static_cast<std::size_t>(size));
        // With the text "SET b" and the bytes "SET a SET b", at is 6: the six bytes in front go
        // on, and returning false makes run() close the pair. A text split over two reads is not
        // found.
        const std::size_t at = chunk.find(needle);
        if (at != std::string_view::npos) {
            {
                std::lock_guard<std::mutex> lock(mutex_);
                cut_before_.clear();
            }
            write_all(server, data, static_cast<ssize_t>(at));
            return false;
        }
    }
    return write_all(server, data, size);
}

void StoreRelay::rewrite(std::string &replies) {
    std::lock_guard<std::mutex> lock(mutex_);
    if (rewrite_from_.empty() || rewrite_from_.size() != rewrite_to_.size()) return;
    for (std::size_t at = replies.find(rewrite_from_); at != std::string::npos;
         at = replies.find(rewrite_from_, at + rewrite_to_.size())) {
        replies.replace(at, rewrite_from_.size(), rewrite_to_);
    }
}

// Runs the action of its marker, once; true when the bytes are to be cut.
bool StoreRelay::sends_marker(const char *data, ssize_t size) {
    const std::string_view sent(data, static_cast<std::size_t>(size));
    // An empty marker is ruled out first, because find() reports an empty string at position 0 of
    // anything.
    const auto holds = [&](const std::string &marker) {
        return !marker.empty() && sent.find(marker) != std::string_view::npos;
    };
    std::function<void()> action;
    bool cut = false;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        cut = holds(cut_marker_);
        if (holds(action_marker_)) {
            // Taken out and disarmed under the lock, so later bytes with the same marker find
            // nothing to run. The cut marker, in contrast, stays set for later connections.
            action = std::move(action_);
            action_ = nullptr;
            action_marker_.clear();
        }
    }
    // Called without mutex_, so the action may itself call on_sent() or cut_before(), which lock
    // it. forward() handles the bytes only after this returns.
    if (action) action();
    return cut;
}

std::string StoreRelay::forged_reply(const char *data, ssize_t size) {
    std::lock_guard<std::mutex> lock(mutex_);
    if (forge_marker_.empty() ||
        std::string_view(data, static_cast<std::size_t>(size)).find(forge_marker_) ==
            std::string_view::npos)
        return {};
    forge_marker_.clear();
    return std::move(forged_);
}

void StoreRelay::run() {
    std::vector<Pair> pairs;
    auto close_pair = [](const Pair &pair) {
        close(pair.client);
        close(pair.server);
    };
    std::vector<char> buffer(65536);
    for (;;) {
        std::vector<pollfd> fds = {{wake_[0], POLLIN, 0}, {listen_fd_, POLLIN, 0}};
        for (const Pair &pair : pairs) {
            fds.push_back({pair.client, POLLIN, 0});
            fds.push_back({pair.server, POLLIN, 0});
        }
        // The next trickled byte is due at the earliest of the pairs' times.
        int wait_ms = -1;
        const Clock::time_point now = Clock::now();
        for (const Pair &pair : pairs) {
            if (pair.trickling.empty()) continue;
            const auto due =
                std::chrono::duration_cast<std::chrono::milliseconds>(pair.next_byte - now).count();
            const int ms = static_cast<int>(std::max<long long>(due, 0));
            wait_ms = wait_ms < 0 ? ms : std::min(wait_ms, ms);
        }
        if (poll(fds.data(), fds.size(), wait_ms) < 0) continue;
        if (fds[0].revents & POLLIN) {
            char request = 0;
            if (read(wake_[0], &request, 1) != 1 || request == 's') break;
            for (const Pair &pair : pairs) close_pair(pair);
            pairs.clear();
            std::lock_guard<std::mutex> lock(mutex_);
            ++cuts_done_;
            cut_done_.notify_all();
            continue;
        }
        // Pairs accepted below were not polled this round.
        const std::size_t polled = pairs.size();
        if (fds[1].revents & POLLIN) {
            const int client = accept4(listen_fd_, nullptr, nullptr, SOCK_CLOEXEC);
            if (client >= 0) {
                const int server = connect_to(target_);
                if (server >= 0) {
                    pairs.push_back({client, server, {}, false, {}});
                } else {
                    close(client);
                }
            }
        }
        std::vector<Pair> kept(pairs.begin() + static_cast<std::ptrdiff_t>(polled), pairs.end());
        for (std::size_t i = 0; i < polled; ++i) {
            Pair &pair = pairs[i];
            bool alive = true;
            for (int side = 0; side < 2 && alive; ++side) {
                const pollfd &fd = fds[2 + 2 * i + static_cast<std::size_t>(side)];
                if ((fd.revents & (POLLIN | POLLHUP | POLLERR)) == 0) continue;
                const ssize_t got = read(fd.fd, buffer.data(), buffer.size());
                if (got <= 0) {
                    alive = false;
                } else if (side == 0) {
                    const std::string forged = forged_reply(buffer.data(), got);
                    alive = forward(pair.server, buffer.data(), got);
                    if (!forged.empty()) {
                        pair.forged = true;
                        if (pair.trickling.empty()) pair.next_byte = Clock::now();
                        pair.trickling.append(forged);
                    }
                } else if (!drop_replies_ && !pair.forged) {
                    if (pair.trickling.empty()) pair.next_byte = Clock::now();
                    pair.trickling.append(buffer.data(), static_cast<std::size_t>(got));
                    rewrite(pair.trickling);
                }
            }
            const long long gap = trickle_gap_ms_;
            if (alive && !pair.trickling.empty() && gap == 0) {
                alive = write_all(pair.client, pair.trickling.data(),
                                  static_cast<ssize_t>(pair.trickling.size()));
                pair.trickling.clear();
            } else if (alive && !pair.trickling.empty() && Clock::now() >= pair.next_byte) {
                alive = write_all(pair.client, pair.trickling.data(), 1);
                pair.trickling.erase(0, 1);
                pair.next_byte = Clock::now() + std::chrono::milliseconds(gap);
            }
            if (alive) {
                kept.push_back(pair);
            } else {
                close_pair(pair);
            }
        }
        pairs = kept;
    }
    for (const Pair &pair : pairs) close_pair(pair);
}

}  // namespace testsupport
