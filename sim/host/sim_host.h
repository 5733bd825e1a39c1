// SPDX-License-Identifier: Apache-2.0
// Simulated host: control interface.
//
// libipmi_redis_sim defines every symbol that ipmi_redis_host.h asks the host
// for, backed by state that tests and the demo program set through the
// functions below. It records what the library asks of the host (log lines,
// shell commands, touched files, sleeps, conversions) so tests can read it
// back. All functions are thread-safe unless noted.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "ipmi_redis_host.h"

namespace sim {

inline constexpr int kInstances = 2;

// Returns the simulated host to its state at start: tables zeroed, mutexes
// initialised, hooks and recordings cleared, features off, sleeps real.
void reset();

// ---- Logging ---------------------------------------------------------------
struct LogLine {
    int level;
    bool runtime;  // logged through IDBG_LINUXAPP_Runtime_DbgOut
    std::string text;
};
std::vector<LogLine> logs();
void clear_logs();
// Called with every log line as it is logged, on the logging thread, while
// the host's state lock is held (the sink must not call back into sim::).
void set_log_sink(std::function<void(const LogLine &)> sink);
// When false the host keeps no history of what it was asked (log lines,
// conversions, shell commands, sleeps, touches, feature queries, PSU calls),
// so a host that runs for days does not grow; the readers then see nothing.
void set_keep_history(bool keep);

// ---- Power and identify ----------------------------------------------------
void set_power_state(int state);            // returned by the power hook
void set_power_hook_present(bool present);  // false: g_PDKHandle entry is null
int power_hook_calls();

// ---- Features --------------------------------------------------------------
void set_feature(const std::string &name, int enabled);
std::vector<std::string> feature_queries();

// ---- SDRs ------------------------------------------------------------------
// Stores a copy of sdr; GetSDRRec returns the copy for its record ID.
// Returns the copy, which a SensorRecord's sdr_ref may point to.
SdrRecord *add_sdr(const SdrRecord &sdr);
int get_sdr_calls();
// Called, if set, on every GetSDRRec with the caller's instance.
void set_get_sdr_observer(std::function<void(uint16_t, int)> observer);

// ---- Reading conversion ----------------------------------------------------
struct ConversionCall {
    uint8_t record_type, raw, min, max, units1, linearization, m_lsb, b_lsb, m_msb_tolerance,
        b_msb_accuracy, r_b_exponents;
};
std::vector<ConversionCall> conversions();
// Replaces the conversion; the default computes it from the factors as a
// real BMC does (ipmi_conversion.h). Calls are recorded either way.
void set_conversion(std::function<double(const ConversionCall &)> conversion);

// ---- Shell, files, sleep ---------------------------------------------------
// What a library asked the host's shell to run. This library asks for
// nothing; safe_system records the command, runs nothing and returns 0.
std::vector<std::string> shell_commands();
std::vector<std::string> touched_files();

struct Sleep {
    long sec;
    long usec;
};
std::vector<Sleep> sleeps();
// Replaces what select_sleep does; the default really sleeps. The handler
// runs on the sleeping thread and may end it with pthread_exit.
void set_sleep_handler(std::function<void(long sec, long usec)> handler);

// ---- Threads ---------------------------------------------------------------
int update_thread_id_calls();
int last_update_thread_id_key();

// ---- Instance mutexes ------------------------------------------------------
// Makes every later lock and unlock of the instance's sensor_mutex fail with
// EINVAL (its kind is set to one glibc refuses), whoever holds it. Call it
// only on the thread that holds the mutex or while nobody uses it.
void break_sensor_mutex(int instance);
// Gives the instance a fresh, unlocked sensor_mutex. Same caveat.
void repair_sensor_mutex(int instance);
// The lock-check mode (IPMI_REDIS_SIM_LOCK_CHECK=1, lock_check.h) stands
// aside until reset() for a test that holds or breaks the host's mutexes on
// purpose, or calls a host function itself; break_sensor_mutex() does this.
void pause_lock_check();

// ---- Power supplies --------------------------------------------------------
struct PsuCall {
    uint8_t request;
    int reserved;
    int bmc_instance;
};
void set_psu_info(uint8_t index, const PsuInfo &info);
void clear_psu_info();
std::vector<PsuCall> psu_calls();
void set_sensor_name(uint8_t sensor_number, uint8_t qualifier, const std::string &name);

}  // namespace sim
