// SPDX-License-Identifier: Apache-2.0
// The one-shot telemetry trigger file (telemetry_start.cpp).
#pragma once

namespace ipmi_redis::publisher {

// Writes "<stage>\n" to /tmp/telemetry-start (3 fans, 4 CUPS); a failure
// is logged once at level 130 with the path and the error.
void start_telemetry(int stage);

}  // namespace ipmi_redis::publisher
