// SPDX-License-Identifier: Apache-2.0
// The library's side of the host logger: module name and levels. Messages
// are passed to the host's loggers as literal formats at each call site, so
// the compiler checks every one against its values.
#pragma once

namespace ipmi_redis::log {

inline constexpr const char *kModule = "ipmi_redis";
inline constexpr int kError = 130;    // IDBG_LINUXAPP_DbgOut, errors
inline constexpr int kTrace = 134;    // IDBG_LINUXAPP_DbgOut, trace
inline constexpr int kRuntime = 135;  // IDBG_LINUXAPP_Runtime_DbgOut

}  // namespace ipmi_redis::log
