// SPDX-License-Identifier: Apache-2.0
// The text of an errno value, from whichever strerror_r the C library has.
//
// glibc's strerror_r (the GNU form) returns the text, which may be a static
// string rather than the buffer; musl and the other C libraries a BMC image
// may use have the XSI form, which fills the buffer and returns 0. Taking
// the text through an overload on the result builds with either, so no
// caller spells out which one it expects.
#pragma once

#include <cstddef>
#include <cstring>

namespace ipmi_redis::host {

namespace detail {
[[maybe_unused]] inline const char *strerror_result(const char *text, const char *) {
    return text;
}
[[maybe_unused]] inline const char *strerror_result(int, const char *buffer) {
    return buffer;
}
}  // namespace detail

// The text for `error`, written into `buffer` or a static string of the C
// library; valid while `buffer` is.
inline const char *error_text(int error, char *buffer, std::size_t size) {
    buffer[0] = '\0';
    return detail::strerror_result(strerror_r(error, buffer, size), buffer);
}

}  // namespace ipmi_redis::host
