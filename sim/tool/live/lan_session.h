// SPDX-License-Identifier: Apache-2.0
// An IPMI-over-LAN session with a BMC, through FreeIPMI, that survives what
// BMCs do over a long run: a session the BMC or FreeIPMI dropped (after a
// stop longer than the session timeout, or a BMC restart) is reopened by a
// background thread, so a pass that finds the session lost does not wait
// for the BMC: its requests fail at once until the session is back. The
// same thread sends Get Device ID whenever the session has been idle for
// half its timeout (at most 10 s), so an interval longer than either side's
// idle limit does not lose it. Every use of the FreeIPMI context is
// serialised by one mutex; a new session is opened outside it.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <optional>
#include <set>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

struct ipmi_ctx;

namespace simtool {

struct LanOptions {
    std::string host;  // name, IPv4 or IPv6 address (without brackets)
    uint16_t port = 623;
    std::string user;
    std::string password;             // never printed
    int cipher_suite = 3;             // RMCP+ cipher suite ID; -1: IPMI 1.5 session
    std::string privilege = "admin";  // user, operator or admin
    // How long the BMC may leave a request unanswered before the session
    // counts as lost.
    unsigned session_timeout_ms = 20000;
    // How long a datagram goes unanswered before it is sent again: each one
    // a lossy link drops costs this much.
    unsigned retransmission_timeout_ms = 1000;
    // The whole of one reading of the SDR repository, cancelled
    // reservations, retries and reopened sessions included.
    unsigned sdr_read_timeout_ms = 300000;
    // How often the repository is checked for a change (Get SDR Repository
    // Info) between passes; it is also checked after every reopen.
    unsigned sdr_check_interval_ms = 60000;
};

// "host", "host:port", "[ipv6]", "[ipv6]:port" or a bare IPv6 address
// (which takes the default port: write it in brackets to give one).
// Throws std::invalid_argument naming what is wrong.
void parse_lan_address(const std::string &text, LanOptions &options);

// "host:port", or "[ipv6]:port": how the tool names the BMC, and the form
// FreeIPMI takes.
std::string lan_address(const LanOptions &options);

// FreeIPMI's text for the context's last error, never "success".
std::string lan_error_text(ipmi_ctx *ctx);

// No answer came on the session: it timed out, or the BMC forgot it.
class SessionLost : public std::runtime_error {
  public:
    using std::runtime_error::runtime_error;
};

// Every response the BMC gave to a request, sent again, answered another
// request or was too short to be the answer: the request failed, as one
// whose datagrams were lost does; the session stands.
class NoMatchingResponse : public std::runtime_error {
  public:
    using std::runtime_error::runtime_error;
};

// Where a request goes: the BMC itself, or a controller behind it on an
// IPMB channel (bridged through the BMC with Send Message).
struct LanTarget {
    uint8_t address = 0x20;  // IPMB slave address (8-bit form)
    uint8_t channel = 0;
    uint8_t lun = 0;
};

class LanSession {
  public:
    // Opens the session; throws std::runtime_error naming the BMC.
    explicit LanSession(const LanOptions &options);
    ~LanSession();
    LanSession(const LanSession &) = delete;
    LanSession &operator=(const LanSession &) = delete;

    const std::string &where() const { return where_; }

    // Sends a request (command byte first) and gives the response from its
    // completion code on. Throws SessionLost when no answer came (and marks
    // the session lost); a bridged request the BMC could not deliver gives
    // nullopt and leaves the session as it is. A response is taken only
    // when it carries the request's command and, completed, at least the
    // command's least response; any other is dropped (counted, logged once
    // for each kind) and the request sent again, NoMatchingResponse when
    // no answer matched. (FreeIPMI itself drops a response of another
    // sequence number or session, which the request then waits out.)
    std::optional<std::vector<uint8_t>> request(const LanTarget &target, uint8_t netfn,
                                                const std::vector<uint8_t> &bytes);

    // Whether a request or the keep-alive found the session lost.
    bool lost() const { return lost_; }
    // How many times the session has been reopened.
    unsigned reopened() const { return reopened_; }
    // How many responses were dropped as answering no request sent.
    unsigned dropped() const { return dropped_; }

    // Closes what is left of the session and opens a new one, unless the
    // background thread already has; waits at most about one session
    // timeout. Throws std::runtime_error when the BMC does not let it open.
    void reopen();

    // Stops the background thread and closes the session (Close Session
    // when the BMC answers), giving up after timeout: false when it did not
    // finish in time, and then the session and its thread are left to the
    // process's exit.
    bool close_within(std::chrono::milliseconds timeout);

  private:
    // Returns once the BMC answers anything to the opening's first request,
    // sent again every retransmission timeout; throws std::runtime_error
    // when nothing came within the opening's deadline.
    void wait_for_bmc() const;
    ipmi_ctx *open_context() const;  // throws std::runtime_error
    void open_locked();
    void close_locked();
    void keep_alive();
    void shut_down();

    const LanOptions options_;
    const std::string where_;
    const std::chrono::milliseconds keep_alive_period_;

    std::mutex mutex_;
    ipmi_ctx *ctx_ = nullptr;
    std::atomic<bool> lost_{false};
    std::atomic<unsigned> reopened_{0};
    std::atomic<unsigned> dropped_{0};
    std::set<std::string> dropped_kinds_;  // told once each, under mutex_
    bool closed_ = false;
    std::chrono::steady_clock::time_point last_answer_;
    bool stop_ = false;
    std::condition_variable wake_;
    std::thread keep_alive_thread_;
};

}  // namespace simtool
