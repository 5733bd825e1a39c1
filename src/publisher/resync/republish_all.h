// SPDX-License-Identifier: Apache-2.0
// Making the publisher write again everything this process had published.
#pragma once

namespace ipmi_redis::publisher {

// The store lost data (restarted, emptied): every later handling publishes
// what this process had published as a first publication would: the change
// table entries that ever sent a publication (records/republish.h), the
// power and LED states, the delay timer and the supply details. The one
// place where that is decided.
void republish_everything();

}  // namespace ipmi_redis::publisher
