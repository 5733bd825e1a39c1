// SPDX-License-Identifier: Apache-2.0
// Test support: SDR records built byte by byte, as a BMC's repository holds
// them, for the SDR dump parser's tests.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace sdrtest {

using Bytes = std::vector<uint8_t>;

struct Full {
    uint16_t id = 1;
    uint8_t owner = 0x20, lun = 0, number = 1, entity = 3, instance = 1;
    uint8_t type = 1, event_type = 1;
    uint16_t reading_mask = 0;
    uint8_t units1 = 0, base_unit = 1, linearization = 0;
    uint8_t m = 1, m_tol = 0, b = 0, b_acc = 0, acc_dir = 0, rb_exp = 0;
    uint8_t max = 0xFF, min = 0;
    std::string id_string = "Temp";
};

// The bytes full and compact sensor records share: header, owner, number,
// entity, types and reading mask.
template <typename Record>
void put_common(Bytes &r, uint8_t record_type, const Record &f) {
    r[0] = f.id & 0xFF;
    r[1] = f.id >> 8;
    r[2] = 0x51;
    r[3] = record_type;
    r[5] = f.owner;
    r[6] = f.lun;
    r[7] = f.number;
    r[8] = f.entity;
    r[9] = f.instance;
    r[12] = f.type;
    r[13] = f.event_type;
    r[18] = f.reading_mask & 0xFF;
    r[19] = f.reading_mask >> 8;
}

inline Bytes full(const Full &f) {
    Bytes r(48, 0);
    put_common(r, 0x01, f);
    r[20] = f.units1;
    r[21] = f.base_unit;
    r[23] = f.linearization;
    r[24] = f.m;
    r[25] = f.m_tol;
    r[26] = f.b;
    r[27] = f.b_acc;
    r[28] = f.acc_dir;
    r[29] = f.rb_exp;
    r[34] = f.max;
    r[35] = f.min;
    r[47] = static_cast<uint8_t>(0xC0 | f.id_string.size());
    for (char c : f.id_string) r.push_back(static_cast<uint8_t>(c));
    r[4] = static_cast<uint8_t>(r.size() - 5);
    return r;
}

struct Compact {
    uint16_t id = 2;
    uint8_t owner = 0x20, lun = 0, number = 40, entity = 10, instance = 1;
    uint8_t type = 8, event_type = 0x6F;
    uint16_t reading_mask = 0x000F;
    uint8_t sharing1 = 0, sharing2 = 0;  // direction, modifier type, share count; modifier offset
    std::string id_string = "PSU";
};

inline Bytes compact(const Compact &c) {
    Bytes r(32, 0);
    put_common(r, 0x02, c);
    r[23] = c.sharing1;
    r[24] = c.sharing2;
    r[31] = static_cast<uint8_t>(0xC0 | c.id_string.size());
    for (char ch : c.id_string) r.push_back(static_cast<uint8_t>(ch));
    r[4] = static_cast<uint8_t>(r.size() - 5);
    return r;
}

// A record of another type with a body of n bytes.
inline Bytes other(uint16_t id, uint8_t type, uint8_t n) {
    Bytes r(5 + n, 0xA5);
    r[0] = id & 0xFF;
    r[1] = id >> 8;
    r[2] = 0x51;
    r[3] = type;
    r[4] = n;
    return r;
}

inline Bytes cat(std::initializer_list<Bytes> parts) {
    Bytes all;
    for (const Bytes &p : parts) all.insert(all.end(), p.begin(), p.end());
    return all;
}

}  // namespace sdrtest
