// SPDX-License-Identifier: Apache-2.0
// Test support: the address of a Unix socket path, and listening on and
// connecting to one, for the socket peers of the tests (socket_stub,
// store_relay).
#pragma once

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstring>
#include <stdexcept>
#include <string>

namespace testsupport {

// The address of path; throws when the path does not fit sun_path.
inline sockaddr_un unix_address(const std::string &path) {
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    if (path.size() >= sizeof address.sun_path) throw std::runtime_error("socket path too long");
    std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
    return address;
}

// A socket listening on path (whatever was at the path is removed first);
// throws when it cannot listen.
inline int listen_on(const std::string &path, int backlog) {
    ::unlink(path.c_str());
    const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    const sockaddr_un address = unix_address(path);
    if (fd < 0 || bind(fd, reinterpret_cast<const sockaddr *>(&address), sizeof address) != 0 ||
        listen(fd, backlog) != 0) {
        if (fd >= 0) close(fd);
        throw std::runtime_error("cannot listen on " + path);
    }
    return fd;
}

// A socket connected to path, or -1.
inline int connect_to(const std::string &path) {
    const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    const sockaddr_un address = unix_address(path);
    if (fd >= 0 && connect(fd, reinterpret_cast<const sockaddr *>(&address), sizeof address) == 0) {
        return fd;
    }
    if (fd >= 0) close(fd);
    return -1;
}

}  // namespace testsupport
