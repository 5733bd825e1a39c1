// SPDX-License-Identifier: Apache-2.0
// Test support: Unix socket peers (see socket_stub.h).
#include "socket_stub.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstring>
#include <stdexcept>

#include "unix_address.h"

namespace testsupport {

namespace {

// Waits for fd or the wake pipe; false when woken (shutting down).
bool wait_readable(int fd, int wake) {
    pollfd fds[2] = {{fd, POLLIN, 0}, {wake, POLLIN, 0}};
    while (poll(fds, 2, -1) < 0) {
    }
    return (fds[1].revents & POLLIN) == 0;
}

void make_wake_pipe(int (&wake)[2]) {
    if (pipe2(wake, O_CLOEXEC) != 0) throw std::runtime_error("pipe failed");
}

void wake_and_join(int (&wake)[2], std::thread &thread) {
    const char byte = 1;
    if (write(wake[1], &byte, 1) != 1) {
    }
    if (thread.joinable()) thread.join();
    close(wake[0]);
    close(wake[1]);
}

}  // namespace

ClosingListener::ClosingListener(std::string path) : path_(std::move(path)) {
    make_wake_pipe(wake_);
    listen_fd_ = listen_on(path_, 8);
    thread_ = std::thread([this] { run(); });
}

ClosingListener::~ClosingListener() {
    wake_and_join(wake_, thread_);
    close(listen_fd_);
    ::unlink(path_.c_str());
}

void ClosingListener::run() {
    while (wait_readable(listen_fd_, wake_[0])) {
        const int client = accept4(listen_fd_, nullptr, nullptr, SOCK_CLOEXEC);
        if (client < 0) continue;
        // Close only after the request arrived, so the client's write
        // succeeds and its read meets the end of the stream.
        char buffer[256];
        if (wait_readable(client, wake_[0])) {
            if (read(client, buffer, sizeof buffer) < 0) {
            }
        }
        close(client);
    }
}

OneConnectionRelay::OneConnectionRelay(std::string path, std::string target)
    : path_(std::move(path)), target_(std::move(target)) {
    make_wake_pipe(wake_);
    listen_fd_ = listen_on(path_, 8);
    thread_ = std::thread([this] { run(); });
}

OneConnectionRelay::~OneConnectionRelay() {
    wake_and_join(wake_, thread_);
    if (listen_fd_ >= 0) close(listen_fd_);
}

void OneConnectionRelay::run() {
    if (!wait_readable(listen_fd_, wake_[0])) return;
    const int client = accept4(listen_fd_, nullptr, nullptr, SOCK_CLOEXEC);
    // From here on nobody else gets through: the path is gone and the
    // listening socket closed before the first byte is relayed.
    ::unlink(path_.c_str());
    close(listen_fd_);
    listen_fd_ = -1;
    accepted_ = 1;
    if (client < 0) return;
    const int server = connect_to(target_);
    if (server < 0) {
        close(client);
        return;
    }
    pollfd fds[3] = {{client, POLLIN, 0}, {server, POLLIN, 0}, {wake_[0], POLLIN, 0}};
    char buffer[65536];
    for (;;) {
        if (poll(fds, 3, -1) < 0) continue;
        if (fds[2].revents & POLLIN) break;
        bool done = false;
        for (int i = 0; i < 2 && !done; ++i) {
            if ((fds[i].revents & (POLLIN | POLLHUP | POLLERR)) == 0) continue;
            const ssize_t got = read(fds[i].fd, buffer, sizeof buffer);
            if (got <= 0) {
                done = true;
                break;
            }
            const int to = fds[1 - i].fd;
            for (ssize_t sent = 0; sent < got;) {
                const ssize_t n = write(to, buffer + sent, static_cast<std::size_t>(got - sent));
                if (n <= 0) {
                    done = true;
                    break;
                }
                sent += n;
            }
        }
        if (done) break;
    }
    close(client);
    close(server);
}

}  // namespace testsupport
