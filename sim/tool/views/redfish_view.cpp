// SPDX-License-Identifier: Apache-2.0
// Reading the Redfish view of the store (see redfish_view.h).
#include "views/redfish_view.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <functional>
#include <set>

#include "inventory/keys.h"
#include "ipmi_texts/ipmi_texts.h"
#include "publisher/keys.h"
#include "publisher/segments.h"
#include "publisher/stages/sensor_classes.h"
#include "publisher/stages/supply_properties.h"
#include "views/store_keys.h"

namespace simtool {
namespace {

// The properties of a power supply the library publishes, as the library
// lists them.
using PsuProperty = ipmi_redis::publisher::SupplyProperty;
// A reference to the library's list, not a copy: the unit lookup, the numeric lookup and the
// reading of supplies all walk the same entries.
constexpr const auto &kPsuProperties = ipmi_redis::publisher::kSupplyProperties;

// The field of the inventory's checksum hash that holds the report's digest.
constexpr const char *kDigestField = "Current";

// A discrete sensor publishes its state word: bit 15 set, the state bits below.
constexpr double kStateWordLow = 32768.0, kStateWordHigh = 65535.0;

// A missing field and an empty one both come back as an empty string, so callers cannot tell them
// apart.
std::string field(const std::map<std::string, std::string> &hash, const std::string &name) {
    auto it = hash.find(name);
    return it == hash.end() ? std::string() : it->second;
}

// The empty id is refused explicitly, because std::all_of is true for an empty range.
bool numeric(const std::string &id) {
    return !id.empty() &&
           std::all_of(id.begin(), id.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// Numbers compare by value, whatever their length: no conversion to overflow.
bool number_less(const std::string &a, const std::string &b) {
    // Skips leading zeros. For "000" the search returns npos, which std::min turns into the size,
    // leaving a length of 0.
    const std::size_t az = std::min(a.find_first_not_of('0'), a.size());
    const std::size_t bz = std::min(b.find_first_not_of('0'), b.size());
    const std::size_t al = a.size() - az, bl = b.size() - bz;
    // Without leading zeros the longer number is the larger: "007" against "12" compares lengths 1
    // and 2. At equal length the text order of the digits is their numeric order. "07" and "7"
    // come out as neither less.
    if (al != bl) return al < bl;
    return a.compare(az, al, b, bz, bl) < 0;
}

struct TypeKey {
    std::string unit;
    std::optional<uint8_t> lun;
};
using TypeKeys = std::map<std::string, TypeKey>;

namespace keys = ipmi_redis::publisher::keys;
// Between a type key's sensor number and its qualifier ("Temperatures:12_0").
constexpr std::string_view kTypeKeySeparator = keys::kTypeKeySeparator;

std::string common_prefix(const std::string &a, const std::string &b) {
    std::size_t same = 0;
    while (same < a.size() && same < b.size() && a[same] == b[same]) ++same;
    return a.substr(0, same);
}

// Where one chassis's keys are: the prefixes the library builds for it.
struct ChassisKeys {
    explicit ChassisKeys(const std::string &chassis)
        : sensors(keys::kSensorByName, {key_of(keys::kSensorsPrefix, {chassis}), std::nullopt}),
          thermal(key_of(keys::kThermalPrefix, {chassis})),
          power(key_of(keys::kPowerPrefix, {chassis})),
          supplies(key_of(keys::kSupplyCollection, {chassis})) {
        // What every key of the chassis the view lists begins with.
        const std::string sensors_prefix = key_of(keys::kSensorsPrefix, {chassis});
        root = common_prefix(common_prefix(thermal, power), sensors_prefix);
    }
    // The prefix a class's type keys are below ("...:Thermal:Temperatures:").
    std::string type_prefix(const ipmi_redis::publisher::SensorClass &row) const {
        return (row.below == ipmi_redis::publisher::Below::kThermal ? thermal : power) + row.word;
    }

    KeyFamily sensors;  // the sensor hashes, the sensor's id open
    std::string thermal, power, supplies, root;
};

// "<prefix>12_0" and its deeper keys give sensor 12 on LUN 0; keys sorted,
// each class in the order of its row, so the last class a number is under
// gives its unit, as it always has.
TypeKeys type_keys_of(const ChassisKeys &chassis, const std::vector<std::string> &sorted_keys) {
    TypeKeys found;
    for (const ipmi_redis::publisher::SensorClass &row : ipmi_redis::publisher::kSensorClasses) {
        if (!row.by_number) continue;
        const std::string prefix = chassis.type_prefix(row);
        for (auto it = std::lower_bound(sorted_keys.begin(), sorted_keys.end(), prefix);
             it != sorted_keys.end() && it->compare(0, prefix.size(), prefix) == 0; ++it) {
            const std::string rest = it->substr(prefix.size());
            const std::size_t separator = rest.find(kTypeKeySeparator);
            if (separator == std::string::npos) continue;
            TypeKey &entry = found[rest.substr(0, separator)];
            entry.unit = row.unit;
            const std::size_t lun_at = separator + kTypeKeySeparator.size();
            const std::string lun = rest.substr(lun_at, rest.find(':') - lun_at);
            if (lun.size() == 1 && lun[0] >= '0' && lun[0] <= '3')
                entry.lun = static_cast<uint8_t>(lun[0] - '0');
        }
    }
    return found;
}

// The names the members of a name list carry, read as the library reads
// them (a member without a name gives none).
std::set<std::string> list_names(const redisReply &members) {
    std::set<std::string> names;
    for (const std::string &member : strings_of(members)) {
        if (const auto name = ipmi_redis::publisher::list_member_name(member)) names.emplace(*name);
    }
    return names;
}

// Commands sent together, each with what takes its reply: one round trip.
class Batch {
  public:
    using Taker = std::function<void(const redisReply &)>;
    void add(std::vector<std::string> command, Taker take) {
        commands_.push_back(std::move(command));
        takers_.push_back(std::move(take));
    }
    void get(const std::string &key, std::optional<std::string> &into) {
        add({"GET", key}, [&into](const redisReply &r) { into = string_of(r); });
    }
    void run(StoreClient &store) {
        const std::vector<ReplyPtr> replies = store.pipeline(commands_);
        for (std::size_t i = 0; i < replies.size(); ++i) takers_[i](*replies[i]);
        commands_.clear();
        takers_.clear();
    }

  private:
    std::vector<std::vector<std::string>> commands_;
    std::vector<Taker> takers_;
};

void add_discrete_states(SensorView &s, const CatalogSensor *known, bool has_type_key) {
    // The range test also guards the cast to unsigned below, and a reading with a fraction cannot
    // be a state word.
    if (!s.reading || *s.reading < kStateWordLow || *s.reading > kStateWordHigh ||
        std::floor(*s.reading) != *s.reading)
        return;
    // Without the platform a state word is told by its range: a sensor with
    // no type key and no health (threshold sensors publish one) in 32768..65535.
    const bool discrete =
        known != nullptr ? !known->threshold() : !has_type_key && s.health.empty();
    if (!discrete) return;
    // Drops bit 15 and keeps the state bits: 32770 is 0x8002 and gives 0x0002.
    s.state_bits = static_cast<uint16_t>(static_cast<unsigned>(*s.reading) & 0x7FFF);
    if (known != nullptr) {
        s.states = discrete_states(known->sensor_type, known->event_reading_type, *s.state_bits);
        // decoded stays false without a catalog entry. The text view then prints the hex word and
        // the JSON view a null list, instead of claiming that no state is asserted.
        s.decoded = true;
    }
}

}  // namespace

const char *psu_property_unit(const std::string &name) {
    for (const PsuProperty &property : kPsuProperties) {
        if (name == property.name) return property.unit;
    }
    // A name the library does not list gives an empty unit, which makes format_text print the
    // property on the first line of its supply.
    return "";
}

bool numeric_psu_property(const std::string &name) {
    for (const PsuProperty &property : kPsuProperties) {
        if (name == property.name) return property.numeric;
    }
    // An unlisted property counts as text, so view_json does not turn its value into a number.
    return false;
}

std::optional<double> store_number(const std::string &text) {
    // The character set keeps out what strtod would accept by itself: leading blanks, hex, "inf"
    // and "nan".
    if (text.empty() || text.size() > 64 ||
        text.find_first_not_of("0123456789+-.eE") != std::string::npos)
        return std::nullopt;
    char *end = nullptr;
    // strtod sets errno on a range error but does not clear it on success, so an old ERANGE would
    // otherwise refuse a good number.
    errno = 0;
    const double v = std::strtod(text.c_str(), &end);
    // The whole text must be consumed: "1.5-2" passes the character test, but strtod stops after
    // 1.5. A value too large, such as 1e999, is refused through ERANGE.
    if (end != text.c_str() + text.size() || errno == ERANGE || !std::isfinite(v))
        return std::nullopt;
    return v;
}

namespace {

// A sensor as the store and the platform give it.
SensorView sensor_view(const std::string &id, const std::map<std::string, std::string> &hash,
                       const TypeKeys &type_keys, const std::set<std::string> &nm_power,
                       const std::set<std::string> &nm_temp, const SensorCatalog &catalog) {
    SensorView s;
    s.id = id;
    const std::string reading = field(hash, keys::kReadingField);
    s.reading = store_number(reading);
    if (!s.reading && !reading.empty()) s.not_a_number = reading;
    s.state = field(hash, keys::kStateField);
    s.health = field(hash, keys::kHealthField);
    s.physical_context = field(hash, keys::kPhysicalContextField);
    auto type_key = type_keys.find(s.id);
    const bool has_type_key = type_key != type_keys.end();
    if (has_type_key) s.lun = type_key->second.lun;

    const CatalogSensor *known = catalog.find(s.id, s.lun);
    s.name = known != nullptr ? known->name : field(hash, keys::kNameField);
    if (known != nullptr && !known->unit.empty()) {
        s.unit = known->unit;
    } else if (has_type_key) {
        s.unit = type_key->second.unit;
    } else if (nm_power.count(s.id) != 0) {
        s.unit = "W";
    } else if (nm_temp.count(s.id) != 0) {
        s.unit = "Cel";
    }
    add_discrete_states(s, known, has_type_key);
    if (s.state_bits) s.unit.clear();
    return s;
}

void sort_sensors(std::vector<SensorView> &sensors) {
    std::sort(sensors.begin(), sensors.end(), [](const SensorView &a, const SensorView &b) {
        const bool an = numeric(a.id), bn = numeric(b.id);
        if (an != bn) return an;
        return an ? number_less(a.id, b.id) : a.id < b.id;
    });
}

// What the reading of one view collects between its round trips.
struct Reading {
    Reading(const ViewParts &parts, const SensorCatalog &catalog, StoreView &view)
        : parts(parts), catalog(catalog), view(view), chassis(view.chassis) {}

    const ViewParts &parts;
    const SensorCatalog &catalog;
    StoreView &view;
    ChassisKeys chassis;
    std::vector<std::string> chassis_keys;  // sorted
    std::vector<std::string> sensor_keys;   // whose hashes are read
    TypeKeys type_keys;
    std::set<std::string> nm_power, nm_temp;
    std::vector<std::string> supply_members;

    // The second round trip: every part's first reads.
    void listings(Batch &batch) {
        if (parts.chassis_state) {
            batch.get(key_of(keys::kChassisPowerState, {view.chassis}), view.chassis_power);
            batch.get(key_of(keys::kChassisIndicatorLed, {view.chassis}), view.chassis_led);
        }
        if (parts.system_state) {
            batch.get(key_of(keys::kSystemPowerState, {view.system}), view.system_power);
            batch.get(key_of(keys::kSystemState, {view.system}), view.system_state);
            batch.get(key_of(keys::kSystemIndicatorLed, {view.system}), view.system_led);
        }
        switch (parts.sensors) {
            case Members::kNone:
                break;
            case Members::kIds:
                batch.add({"KEYS", chassis.sensors.pattern()}, [this](const redisReply &r) {
                    for (const std::string &key : strings_of(r)) {
                        if (auto id = chassis.sensors.open_part(key)) {
                            SensorView sensor;
                            sensor.id = std::move(*id);
                            view.sensors.push_back(std::move(sensor));
                        }
                    }
                });
                break;
            case Members::kOne:
            case Members::kAll:
                // The sensor hashes and the type keys in one listing; for one
                // sensor, its type keys alone (a type key names its sensor by
                // what comes before the first separator, so an id with one has
                // none).
                if (parts.sensors == Members::kAll) {
                    batch.add({"KEYS", glob_escaped(chassis.root) + "*"},
                              [this](const redisReply &r) { chassis_keys = strings_of(r); });
                } else {
                    sensor_keys.push_back(chassis.sensors.key(parts.sensor));
                    if (parts.sensor.find(kTypeKeySeparator) == std::string::npos)
                        batch.add(
                            {"KEYS",
                             glob_escaped(chassis.root) + "*" +
                                 glob_escaped(parts.sensor + std::string(kTypeKeySeparator)) + "*"},
                            [this](const redisReply &r) { chassis_keys = strings_of(r); });
                }
                batch.add({"SMEMBERS", keys::kNodeManagerPowerSensors},
                          [this](const redisReply &r) { nm_power = list_names(r); });
                batch.add({"SMEMBERS", keys::kNodeManagerTempSensors},
                          [this](const redisReply &r) { nm_temp = list_names(r); });
                break;
        }
        if (parts.supplies != Members::kNone)
            batch.add({"SMEMBERS", chassis.supplies},
                      [this](const redisReply &r) { supply_members = strings_of(r); });
        if (parts.power_metrics)
            batch.add({"HGETALL", key_of(keys::kPowerMetrics, {view.chassis})},
                      [this](const redisReply &r) { view.power_metrics = hash_of(r); });
        if (parts.inventory_digest)
            batch.add({"HGETALL", ipmi_redis::inventory::keys::kChecksum},
                      [this](const redisReply &r) {
                          const auto checksum = hash_of(r);
                          auto current = checksum.find(kDigestField);
                          if (current != checksum.end()) view.inventory_digest = current->second;
                      });
    }

    // The third: the members' own keys.
    void members(Batch &batch) {
        if (parts.sensors == Members::kAll) {
            for (const std::string &key : chassis_keys) {
                if (chassis.sensors.open_part(key)) sensor_keys.push_back(key);
            }
        }
        type_keys = type_keys_of(chassis, chassis_keys);
        for (const std::string &key : sensor_keys) {
            batch.add({"HGETALL", key}, [this, key](const redisReply &r) {
                // A hash the store does not hold is no sensor.
                if (r.type == REDIS_REPLY_ARRAY && r.elements == 0) return;
                view.sensors.push_back(sensor_view(*chassis.sensors.open_part(key), hash_of(r),
                                                   type_keys, nm_power, nm_temp, catalog));
            });
        }
        for (const std::string &member : supply_members) {
            PowerSupplyView psu;
            psu.id = member.substr(member.rfind(':') + 1);
            if (parts.supplies == Members::kOne && psu.id != parts.supply) continue;
            view.power_supplies.push_back(std::move(psu));
            if (parts.supplies == Members::kIds) continue;
            const std::size_t at = view.power_supplies.size() - 1;
            for (const PsuProperty &property : kPsuProperties) {
                batch.add({"GET", member + ":" + property.name},
                          [this, at, name = property.name](const redisReply &r) {
                              if (auto value = string_of(r))
                                  view.power_supplies[at].properties.emplace_back(name, *value);
                          });
            }
            // The first member of that id is the supply, as the service finds it.
            if (parts.supplies == Members::kOne) break;
        }
    }
};

// The parts' reads once the ids are known: two round trips.
void read_parts(StoreClient &store, Reading &reading) {
    Batch batch;
    reading.listings(batch);
    batch.run(store);
    reading.members(batch);
    batch.run(store);
    sort_sensors(reading.view.sensors);
}

}  // namespace

ViewParts ViewParts::everything() {
    ViewParts parts;
    parts.chassis_state = parts.system_state = true;
    parts.sensors = parts.supplies = Members::kAll;
    parts.power_metrics = parts.inventory_digest = true;
    return parts;
}

std::vector<SensorView> read_sensor_views(StoreClient &store, const std::string &chassis_id,
                                          const SensorCatalog &catalog) {
    ViewParts parts;
    parts.sensors = Members::kAll;
    StoreView view;
    view.chassis = chassis_id;
    Reading reading(parts, catalog, view);
    read_parts(store, reading);
    return std::move(view.sensors);
}

std::string read_chassis_id(StoreClient &store) {
    return store.get(keys::kChassisIdentifier).value_or("Self");
}

StoreView read_store_view(StoreClient &store, const SensorCatalog &catalog,
                          const ViewParts &parts) {
    StoreView view;
    std::optional<std::string> chassis, system;
    Batch batch;
    batch.get(keys::kChassisIdentifier, chassis);
    batch.get(keys::kSystemIdentifier, system);
    batch.run(store);
    view.chassis = chassis.value_or("Self");
    view.system = system.value_or("Self");

    Reading reading(parts, catalog, view);
    read_parts(store, reading);
    return view;
}

}  // namespace simtool
