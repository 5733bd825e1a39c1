// SPDX-License-Identifier: Apache-2.0
// The read-only Redfish service over the store: HTTP on one address, every
// GET answered from what the store holds at that moment (resources.h), the
// event service's Server-Sent Events fed from the library's event stream
// (event_payload.h). Safe to leave running: it binds loopback unless told
// otherwise, asks for credentials on any other address, bounds every
// request's size and every read and write, and answers anything but GET
// and HEAD with 405.
#pragma once

#include <functional>
#include <optional>
#include <string>

#include "redfish/credentials.h"
#include "redfish/resources.h"

namespace simtool::redfish {

struct ServiceSettings {
    std::string host = "127.0.0.1";
    int port = 8000;  // 0: any free port
    std::optional<Credentials> credentials;
    std::string store_socket;
    std::string events_key;
    Platform platform;  // the SDRs' names, units and thresholds, when given
};

// Limits of one request, and of the service's connections.
inline constexpr std::size_t kMaxPayload = 4096;  // bytes of a request body
inline constexpr int kIoTimeoutSeconds = 5;       // one read or write of a connection
inline constexpr std::size_t kWorkers = 8;        // requests served at once
inline constexpr int kMaxEventStreams = 4;        // SSE clients at once, below kWorkers

// Binds, calls ready with the address and port it listens on, and serves
// until stop_requested() (polled about once a second) says to stop.
// Throws std::runtime_error when it cannot bind.
void serve(const ServiceSettings &settings,
           const std::function<void(const std::string &, int)> &ready,
           const std::function<bool()> &stop_requested);

}  // namespace simtool::redfish
