// SPDX-License-Identifier: Apache-2.0
// The Redfish view's credentials (see credentials.h).
#include "redfish/credentials.h"

#include <arpa/inet.h>
#include <sys/stat.h>

#include <cstdlib>
#include <fstream>
#include <stdexcept>

namespace simtool::redfish {
namespace {

// Encodes with the padded alphabet, four characters for each group of up to three bytes; an empty
// input gives an empty string.
std::string base64(const std::string &bytes) {
    static constexpr char kDigits[] =
        "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string out;
    std::size_t i = 0;
    for (; i + 2 < bytes.size(); i += 3) {
        // The casts keep a byte of 0x80 or more from being sign-extended over its neighbours'
        // bits. "Man" packs to 0x4D616E, whose six-bit groups 19, 22, 5 and 46 give "TWFu".
        const unsigned n = static_cast<unsigned char>(bytes[i]) << 16 |
                           static_cast<unsigned char>(bytes[i + 1]) << 8 |
                           static_cast<unsigned char>(bytes[i + 2]);
        out += kDigits[n >> 18 & 63];
        out += kDigits[n >> 12 & 63];
        out += kDigits[n >> 6 & 63];
        out += kDigits[n & 63];
    }
    // One or two bytes are left over: "M" becomes "TQ==" and "Ma" becomes "TWE=".
    if (i < bytes.size()) {
        unsigned n = static_cast<unsigned char>(bytes[i]) << 16;
        if (i + 1 < bytes.size()) n |= static_cast<unsigned char>(bytes[i + 1]) << 8;
        out += kDigits[n >> 18 & 63];
        out += kDigits[n >> 12 & 63];
        out += i + 1 < bytes.size() ? kDigits[n >> 6 & 63] : '=';
        out += '=';
    }
    return out;
}

std::optional<Credentials> from_file(const std::string &path) {
    struct stat st {};
    if (stat(path.c_str(), &st) != 0) throw std::runtime_error("cannot read " + path);
    if (!S_ISREG(st.st_mode)) throw std::runtime_error(path + " is not a regular file");
    // One group or other bit of whatever kind is enough to refuse: 0640 fails, 0600 and 0400 pass.
    if ((st.st_mode & (S_IRWXG | S_IRWXO)) != 0)
        throw std::runtime_error(path + " can be read by other users: chmod 600 it");
    std::ifstream in(path);
    std::string line;
    if (!in || !std::getline(in, line)) throw std::runtime_error("cannot read " + path);
    if (!line.empty() && line.back() == '\r') line.pop_back();
    // The first colon separates, so a password may hold colons but a user name cannot: "a:b:c" is
    // user "a", password "b:c".
    const std::size_t colon = line.find(':');
    if (colon == std::string::npos || colon == 0 || colon + 1 == line.size())
        throw std::runtime_error(path + ": the first line is not \"user:password\"");
    return Credentials(line.substr(0, colon), line.substr(colon + 1));
}

}  // namespace

// A given file wins and either yields credentials or throws; nullopt comes only from the
// environment, when the user variable is unset or empty.
std::optional<Credentials> Credentials::load(const std::optional<std::string> &file) {
    if (file) return from_file(*file);
    const char *user = std::getenv("IPMI_REDIS_REDFISH_USER");
    if (user == nullptr || *user == '\0') return std::nullopt;
    const char *password = std::getenv("IPMI_REDIS_REDFISH_PASSWORD");
    if (password == nullptr || *password == '\0')
        throw std::runtime_error(
            "IPMI_REDIS_REDFISH_USER is set but IPMI_REDIS_REDFISH_PASSWORD "
            "is not");
    return Credentials(user, password);
}

// The header is built from user_ because user has been moved from by then; this needs user_
// declared before expected_ in the class.
Credentials::Credentials(std::string user, const std::string &password)
    : user_(std::move(user)), expected_("Basic " + base64(user_ + ":" + password)) {}

bool Credentials::accepts(const std::string &authorization) const {
    // Every byte compared whatever the first difference, so the time a
    // refusal takes tells nothing of the password.
    unsigned difference = authorization.size() == expected_.size() ? 0 : 1;
    // A shorter header is read as if padded with NULs; a longer one has already failed on its
    // size.
    for (std::size_t i = 0; i < expected_.size(); ++i) {
        const char given = i < authorization.size() ? authorization[i] : '\0';
        difference |= static_cast<unsigned char>(given ^ expected_[i]);
    }
    return difference == 0;
}

bool loopback_address(const std::string &host) {
    if (host == "localhost") return true;
    in_addr v4{};
    if (inet_pton(AF_INET, host.c_str(), &v4) == 1) return (ntohl(v4.s_addr) >> 24) == 127;
    in6_addr v6{};
    if (inet_pton(AF_INET6, host.c_str(), &v6) == 1) return IN6_IS_ADDR_LOOPBACK(&v6) != 0;
    return false;
}

}  // namespace simtool::redfish
