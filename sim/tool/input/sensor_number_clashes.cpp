// SPDX-License-Identifier: Apache-2.0
// Sensor numbers held by more than one owner (see sensor_number_clashes.h).
#include "input/sensor_number_clashes.h"

#include <cstdio>
#include <map>

namespace simtool {

// Groups the sensors by number and gives one line for each number with two or more holders, or an
// empty list when there is none. The ordered map sorts the lines by number; holders keep their
// input order. The grouped pointers refer into sensors and are not kept after the call.
std::vector<std::string> sensor_number_clashes(const std::vector<PlatformSensor> &sensors) {
    std::map<unsigned, std::vector<const PlatformSensor *>> by_number;
    for (const PlatformSensor &s : sensors) by_number[s.record.sensor_number].push_back(&s);
    std::vector<std::string> lines;
    for (const auto &[number, holders] : by_number) {
        if (holders.size() < 2) continue;
        char head[96];
        std::snprintf(head, sizeof head,
                      "sensor number %u (0x%02X) is held by %zu sensors:", number, number,
                      holders.size());
        std::string line = head;
        const char *separator = " ";
        for (const PlatformSensor *s : holders) {
            char owner[48];
            std::snprintf(owner, sizeof owner, " (owner 0x%02X, LUN %u)", s->owner_id,
                          static_cast<unsigned>(s->owner_lun));
            // The parentheses make the quoted name a std::string first; without them the
            // expression would add two character pointers, which does not compile.
            line += separator + ("\"" + s->name + "\"") + owner;
            separator = ", ";
        }
        line +=
            "; the library keys sensors by number, so they publish over each other and the "
            "store keeps whichever published last";
        lines.push_back(line);
    }
    return lines;
}

}  // namespace simtool
