// SPDX-License-Identifier: Apache-2.0
// IPMI sensor reading conversion for the simulated host.
//
// The firmware computes the reading of a threshold sensor from its raw byte
// and the conversion factors of its full SDR; the simulated host does the
// same so that published values look like a real BMC's and tests can check
// them against the formula.
#include "ipmi_conversion.h"

#include <cmath>

namespace sim {

namespace {

// A 10-bit two's complement value: 8 low bits plus the top two bits of msb.
int ten_bit(uint8_t lsb, uint8_t msb) {
    const int value = lsb | ((msb & 0xC0) << 2);
    return (value & 0x200) != 0 ? value - 0x400 : value;
}

// A 4-bit two's complement value.
int four_bit(unsigned nibble) {
    nibble &= 0x0F;
    return (nibble & 0x08) != 0 ? static_cast<int>(nibble) - 16 : static_cast<int>(nibble);
}

enum class AnalogFormat { kUnsigned = 0, kOnesComplement = 1, kTwosComplement = 2, kNone = 3 };

double raw_value(uint8_t raw, AnalogFormat format) {
    switch (format) {
        case AnalogFormat::kUnsigned:
            return raw;
        case AnalogFormat::kOnesComplement:
            return (raw & 0x80) != 0 ? -static_cast<double>(static_cast<uint8_t>(~raw) & 0x7F)
                                     : static_cast<double>(raw);
        case AnalogFormat::kTwosComplement:
            return static_cast<int8_t>(raw);
        case AnalogFormat::kNone:
            break;
    }
    return 0.0;
}

// The linearization functions of the IPMI SDR (bits 6:0 of the byte).
// Non-linear sensors (0x70-0x7F) and unknown codes leave the value as is:
// their real curve is OEM-defined and a simulated host has none.
double linearize(double value, uint8_t linearization) {
    switch (linearization & 0x7F) {
        case 0x01:
            return std::log(value);
        case 0x02:
            return std::log10(value);
        case 0x03:
            return std::log2(value);
        case 0x04:
            return std::exp(value);
        case 0x05:
            return std::pow(10.0, value);
        case 0x06:
            return std::exp2(value);
        case 0x07:
            return 1.0 / value;
        case 0x08:
            return value * value;
        case 0x09:
            return value * value * value;
        case 0x0A:
            return std::sqrt(value);
        case 0x0B:
            return std::cbrt(value);
        default:
            return value;
    }
}

}  // namespace

double ipmi_convert(uint8_t raw, const ConversionFactors &factors) {
    const auto format = static_cast<AnalogFormat>((factors.sensor_units_1 >> 6) & 0x03);
    // A sensor without an analog reading has nothing to convert.
    if (format == AnalogFormat::kNone) return 0.0;
    const int m = ten_bit(factors.m_lsb, factors.m_msb_tolerance);
    const int b = ten_bit(factors.b_lsb, factors.b_msb_accuracy);
    const int r_exp = four_bit(factors.r_b_exponents >> 4);
    const int b_exp = four_bit(factors.r_b_exponents);
    const double x = raw_value(raw, format);
    const double value = (m * x + b * std::pow(10.0, b_exp)) * std::pow(10.0, r_exp);
    return linearize(value, factors.linearization);
}

}  // namespace sim
