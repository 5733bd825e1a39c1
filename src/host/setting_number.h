// SPDX-License-Identifier: Apache-2.0
// The one rule for the library's numeric settings (IPMI_REDIS_STORE_TIMEOUT_MS,
// IPMI_REDIS_AUDIT_MS, IPMI_REDIS_EVENTS_MAXLEN): a plain decimal number,
// digits only, with nothing before or after them (no blank, no sign, no line
// end), no greater than the setting's maximum. "10\n" and " 10" are refused
// alike, for every setting, rather than one setting taking what another
// refuses; the caller keeps its default and says so where it logs.
//
// Header-only: the workstation tool reads the store timeout by the same rule.
#pragma once

namespace ipmi_redis::host {

// Sets value and returns true when text is such a number within 0..max.
inline bool setting_number(const char *text, long long max, long long &value) {
    if (text == nullptr || text[0] == '\0') return false;
    long long number = 0;
    for (const char *p = text; *p != '\0'; ++p) {
        if (*p < '0' || *p > '9') return false;
        number = number * 10 + (*p - '0');
        if (number > max) return false;
    }
    value = number;
    return true;
}

}  // namespace ipmi_redis::host
