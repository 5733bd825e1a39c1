// SPDX-License-Identifier: Apache-2.0
// IPMI sensor reading conversion, as a real BMC computes it.
//
// y = L[(M*x + B*10^Bexp) * 10^Rexp] in the sensor's units, where x is the
// raw reading interpreted per the analog data format in bits 7:6 of Sensor
// Units 1 (unsigned, 1's complement, 2's complement), M and B are 10-bit
// two's complement values, the exponents 4-bit two's complement, and L the
// linearization function selected by the SDR's linearization byte.
#pragma once

#include <cstdint>

namespace sim {

struct ConversionFactors {
    uint8_t sensor_units_1;
    uint8_t linearization;
    uint8_t m_lsb;
    uint8_t m_msb_tolerance;
    uint8_t b_lsb;
    uint8_t b_msb_accuracy;
    uint8_t r_b_exponents;
};

// The converted reading of raw under the factors.
double ipmi_convert(uint8_t raw, const ConversionFactors &factors);

}  // namespace sim
