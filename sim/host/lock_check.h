// SPDX-License-Identifier: Apache-2.0
// Lock-check mode of the simulated host: with IPMI_REDIS_SIM_LOCK_CHECK=1 in
// the environment, every host function checks on entry that its caller holds
// exactly the instance mutexes the host guide names for it, and ends the
// process with a message on standard error when it does not, so any test
// run in this mode fails at the call that broke the contract.
//
// What is checked (sensor_mutex only on the task's thread, the one that
// called Update_ThreadID: a host that calls GetredisConnecton itself holds
// its records' lock or not, as it sees fit):
//   GetSDRRec             sdr_mutex of its instance (and sensor_mutex)
//   ipmi_conv_reading     sdr_mutex of an instance (and its sensor_mutex)
//   QOR_PDK_GetSensorName, QOR_CMD_GetPSUInfo, the power-state hook
//                         not sdr_mutex (the host may take it); sensor_mutex
//                         of the instance, but for the hook's call made
//                         without sensor monitoring
//   select_sleep, IsFeatureEnabled, touch, Update_ThreadID
//                         no instance mutex at all
// Ownership is read from glibc's mutex word (the owner's thread ID), which
// it keeps for default and error-checking mutexes alike.
#pragma once

namespace sim::lock_check {

// On when the environment asks for it, and not paused since the last reset.
bool enabled();
void pause(bool paused);

enum class Held { kNone, kSdr, kSensorOnly, kSensorMaybe };

// Checks the calling thread's mutexes of instance (-1: any instance) against
// what function may hold, and aborts with a message when they differ.
void expect(const char *function, int instance, Held held);

// The task's thread, recorded by Update_ThreadID; the hook of the power state
// is called without sensor_mutex when the walk hands no sensor on.
void note_task_thread();

}  // namespace sim::lock_check
