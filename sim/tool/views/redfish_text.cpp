// SPDX-License-Identifier: Apache-2.0
// The Redfish view of the store as text for people (see redfish_view.h).
// Every store value goes through printable(), so a value in another
// encoding or with control bytes cannot garble the terminal.
#include <cstdio>
#include <sstream>

#include "views/redfish_view.h"
#include "views/text_escape.h"

namespace simtool {
namespace {

// Here only a missing value becomes a dash; the overload below takes an empty string as missing.
std::string or_dash(const std::optional<std::string> &text) {
    return text ? printable(*text) : "-";
}
std::string or_dash(const std::string &text) {
    return text.empty() ? "-" : printable(text);
}

// Pads to at least four hex digits, so 5 gives 0x0005.
std::string hex_word(unsigned word) {
    char text[16];
    std::snprintf(text, sizeof text, "0x%04X", word);
    return text;
}

// Rows of cells, each column as wide as its widest cell.
std::string table(const std::vector<std::vector<std::string>> &rows) {
    std::vector<std::size_t> widths;
    for (const auto &row : rows) {
        // Rows may differ in length: widths only ever grows, and a new column starts at width 0.
        widths.resize(std::max(widths.size(), row.size()));
        for (std::size_t c = 0; c < row.size(); ++c) widths[c] = std::max(widths[c], row[c].size());
    }
    std::string out;
    for (const auto &row : rows) {
        std::string line = " ";
        for (std::size_t c = 0; c < row.size(); ++c) {
            line += " " + row[c];
            // The last cell of a row gets no padding, so lines do not end in filler blanks. The
            // subtraction cannot wrap, since the first loop made each width at least the size of
            // this cell.
            if (c + 1 < row.size()) line += std::string(widths[c] - row[c].size(), ' ');
        }
        out += line + "\n";
    }
    return out;
}

}  // namespace

std::string number_text(double value, int decimals) {
    // The largest double has 309 digits before the point, so the buffer still has room for a sign,
    // the point and over 80 decimals.
    char text[400];
    std::snprintf(text, sizeof text, "%.*f", decimals, value);
    std::string s = text;
    // Trailing zeros of the fraction only: 60 stays 60.
    if (s.find('.') != std::string::npos) {
        // With three decimals, 12.500 becomes 12.5, and 60.000 becomes "60.", whose point the next
        // line drops.
        s.erase(s.find_last_not_of('0') + 1);
        if (s.back() == '.') s.pop_back();
    }
    // A small negative value such as -0.0001 rounds to -0.000 and is trimmed to -0.
    if (s == "-0") s = "0";
    return s;
}

// The order of the tests decides: text that is no number wins over a missing reading, and state
// bits are looked at only when there is a reading.
std::string reading_text(const SensorView &s) {
    if (s.not_a_number) return "not a number: \"" + printable(*s.not_a_number) + "\"";
    if (!s.reading) return "-";
    if (s.state_bits) {
        // Bit 15 is set in the word shown, so state bits 0x0005 print as 0x8005.
        if (!s.decoded) return "state word " + hex_word(0x8000u | *s.state_bits);
        if (s.states.empty()) return "no state asserted";
        std::string text;
        for (const std::string &state : s.states) text += (text.empty() ? "" : "; ") + state;
        return printable(text);
    }
    std::string text = number_text(*s.reading);
    if (!s.unit.empty()) text += " " + printable(s.unit);
    return text;
}

std::string format_text(const StoreView &v) {
    std::ostringstream out;
    out << "Chassis " << printable(v.chassis) << ": power " << or_dash(v.chassis_power)
        << ", indicator LED " << or_dash(v.chassis_led) << "\n";
    out << "System " << printable(v.system) << ": power " << or_dash(v.system_power) << ", state "
        << or_dash(v.system_state) << ", indicator LED " << or_dash(v.system_led) << "\n\n";

    out << "Sensors (" << v.sensors.size() << ")\n";
    // The headings are an ordinary first row, so they count towards the column widths.
    std::vector<std::vector<std::string>> rows = {
        {"Sensor", "Name", "State", "Health", "PhysicalContext", "Reading"}};
    for (const SensorView &s : v.sensors) {
        rows.push_back({printable(s.id), or_dash(s.name), or_dash(s.state), or_dash(s.health),
                        or_dash(s.physical_context), reading_text(s)});
    }
    out << table(rows);

    out << "\nPower supplies (" << v.power_supplies.size() << ")\n";
    for (const PowerSupplyView &p : v.power_supplies) {
        // The texts on the first line, the values with their units below.
        out << "  " << printable(p.id) << ":";
        // Properties with a unit are collected here while those without go straight to out, so one
        // pass over the properties fills both lines and keeps the order within each.
        std::string values;
        for (const auto &[name, value] : p.properties) {
            const std::string unit = psu_property_unit(name);
            if (unit.empty()) {
                out << " " << name << "=" << printable(value);
            } else {
                values += " " + name + "=" + printable(value);
                // The unit follows only a value that parses as a number; other text stands alone.
                if (store_number(value)) values += " " + unit;
                values += ",";
            }
        }
        if (!values.empty()) {
            // Each entry was added with a comma at its end, so this removes the one after the last
            // entry.
            values.pop_back();
            out << "\n   " << values;
        }
        out << "\n";
    }
    out << "\nPower metrics:";
    if (v.power_metrics.empty()) out << " -";
    for (const auto &[name, value] : v.power_metrics)
        out << " " << printable(name) << "=" << printable(value);
    out << "\nInventory digest: " << or_dash(v.inventory_digest) << "\n";
    return out.str();
}

}  // namespace simtool
