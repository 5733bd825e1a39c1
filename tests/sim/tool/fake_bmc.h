// SPDX-License-Identifier: Apache-2.0
// Test support: a BMC of the test's own on UDP loopback, speaking as much
// RMCP+ as a session with cipher suite 0 needs (no authentication,
// integrity or confidentiality: Get Channel Authentication Capabilities,
// Open Session, RAKP 1-4, then IPMI messages in the session), serving an
// SDR repository and sensor readings, and misbehaving on purpose: each
// fault of the table below is one way a BMC (or something posing as one on
// the network) gets its answers wrong. The faults of Get Sensor Reading
// touch the sensors of faulty_sensor() only, so a run shows the others
// published as ever beside it.
#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cstdint>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace simtest {

enum class BmcFault {
    kNone,
    kShortReading,       // Get Sensor Reading without its threshold-state byte
    kOtherCommand,       // a response with another command's byte (0x2E)
    kWrongSequence,      // a response with another request's sequence number
    kWrongSessionId,     // a response in another session
    kCancelEveryRecord,  // each record's first 11 Get SDR answered 0xC5 (reservation cancelled)
    kSilence,            // nothing answered at all
};

// A UDP socket bound to a free port on 127.0.0.1 (port set to it).
inline int bind_loopback_udp(int &port) {
    const int fd = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    bind(fd, reinterpret_cast<sockaddr *>(&address), sizeof address);
    socklen_t length = sizeof address;
    getsockname(fd, reinterpret_cast<sockaddr *>(&address), &length);
    port = ntohs(address.sin_port);
    return fd;
}

class FakeBmc {
  public:
    using Record = std::vector<uint8_t>;

    explicit FakeBmc(std::vector<Record> records) : records_(std::move(records)) {
        fd_ = bind_loopback_udp(port_);
        thread_ = std::thread([this] { serve(); });
    }
    ~FakeBmc() {
        stop_ = true;
        thread_.join();
        close(fd_);
    }
    FakeBmc(const FakeBmc &) = delete;
    FakeBmc &operator=(const FakeBmc &) = delete;

    std::string address() const { return "127.0.0.1:" + std::to_string(port_); }

    void set_fault(BmcFault fault) { fault_ = fault; }
    void set_faulty_sensor(uint8_t number) { faulty_sensor_ = number; }
    // The raw reading and threshold-state byte Get Sensor Reading gives.
    void set_reading(uint8_t number, uint8_t raw, uint8_t states = 0) {
        std::lock_guard<std::mutex> lock(mutex_);
        readings_[number] = {raw, states};
    }
    // A new repository, its addition time moved on, as a BMC whose SDRs
    // were changed while it runs reports it in Get SDR Repository Info.
    void set_repository(std::vector<Record> records) {
        std::lock_guard<std::mutex> lock(mutex_);
        records_ = std::move(records);
        addition_time_ += 60;
    }
    // A restarted BMC: it forgets its sessions (and may come up with a
    // changed repository).
    void restart(std::optional<std::vector<Record>> records = std::nullopt) {
        std::lock_guard<std::mutex> lock(mutex_);
        if (records) {
            records_ = std::move(*records);
            addition_time_ += 60;
        }
        session_.reset();
    }

    unsigned sessions_opened() const { return sessions_opened_; }
    unsigned get_sdr_requests() const { return get_sdr_requests_; }
    unsigned repository_info_requests() const { return repository_info_requests_; }

  private:
    struct Reading {
        uint8_t raw, states;
    };
    struct Session {
        uint32_t remote_id = 0, managed_id = 0;
        uint32_t sequence = 1;
        bool active = false;
    };
    struct Message {
        uint8_t rq_addr, netfn, lun, rq_seq, rq_lun, cmd;
        std::vector<uint8_t> data;
    };

    static uint8_t checksum(const uint8_t *bytes, std::size_t n) {
        uint8_t sum = 0;
        for (std::size_t i = 0; i < n; ++i) sum = static_cast<uint8_t>(sum + bytes[i]);
        return static_cast<uint8_t>(-sum);
    }
    static void put32(std::vector<uint8_t> &out, uint32_t v) {
        for (int i = 0; i < 4; ++i) out.push_back(static_cast<uint8_t>(v >> (8 * i)));
    }
    static uint32_t get32(const uint8_t *p) {
        return p[0] | (p[1] << 8) | (p[2] << 16) | (static_cast<uint32_t>(p[3]) << 24);
    }
    static std::optional<Message> parse_message(const uint8_t *p, std::size_t n) {
        if (n < 7) return std::nullopt;
        Message m{p[3],
                  static_cast<uint8_t>(p[1] >> 2),
                  static_cast<uint8_t>(p[1] & 3),
                  static_cast<uint8_t>(p[4] >> 2),
                  static_cast<uint8_t>(p[4] & 3),
                  p[5],
                  {}};
        m.data.assign(p + 6, p + n - 1);
        return m;
    }
    // The response message to m: rqAddr, netFn/LUN, checksum, rsAddr,
    // rqSeq/LUN, command, completion code and data, checksum.
    static std::vector<uint8_t> response_message(const Message &m, uint8_t netfn, uint8_t lun,
                                                 uint8_t seq, uint8_t cmd,
                                                 const std::vector<uint8_t> &body) {
        std::vector<uint8_t> out = {m.rq_addr, static_cast<uint8_t>((netfn << 2) | m.rq_lun)};
        out.push_back(checksum(out.data(), 2));
        out.push_back(0x20);
        out.push_back(static_cast<uint8_t>((seq << 2) | lun));
        out.push_back(cmd);
        out.insert(out.end(), body.begin(), body.end());
        out.push_back(checksum(out.data() + 3, out.size() - 3));
        return out;
    }
    static std::vector<uint8_t> rmcp_plus(uint8_t type, uint32_t session, uint32_t sequence,
                                          const std::vector<uint8_t> &payload) {
        std::vector<uint8_t> out = {0x06, 0x00, 0xFF, 0x07, 0x06, type};
        put32(out, session);
        put32(out, sequence);
        out.push_back(static_cast<uint8_t>(payload.size()));
        out.push_back(static_cast<uint8_t>(payload.size() >> 8));
        out.insert(out.end(), payload.begin(), payload.end());
        return out;
    }

    void serve() {
        while (!stop_) {
            pollfd p{fd_, POLLIN, 0};
            if (poll(&p, 1, 50) <= 0) continue;
            uint8_t packet[1024];
            sockaddr_in from{};
            socklen_t from_length = sizeof from;
            const ssize_t n = recvfrom(fd_, packet, sizeof packet, 0,
                                       reinterpret_cast<sockaddr *>(&from), &from_length);
            if (n < 5 || packet[0] != 0x06 || packet[3] != 0x07) continue;
            if (fault_ == BmcFault::kSilence) continue;
            std::vector<uint8_t> reply;
            {
                std::lock_guard<std::mutex> lock(mutex_);
                reply = answer(packet, static_cast<std::size_t>(n));
            }
            if (!reply.empty())
                sendto(fd_, reply.data(), reply.size(), 0, reinterpret_cast<sockaddr *>(&from),
                       from_length);
        }
    }

    std::vector<uint8_t> answer(const uint8_t *p, std::size_t n) {
        if (p[4] == 0x00) {
            // IPMI 1.5 format, outside a session: only Get Channel
            // Authentication Capabilities.
            if (n < 14 || 14u + p[13] > n) return {};
            const auto m = parse_message(p + 14, p[13]);
            if (!m || m->netfn != 0x06 || m->cmd != 0x38) return {};
            // IPMI 2.0 extended data; none, MD5 and password types; null and
            // non-null user names; IPMI 1.5 and 2.0 connections.
            const std::vector<uint8_t> body = {0x00, 0x01, 0x95, 0x06, 0x03, 0, 0, 0, 0};
            const std::vector<uint8_t> msg = response_message(*m, 0x07, 0, m->rq_seq, m->cmd, body);
            std::vector<uint8_t> out = {0x06, 0x00, 0xFF, 0x07, 0x00, 0, 0, 0, 0, 0, 0, 0, 0};
            out.push_back(static_cast<uint8_t>(msg.size()));
            out.insert(out.end(), msg.begin(), msg.end());
            return out;
        }
        if (p[4] != 0x06 || n < 16) return {};
        const uint8_t type = p[5] & 0x3F;
        const uint32_t session = get32(p + 6);
        const std::size_t length = p[14] | (p[15] << 8);
        if (16 + length > n) return {};
        const uint8_t *payload = p + 16;
        if (type == 0x10 && length >= 32) {  // Open Session Request
            session_ = Session{};
            session_->remote_id = get32(payload + 4);
            session_->managed_id = 0x5E550000u + ++sessions_opened_;
            std::vector<uint8_t> out = {payload[0], 0x00, 0x04, 0x00};
            put32(out, session_->remote_id);
            put32(out, session_->managed_id);
            const std::vector<uint8_t> algorithms = {0x00, 0, 0, 8, 0,    0, 0, 0, 0x01, 0, 0, 8,
                                                     0,    0, 0, 0, 0x02, 0, 0, 8, 0,    0, 0, 0};
            out.insert(out.end(), algorithms.begin(), algorithms.end());
            return rmcp_plus(0x11, 0, 0, out);
        }
        if (type == 0x12 && length >= 28 && session_) {  // RAKP 1
            std::vector<uint8_t> out = {payload[0], 0x00, 0, 0};
            put32(out, session_->remote_id);
            for (int i = 0; i < 32; ++i) out.push_back(static_cast<uint8_t>(0xA0 + i));
            return rmcp_plus(0x13, 0, 0, out);
        }
        if (type == 0x14 && length >= 8 && session_) {  // RAKP 3
            session_->active = true;
            std::vector<uint8_t> out = {payload[0], 0x00, 0, 0};
            put32(out, session_->remote_id);
            return rmcp_plus(0x15, 0, 0, out);
        }
        if (type != 0x00 || !session_ || !session_->active || session != session_->managed_id)
            return {};  // not in our session: a restarted BMC forgot it
        const auto m = parse_message(payload, length);
        if (!m) return {};
        const uint8_t netfn = static_cast<uint8_t>(m->netfn + 1), lun = m->lun;
        uint8_t seq = m->rq_seq, cmd = m->cmd;
        uint32_t to = session_->remote_id;
        std::vector<uint8_t> body = command(*m);
        if (m->netfn == 0x04 && m->cmd == 0x2D && !m->data.empty() &&
            m->data[0] == faulty_sensor_) {
            switch (fault_.load()) {
                case BmcFault::kShortReading:
                    body.resize(std::min<std::size_t>(body.size(), 3));
                    break;
                case BmcFault::kOtherCommand:
                    cmd = 0x2E;
                    break;
                case BmcFault::kWrongSequence:
                    seq = static_cast<uint8_t>((seq + 1) & 0x3F);
                    break;
                case BmcFault::kWrongSessionId:
                    to = to + 1;
                    break;
                default:
                    break;
            }
        }
        if (m->netfn == 0x06 && m->cmd == 0x3C) session_.reset();  // Close Session
        const std::vector<uint8_t> msg = response_message(*m, netfn, lun, seq, cmd, body);
        const uint32_t sequence = session_ ? session_->sequence++ : 1;
        return rmcp_plus(0x00, to, sequence, msg);
    }

    // The completion code and data of a request.
    std::vector<uint8_t> command(const Message &m) {
        const std::vector<uint8_t> &d = m.data;
        if (m.netfn == 0x06) {
            if (m.cmd == 0x3B) return {0x00, d.empty() ? uint8_t{4} : d[0]};  // session privilege
            if (m.cmd == 0x3C) return {0x00};                                 // Close Session
            if (m.cmd == 0x01) return {0x00, 0x20, 0x01, 0x01, 0x00, 0x02, 0xBF, 0, 0, 0, 0, 0};
            return {0xC1};
        }
        if (m.netfn == 0x0A) {
            if (m.cmd == 0x20) {  // Get SDR Repository Info
                ++repository_info_requests_;
                std::vector<uint8_t> out = {0x00,
                                            0x51,
                                            static_cast<uint8_t>(records_.size()),
                                            static_cast<uint8_t>(records_.size() >> 8),
                                            0xFF,
                                            0xFF};
                put32(out, addition_time_);
                put32(out, 0);
                out.push_back(0x02);
                return out;
            }
            if (m.cmd == 0x22) {  // Reserve SDR Repository
                ++reservation_;
                return {0x00, static_cast<uint8_t>(reservation_),
                        static_cast<uint8_t>(reservation_ >> 8)};
            }
            if (m.cmd == 0x23 && d.size() >= 6) {  // Get SDR
                ++get_sdr_requests_;
                const uint16_t id = static_cast<uint16_t>(d[2] | (d[3] << 8));
                // One fewer than a reader allows a record in a row.
                if (fault_ == BmcFault::kCancelEveryRecord && ++cancelled_[id] <= 11) return {0xC5};
                std::size_t at = 0;
                for (; at < records_.size(); ++at) {
                    const Record &r = records_[at];
                    if (id == 0 || static_cast<uint16_t>(r[0] | (r[1] << 8)) == id) break;
                }
                if (at == records_.size()) return {0xCB};
                const Record &r = records_[at];
                const uint16_t next =
                    at + 1 < records_.size()
                        ? static_cast<uint16_t>(records_[at + 1][0] | (records_[at + 1][1] << 8))
                        : 0xFFFF;
                std::vector<uint8_t> out = {0x00, static_cast<uint8_t>(next),
                                            static_cast<uint8_t>(next >> 8)};
                const std::size_t offset = std::min<std::size_t>(d[4], r.size());
                const std::size_t count = std::min<std::size_t>(d[5], r.size() - offset);
                out.insert(out.end(), r.begin() + offset, r.begin() + offset + count);
                return out;
            }
            return {0xC1};
        }
        if (m.netfn == 0x04 && m.cmd == 0x2D && !d.empty()) {  // Get Sensor Reading
            // Only a sensor of the repository is there.
            bool listed = false;
            for (const Record &r : records_) listed = listed || (r.size() > 7 && r[7] == d[0]);
            const auto found = readings_.find(d[0]);
            if (!listed || found == readings_.end()) return {0xCB};
            return {0x00, found->second.raw, 0xC0, found->second.states, 0x80};
        }
        return {0xC1};
    }

    int fd_ = -1;
    int port_ = 0;
    std::atomic<bool> stop_{false};
    std::atomic<BmcFault> fault_{BmcFault::kNone};
    std::atomic<uint8_t> faulty_sensor_{1};
    std::mutex mutex_;
    std::vector<Record> records_;
    std::map<uint8_t, Reading> readings_;
    std::map<uint16_t, unsigned> cancelled_;  // Get SDR answered 0xC5, by record ID
    std::optional<Session> session_;
    uint32_t addition_time_ = 0x65000000;
    uint16_t reservation_ = 0;
    std::atomic<unsigned> sessions_opened_{0}, get_sdr_requests_{0}, repository_info_requests_{0};
    std::thread thread_;
};

}  // namespace simtest
