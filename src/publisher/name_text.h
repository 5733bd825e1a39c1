// Sensor names as they appear inside store keys: blanks become underscores.
#pragma once

namespace ipmi_redis::publisher {

inline void blanks_to_underscores(char *text) {
    for (; *text != '\0'; ++text) {
        if (*text == ' ') *text = '_';
    }
}

}  // namespace ipmi_redis::publisher
