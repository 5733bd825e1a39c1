// SPDX-License-Identifier: Apache-2.0
// The IPMI-over-LAN session over FreeIPMI (see lan_session.h).
#include "live/lan_session.h"

#include <arpa/inet.h>
#include <freeipmi/freeipmi.h>
#include <netdb.h>
#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <future>
#include <memory>
#include <thread>

namespace simtool {
namespace {

constexpr uint8_t kNetFnApp = 0x06;
constexpr uint8_t kCmdGetDeviceId = 0x01;
constexpr uint8_t kBmcAddress = 0x20;
constexpr std::chrono::milliseconds kLongestKeepAlivePeriod{10000};
constexpr int kOpenAttempts = 3;  // of the first open, when the BMC times out, within:
// The whole of the first opening, its attempts included: as long as
// ipmitool and FreeIPMI's tools take to say a BMC does not answer.
constexpr std::chrono::milliseconds kOpenDeadline{20000};
// Sends of one request whose responses did not match it, before it fails.
constexpr int kMatchAttempts = 3;

// The least response of the commands the tool sends, from the completion
// code on, when it is 0: a shorter one is not their answer.
struct LeastResponse {
    uint8_t netfn, command;
    const char *name;
    std::size_t bytes;
};
constexpr LeastResponse kLeastResponses[] = {
    {0x04, 0x2D, "Get Sensor Reading", 4},  // reading, status, threshold/state bits
    {0x0A, 0x20, "Get SDR Repository Info", 15},
    {0x0A, 0x22, "Reserve SDR Repository", 3},
    {0x0A, 0x23, "Get SDR", 3},
    {0x06, 0x01, "Get Device ID", 12},
};

const LeastResponse *least_response(uint8_t netfn, uint8_t command) {
    for (const LeastResponse &r : kLeastResponses)
        if (r.netfn == netfn && r.command == command) return &r;
    return nullptr;
}

std::string byte_hex(unsigned value) {
    char text[8];
    std::snprintf(text, sizeof text, "0x%02X", value & 0xFF);
    return text;
}

class OpenTimedOut : public std::runtime_error {
  public:
    using std::runtime_error::runtime_error;
};

uint8_t privilege_code(const std::string &name) {
    if (name == "user") return IPMI_PRIVILEGE_LEVEL_USER;
    if (name == "operator") return IPMI_PRIVILEGE_LEVEL_OPERATOR;
    return IPMI_PRIVILEGE_LEVEL_ADMIN;
}

bool is_ipv6(const std::string &text) {
    in6_addr address{};
    // A zone ("fe80::1%eth0") is the system's business, not the address's.
    return inet_pton(AF_INET6, text.substr(0, text.find('%')).c_str(), &address) == 1;
}

uint16_t parse_port(const std::string &port) {
    char *end = nullptr;
    const unsigned long value = std::strtoul(port.c_str(), &end, 10);
    if (port.empty() || port[0] < '0' || port[0] > '9' || *end != '\0' || value == 0 ||
        value > 65535) {
        throw std::invalid_argument("bad port \"" + port + "\" (1..65535)");
    }
    return static_cast<uint16_t>(value);
}

// Get Channel Authentication Capabilities outside a session (IPMI 1.5
// framing, no authentication), as every opening starts: RMCP header,
// session header of authentication type none, the message to the BMC.
constexpr uint8_t kCapabilitiesProbe[] = {
    0x06, 0x00, 0xFF, 0x07,                 // RMCP: version, reserved, no ACK, IPMI class
    0x00, 0,    0,    0,    0, 0, 0, 0, 0,  // type none, sequence 0, session 0
    0x09,                                   // message length
    0x20, 0x18, 0xC8,                       // BMC, App request (0x06 << 2), checksum
    0x81, 0x00, 0x38,                       // remote console, sequence 0, the command
    0x8E, 0x04,                             // this channel with IPMI 2.0 data, administrator
    0xB5};                                  // checksum

}  // namespace

void LanSession::wait_for_bmc() const {
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_DGRAM;
    addrinfo *found = nullptr;
    const std::string port = std::to_string(options_.port);
    if (getaddrinfo(options_.host.c_str(), port.c_str(), &hints, &found) != 0 || found == nullptr)
        return;  // FreeIPMI names what is wrong with the name
    const std::unique_ptr<addrinfo, void (*)(addrinfo *)> addresses(found, freeaddrinfo);
    const int fd = socket(found->ai_family, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return;
    const std::unique_ptr<int, void (*)(int *)> closing(new int(fd), [](int *f) {
        close(*f);
        delete f;
    });
    if (connect(fd, found->ai_addr, found->ai_addrlen) != 0) return;
    const auto limit =
        std::max(kOpenDeadline, std::chrono::milliseconds(options_.session_timeout_ms));
    const auto started = std::chrono::steady_clock::now();
    const auto end = started + limit;
    while (std::chrono::steady_clock::now() < end) {
        // A refused datagram (ICMP port unreachable) fails the send or the
        // wait: sent again at the next retransmission.
        send(fd, kCapabilitiesProbe, sizeof kCapabilitiesProbe, MSG_NOSIGNAL);
        const auto wait_until =
            std::min(end, std::chrono::steady_clock::now() +
                              std::chrono::milliseconds(options_.retransmission_timeout_ms));
        for (;;) {
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                wait_until - std::chrono::steady_clock::now());
            if (left.count() <= 0) break;
            pollfd p{fd, POLLIN, 0};
            if (poll(&p, 1, static_cast<int>(left.count())) <= 0) continue;
            uint8_t answer[512];
            if (recv(fd, answer, sizeof answer, 0) >= 4) return;  // the BMC is there
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
    }
    throw std::runtime_error(
        "cannot open an IPMI session with " + where_ +
        ": the BMC does not answer (no response to Get Channel Authentication Capabilities in " +
        std::to_string(limit.count()) + " ms)");
}

std::string lan_error_text(ipmi_ctx *ctx) {
    const int error = ipmi_ctx_errnum(ctx);
    // FreeIPMI leaves a step that gave up without an error of its own (a
    // reply that never completed on a slow link) at "success".
    if (error == IPMI_ERR_SUCCESS)
        return "the BMC did not complete the exchange (no error given; a slow or lossy link?)";
    return ipmi_ctx_errormsg(ctx);
}

void parse_lan_address(const std::string &text, LanOptions &options) {
    if (!text.empty() && text[0] == '[') {
        const std::size_t close = text.find(']');
        if (close == std::string::npos) throw std::invalid_argument("no ']' in \"" + text + "\"");
        const std::string host = text.substr(1, close - 1);
        if (!is_ipv6(host)) {
            throw std::invalid_argument("\"" + host + "\" in brackets is not an IPv6 address");
        }
        const std::string rest = text.substr(close + 1);
        if (!rest.empty() && rest[0] != ':') {
            throw std::invalid_argument("\"" + rest +
                                        "\" after the address (write [ADDRESS]:PORT)");
        }
        options.host = host;
        if (!rest.empty()) options.port = parse_port(rest.substr(1));
        return;
    }
    const std::size_t colon = text.find(':');
    if (colon != std::string::npos && text.find(':', colon + 1) != std::string::npos) {
        // More than one colon: an IPv6 address, whose last group is no port.
        if (!is_ipv6(text)) {
            throw std::invalid_argument("\"" + text +
                                        "\" is not an IPv6 address (with a port: [ADDRESS]:PORT)");
        }
        options.host = text;
        return;
    }
    options.host = text.substr(0, colon);
    if (options.host.empty()) throw std::invalid_argument("no host in \"" + text + "\"");
    if (colon != std::string::npos) options.port = parse_port(text.substr(colon + 1));
}

std::string lan_address(const LanOptions &options) {
    const bool v6 = options.host.find(':') != std::string::npos;
    return (v6 ? "[" + options.host + "]" : options.host) + ":" + std::to_string(options.port);
}

LanSession::LanSession(const LanOptions &options)
    : options_(options),
      where_(lan_address(options)),
      keep_alive_period_(std::min(std::chrono::milliseconds(options.session_timeout_ms / 2),
                                  kLongestKeepAlivePeriod)) {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        // A BMC that answers nothing is told at the opening's deadline, as
        // ipmitool and FreeIPMI's tools tell it, not after every attempt
        // below has waited its session timeout.
        wait_for_bmc();
        // On a lossy link a lost message of the handshake can leave the
        // BMC waiting for a step the client already took: the whole
        // handshake starts over.
        for (int attempt = 1;; ++attempt) {
            try {
                open_locked();
                break;
            } catch (const OpenTimedOut &error) {
                if (attempt == kOpenAttempts) throw;
                std::fprintf(stderr, "ipmi-redis-sim: %s; trying again (attempt %d of %d)\n",
                             error.what(), attempt + 1, kOpenAttempts);
            }
        }
    }
    // The thread takes no signals: those the tool waits for (SIGINT, SIGTERM
    // and the task's own) must reach the thread that waits for them.
    sigset_t all, previous;
    sigfillset(&all);
    pthread_sigmask(SIG_SETMASK, &all, &previous);
    keep_alive_thread_ = std::thread([this] { keep_alive(); });
    pthread_sigmask(SIG_SETMASK, &previous, nullptr);
}

LanSession::~LanSession() {
    if (!closed_) shut_down();
}

void LanSession::shut_down() {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        stop_ = true;
    }
    wake_.notify_all();
    keep_alive_thread_.join();
    std::lock_guard<std::mutex> lock(mutex_);
    close_locked();
}

bool LanSession::close_within(std::chrono::milliseconds timeout) {
    if (closed_) return true;
    closed_ = true;
    // The closing thread is detached: when it does not finish in time (a
    // BMC that went silent, a reopen under way), the process ends without it.
    auto done = std::make_shared<std::promise<void>>();
    std::future<void> finished = done->get_future();
    sigset_t all, previous;
    sigfillset(&all);
    pthread_sigmask(SIG_SETMASK, &all, &previous);
    std::thread([this, done] {
        shut_down();
        done->set_value();
    }).detach();
    pthread_sigmask(SIG_SETMASK, &previous, nullptr);
    return finished.wait_for(timeout) == std::future_status::ready;
}

ipmi_ctx *LanSession::open_context() const {
    ipmi_ctx *ctx = ipmi_ctx_create();
    if (ctx == nullptr) throw std::runtime_error("cannot create an IPMI context");
    const char *user = options_.user.empty() ? nullptr : options_.user.c_str();
    const char *password = options_.password.empty() ? nullptr : options_.password.c_str();
    const unsigned session = options_.session_timeout_ms;
    const unsigned retransmission =
        std::clamp(options_.retransmission_timeout_ms, 1u, std::max(session, 1u));
    int rc = 0;
    if (options_.cipher_suite < 0) {
        if (options_.password.size() > IPMI_1_5_MAX_PASSWORD_LENGTH) {
            ipmi_ctx_destroy(ctx);
            throw std::runtime_error("cannot open an IPMI session with " + where_ +
                                     ": an IPMI 1.5 session (--cipher-suite none) takes a "
                                     "password of at most 16 bytes");
        }
        rc = ipmi_ctx_open_outofband(
            ctx, where_.c_str(), user, password, IPMI_AUTHENTICATION_TYPE_MD5,
            privilege_code(options_.privilege), session, retransmission, 0, IPMI_FLAGS_DEFAULT);
    } else {
        // Some BMCs answer the RMCP+ open session request only when it asks
        // for the privilege the session will use.
        rc = ipmi_ctx_open_outofband_2_0(
            ctx, where_.c_str(), user, password, nullptr, 0, privilege_code(options_.privilege),
            static_cast<uint8_t>(options_.cipher_suite), session, retransmission,
            IPMI_WORKAROUND_FLAGS_OUTOFBAND_2_0_OPEN_SESSION_PRIVILEGE, IPMI_FLAGS_DEFAULT);
    }
    if (rc < 0) {
        std::string message = lan_error_text(ctx);
        // FreeIPMI reports an RMCP+ open session response with a status it
        // has no error for (e.g. 0x04, invalid authentication algorithm)
        // as an "internal IPMI error"; in practice that is a BMC refusing
        // the cipher suite's algorithms.
        if (options_.cipher_suite >= 0 && ipmi_ctx_errnum(ctx) == IPMI_ERR_IPMI_ERROR) {
            message +=
                " (the BMC refused the session's algorithms: it does not offer cipher "
                "suite " +
                std::to_string(options_.cipher_suite) +
                "; ipmitool lan print lists the ones it does)";
        }
        const int error = ipmi_ctx_errnum(ctx);
        ipmi_ctx_destroy(ctx);
        const std::string what = "cannot open an IPMI session with " + where_ + ": " + message;
        if (error == IPMI_ERR_SESSION_TIMEOUT || error == IPMI_ERR_CONNECTION_TIMEOUT)
            throw OpenTimedOut(what);
        throw std::runtime_error(what);
    }
    return ctx;
}

void LanSession::open_locked() {
    lost_ = true;
    ctx_ = open_context();
    lost_ = false;
    last_answer_ = std::chrono::steady_clock::now();
}

void LanSession::close_locked() {
    if (ctx_ == nullptr) return;
    // A session FreeIPMI saw time out is closed without waiting for the BMC.
    ipmi_ctx_close(ctx_);
    ipmi_ctx_destroy(ctx_);
    ctx_ = nullptr;
}

std::optional<std::vector<uint8_t>> LanSession::request(const LanTarget &target, uint8_t netfn,
                                                        const std::vector<uint8_t> &bytes) {
    // A lost session fails at once, without waiting for a reopen under way.
    if (lost_) throw SessionLost("the session is lost");
    std::lock_guard<std::mutex> lock(mutex_);
    if (ctx_ == nullptr || lost_) throw SessionLost("the session is lost");
    uint8_t response[256];
    const bool bridged = target.address != kBmcAddress;
    const unsigned length = static_cast<unsigned>(bytes.size());
    const LeastResponse *least = least_response(netfn, bytes.empty() ? 0 : bytes[0]);
    const std::string name =
        least != nullptr ? least->name : "command " + byte_hex(bytes.empty() ? 0 : bytes[0]);
    int n = 0;
    for (int attempt = 1;; ++attempt) {
        n = bridged ? ipmi_cmd_raw_ipmb(ctx_, target.channel, target.address, target.lun, netfn,
                                        bytes.data(), length, response, sizeof response)
                    : ipmi_cmd_raw(ctx_, target.lun, netfn, bytes.data(), length, response,
                                   sizeof response);
        if (n < 2) break;
        last_answer_ = std::chrono::steady_clock::now();
        std::string kind;
        if (response[0] != bytes[0]) {
            kind = "the response of another command (" + byte_hex(response[0]) + ")";
        } else if (response[1] == 0 && least != nullptr &&
                   static_cast<std::size_t>(n - 1) < least->bytes) {
            kind = "a response of " + std::to_string(n - 1) + " bytes, shorter than its " +
                   std::to_string(least->bytes);
        }
        if (kind.empty()) return std::vector<uint8_t>(response + 1, response + n);
        ++dropped_;
        if (dropped_kinds_.insert(name + ": " + kind).second)
            std::fprintf(stderr,
                         "ipmi-redis-sim: %s: %s got %s: dropped, not taken for its answer "
                         "(told once; the request is sent again)\n",
                         where_.c_str(), name.c_str(), kind.c_str());
        if (attempt == kMatchAttempts)
            throw NoMatchingResponse(name + ": no response answered the request in " +
                                     std::to_string(kMatchAttempts) + " attempts");
    }
    const int error = ipmi_ctx_errnum(ctx_);
    // Behind the BMC, a controller that is absent or slow fails only its
    // own request; the session stands unless it timed out itself.
    if (bridged && n < 0 && error != IPMI_ERR_SESSION_TIMEOUT &&
        error != IPMI_ERR_CONNECTION_TIMEOUT) {
        return std::nullopt;
    }
    lost_ = true;
    wake_.notify_all();
    throw SessionLost(n < 0 ? lan_error_text(ctx_) : "an answer without a completion code");
}

void LanSession::reopen() {
    std::lock_guard<std::mutex> lock(mutex_);
    if (!lost_) return;  // the background thread was first
    close_locked();
    open_locked();
    ++reopened_;
}

void LanSession::keep_alive() {
    std::unique_lock<std::mutex> lock(mutex_);
    bool told = false;  // the failure to reopen, once per outage
    while (!stop_) {
        if (lost_) {
            lock.unlock();
            ipmi_ctx *fresh = nullptr;
            std::string error;
            try {
                fresh = open_context();
            } catch (const std::exception &e) {
                error = e.what();
            }
            lock.lock();
            if (fresh != nullptr && lost_) {
                close_locked();
                ctx_ = fresh;
                lost_ = false;
                ++reopened_;
                told = false;
                last_answer_ = std::chrono::steady_clock::now();
                std::fprintf(stderr, "ipmi-redis-sim: %s: session reopened\n", where_.c_str());
            } else if (fresh != nullptr) {
                ipmi_ctx_close(fresh);  // reopened meanwhile by the reader
                ipmi_ctx_destroy(fresh);
            } else {
                if (!told && !stop_) {
                    std::fprintf(stderr, "ipmi-redis-sim: %s; trying again\n", error.c_str());
                    told = true;
                }
                // A BMC that refuses at once is not asked in a tight loop.
                wake_.wait_for(lock, std::chrono::milliseconds(options_.retransmission_timeout_ms));
            }
            continue;
        }
        const auto due = last_answer_ + keep_alive_period_;
        if (std::chrono::steady_clock::now() < due) {
            wake_.wait_until(lock, due);
            continue;
        }
        const uint8_t command = kCmdGetDeviceId;
        uint8_t response[64];
        if (ipmi_cmd_raw(ctx_, 0, kNetFnApp, &command, 1, response, sizeof response) >= 2) {
            last_answer_ = std::chrono::steady_clock::now();
        } else {
            lost_ = true;
            std::fprintf(stderr, "ipmi-redis-sim: %s: keep-alive: %s; reopening the session\n",
                         where_.c_str(), lan_error_text(ctx_).c_str());
        }
    }
}

}  // namespace simtool
