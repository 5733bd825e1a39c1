// SPDX-License-Identifier: Apache-2.0
// Which sensor of a pass writes a key (key_claims.cpp).
//
// Sensor numbers, qualifiers and names come from the BMC, and nothing keeps
// two sensors from giving the same key: two records with one number, one
// name in two SDRs, a supply sensor listed twice. Each key family a sensor
// writes is claimed as the walk reaches it, at every handling whether or not
// the sensor publishes then: the first sensor of the walk keeps the keys and
// a later one does not write them, logged once per sensor. The walk's order
// decides, so the same sensor keeps them at every pass.
//
// The families, disjoint from each other (their keys differ in the segment
// after the chassis, or in their last segment), and what makes two keys of
// one family equal:
//   number   Sensors:{n}:Key                 the same sensor number
//   type     T, T:PhysicalContext, T:Reading*, T:Status
//                                            the same class, number and qualifier
//   name     Sensors:{name}:Key, :Reading    the same name (classify.cpp keeps
//                                            a name from being a number)
//   supply   PowerSubsystem:PowerSupplies:{n} and its details
//                                            the same sensor number
//
// Claims are made only in a pass of the task (ClaimsPass): a call of
// GetredisConnecton outside it is one of its own and writes as it always did.
#pragma once

#include "ipmi_redis_host.h"

namespace ipmi_redis::publisher {

// A pass of the task: the claims start empty and end with it.
class ClaimsPass {
  public:
    ClaimsPass();
    ~ClaimsPass();
    ClaimsPass(const ClaimsPass &) = delete;
    ClaimsPass &operator=(const ClaimsPass &) = delete;
};

// What a threshold sensor published by number may write.
struct NumberedClaim {
    bool number = true;  // its Sensors:{n}:Key hash
    bool type = true;    // its type key and the keys under it
};

// A threshold sensor published by number: its type key and its number key.
NumberedClaim claim_numbered(const SensorRecord &record);
// A sensor published by name; slot is the first list slot holding its name
// (the same slot for the same name).
bool claim_name(const SensorRecord &record, int slot, const char *key_name);
// A sensor published as discrete: its number key.
bool claim_number(const SensorRecord &record);
// A power-supply sensor: its supply key.
bool claim_supply(const SensorRecord &record);

}  // namespace ipmi_redis::publisher
