// SPDX-License-Identifier: Apache-2.0
// Who may read the Redfish view: one user and password, from the
// environment (IPMI_REDIS_REDFISH_USER, IPMI_REDIS_REDFISH_PASSWORD) or a
// file only its owner can read ("user:password" on its first line), never
// from the command line, where every user of the machine could read them
// in the process list. Requests prove them with HTTP Basic authentication,
// compared in constant time; the password is never printed.
#pragma once

#include <optional>
#include <string>

namespace simtool::redfish {

class Credentials {
  public:
    // From the file when one is given, else the environment; nullopt when
    // neither names a user. Throws std::runtime_error for a file that
    // cannot be read, is readable by others, or holds no "user:password",
    // and for a user given without a password.
    static std::optional<Credentials> load(const std::optional<std::string> &file);

    Credentials(std::string user, const std::string &password);

    const std::string &user() const { return user_; }
    // Whether an Authorization header's value proves them.
    bool accepts(const std::string &authorization) const;

  private:
    std::string user_;
    std::string expected_;  // "Basic " and the base64 of "user:password"
};

// Whether a listening address reaches only this machine.
bool loopback_address(const std::string &host);

}  // namespace simtool::redfish
