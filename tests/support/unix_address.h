// Test support: the address of a Unix socket path, for the socket peers of
// the tests (socket_stub, store_relay).
#pragma once

#include <sys/un.h>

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

}  // namespace testsupport
