// SPDX-License-Identifier: Apache-2.0
// Simulated host: the host symbols and the state behind them.
//
// Every symbol of ipmi_redis_host.h is defined here with C linkage, so the
// library's undefined host references resolve against this library at load,
// exactly as they do against the firmware's IPMI service process.
#include "sim_host.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <map>
#include <mutex>
#include <utility>

#include "ipmi_conversion.h"
#include "lock_check.h"

// ---- Host data ---------------------------------------------------------------

extern "C" {
// Starts out all null. reset() and set_power_hook_present() put power_hook into the power state
// entry, and reset() clears every other entry.
PDKHook g_PDKHandle[8];
CoreFeatures_T g_corefeatures;
// Valid instance indexes run from 0 to kInstances - 1, so 0 and 1. The functions below that take
// an instance number index this array without a check.
BMCInfo_T g_BMCInfo[sim::kInstances];
pthread_t gthreadIDs[IPMI_REDIS_MAX_THREADS];
// Index of the last used slot in gthreadIDs, not a count: -1 means no thread has registered, 0
// means one has.
int gthreadIndex = -1;
ThreadMonitorHealth_T gthread_monitor_health[IPMI_REDIS_MAX_THREADS];
}

namespace sim {
namespace {

// Everything the simulated host remembers outside the C globals. The mutex guards all other
// fields, so each function here locks it before it reads or writes them. Callbacks are stored as
// std::function, where an empty one selects the default behaviour.
struct State {
    std::mutex mutex;
    std::vector<LogLine> logs;
    std::function<void(const LogLine &)> log_sink;
    // Gates only the recordings that grow with each call. The plain counters and last_update_key
    // are kept up to date even when it is false.
    bool keep_history = true;
    int power_state = 0;
    int power_hook_calls = 0;
    std::map<std::string, int> features;
    std::vector<std::string> feature_queries;
    // Owns its records. They are allocated one by one so that a pointer handed out by add_sdr() or
    // GetSDRRec() stays valid while other records are added.
    std::map<uint16_t, SdrRecord *> sdrs;
    int get_sdr_calls = 0;
    std::function<void(uint16_t, int)> get_sdr_observer;
    std::vector<ConversionCall> conversions;
    std::function<double(const ConversionCall &)> conversion;
    std::vector<std::string> shell_commands;
    std::vector<std::string> touched;
    std::vector<Sleep> sleeps;
    std::function<void(long, long)> sleep_handler;
    int update_thread_id_calls = 0;
    int last_update_key = -1;
    std::map<uint8_t, PsuInfo> psu_info;
    std::vector<PsuCall> psu_calls;
    std::map<std::pair<uint8_t, uint8_t>, std::string> sensor_names;

    // The SDR copies are the host's; they go with it at exit.
    ~State() {
        for (auto &entry : sdrs) delete entry.second;
    }
};

// A function-local static is built on first use, and C++ makes that safe across threads, so a host
// call made early during start-up still finds a constructed State.
State &state() {
    static State instance;
    return instance;
}

int power_hook(int bmc_instance) {
    // With sensor monitoring off the walk calls it without sensor_mutex.
    lock_check::expect("the power-state hook", bmc_instance, lock_check::Held::kSensorMaybe);
    State &s = state();
    std::lock_guard<std::mutex> lock(s.mutex);
    ++s.power_hook_calls;
    return s.power_state;
}

// Shared end of both log functions. The text is formatted before the lock is taken, into a fixed
// buffer, so a message longer than 4095 characters is cut there.
void record_log(int level, bool runtime, const char *fmt, va_list args) {
    char text[4096];
    std::vsnprintf(text, sizeof text, fmt, args);
    State &s = state();
    std::lock_guard<std::mutex> lock(s.mutex);
    if (s.keep_history) s.logs.push_back({level, runtime, text});
    // The sink gets the line even when history is off, which lets a long run print its log without
    // storing it. It runs with the mutex held, and that mutex is not recursive, so a sink that
    // called back into sim:: would lock it twice.
    if (s.log_sink) s.log_sink(LogLine{level, runtime, text});
}

// Copies a recording for a reader. The argument is a reference into State, so nothing is read
// before the lock is held, and the returned vector is built before the lock is released. Callers
// must not already hold the mutex.
template <typename T>
std::vector<T> copy_of(const std::vector<T> &items) {
    std::lock_guard<std::mutex> lock(state().mutex);
    return items;
}

}  // namespace

void reset() {
    State &s = state();
    std::lock_guard<std::mutex> lock(s.mutex);
    for (auto &entry : s.sdrs) delete entry.second;
    s.sdrs.clear();
    s.logs.clear();
    s.log_sink = nullptr;
    s.keep_history = true;
    s.power_state = 0;
    s.power_hook_calls = 0;
    s.features.clear();
    s.feature_queries.clear();
    s.get_sdr_calls = 0;
    s.get_sdr_observer = nullptr;
    s.conversions.clear();
    s.conversion = nullptr;
    s.shell_commands.clear();
    s.touched.clear();
    s.sleeps.clear();
    s.sleep_handler = nullptr;
    s.update_thread_id_calls = 0;
    s.last_update_key = -1;
    s.psu_info.clear();
    s.psu_calls.clear();
    s.sensor_names.clear();

    lock_check::pause(false);
    std::memset(g_PDKHandle, 0, sizeof g_PDKHandle);
    g_PDKHandle[PDK_HOOK_POWER_STATE] = reinterpret_cast<PDKHook>(&power_hook);
    std::memset(&g_corefeatures, 0, sizeof g_corefeatures);
    std::memset(gthreadIDs, 0, sizeof gthreadIDs);
    gthreadIndex = -1;
    std::memset(gthread_monitor_health, 0, sizeof gthread_monitor_health);
    for (BMCInfo_T &info : g_BMCInfo) {
        std::memset(static_cast<void *>(&info), 0, sizeof info);
        pthread_mutex_init(&info.sdr_mutex, nullptr);
        pthread_mutex_init(&info.sensor_mutex, nullptr);
    }
}

std::vector<LogLine> logs() {
    return copy_of(state().logs);
}
void clear_logs() {
    std::lock_guard<std::mutex> lock(state().mutex);
    state().logs.clear();
}
void set_log_sink(std::function<void(const LogLine &)> sink) {
    std::lock_guard<std::mutex> lock(state().mutex);
    state().log_sink = std::move(sink);
}
// Switching to false stops new entries but does not erase those already recorded; clear_logs() or
// reset() does that.
void set_keep_history(bool keep) {
    std::lock_guard<std::mutex> lock(state().mutex);
    state().keep_history = keep;
}

void set_power_state(int power) {
    std::lock_guard<std::mutex> lock(state().mutex);
    state().power_state = power;
}
void set_power_hook_present(bool present) {
    g_PDKHandle[PDK_HOOK_POWER_STATE] = present ? reinterpret_cast<PDKHook>(&power_hook) : nullptr;
}
int power_hook_calls() {
    std::lock_guard<std::mutex> lock(state().mutex);
    return state().power_hook_calls;
}

// The value is kept as given and IsFeatureEnabled() returns it unchanged. A name that was never
// set reads as 0.
void set_feature(const std::string &name, int enabled) {
    std::lock_guard<std::mutex> lock(state().mutex);
    state().features[name] = enabled;
}
std::vector<std::string> feature_queries() {
    return copy_of(state().feature_queries);
}

// Adding a second SDR with the same record ID overwrites the existing copy in place, so pointers
// to it stay valid and see the new contents.
SdrRecord *add_sdr(const SdrRecord &sdr) {
    // The ID is stored low byte first: bytes 0x34, 0x12 give 0x1234.
    const uint16_t id = static_cast<uint16_t>(sdr.record_id[0] | (sdr.record_id[1] << 8));
    std::lock_guard<std::mutex> lock(state().mutex);
    // A reference to the map's pointer: operator[] inserts a null one for a new ID, and the next
    // line then fills it in the map itself.
    SdrRecord *&slot = state().sdrs[id];
    if (slot == nullptr) slot = new SdrRecord;
    *slot = sdr;
    return slot;
}
int get_sdr_calls() {
    std::lock_guard<std::mutex> lock(state().mutex);
    return state().get_sdr_calls;
}
void set_get_sdr_observer(std::function<void(uint16_t, int)> observer) {
    std::lock_guard<std::mutex> lock(state().mutex);
    state().get_sdr_observer = std::move(observer);
}

std::vector<ConversionCall> conversions() {
    return copy_of(state().conversions);
}
void set_conversion(std::function<double(const ConversionCall &)> conversion) {
    std::lock_guard<std::mutex> lock(state().mutex);
    state().conversion = std::move(conversion);
}

std::vector<std::string> shell_commands() {
    return copy_of(state().shell_commands);
}
std::vector<std::string> touched_files() {
    return copy_of(state().touched);
}

std::vector<Sleep> sleeps() {
    return copy_of(state().sleeps);
}
void set_sleep_handler(std::function<void(long, long)> handler) {
    std::lock_guard<std::mutex> lock(state().mutex);
    state().sleep_handler = std::move(handler);
}

int update_thread_id_calls() {
    std::lock_guard<std::mutex> lock(state().mutex);
    return state().update_thread_id_calls;
}
int last_update_thread_id_key() {
    std::lock_guard<std::mutex> lock(state().mutex);
    return state().last_update_key;
}

void pause_lock_check() {
    lock_check::pause(true);
}

void break_sensor_mutex(int instance) {
    lock_check::pause(true);
    // glibc dispatches on the mutex kind and answers EINVAL for a kind it
    // does not know, without touching the lock word.
    g_BMCInfo[instance].sensor_mutex.__data.__kind = 0x7c;
}
void repair_sensor_mutex(int instance) {
    std::memset(&g_BMCInfo[instance].sensor_mutex, 0, sizeof g_BMCInfo[instance].sensor_mutex);
    pthread_mutex_init(&g_BMCInfo[instance].sensor_mutex, nullptr);
}

// Replaces the data of that supply if the index is already present. Until an index is set,
// QOR_CMD_GetPSUInfo() answers for it with completion code 0xCB.
void set_psu_info(uint8_t index, const PsuInfo &info) {
    std::lock_guard<std::mutex> lock(state().mutex);
    state().psu_info[index] = info;
}
void clear_psu_info() {
    std::lock_guard<std::mutex> lock(state().mutex);
    state().psu_info.clear();
}
std::vector<PsuCall> psu_calls() {
    return copy_of(state().psu_calls);
}
// Number and qualifier together form the key, so one sensor number can carry several names. Names
// longer than 15 characters are stored whole but cut when they are read through
// QOR_PDK_GetSensorName().
void set_sensor_name(uint8_t sensor_number, uint8_t qualifier, const std::string &name) {
    std::lock_guard<std::mutex> lock(state().mutex);
    state().sensor_names[{sensor_number, qualifier}] = name;
}

}  // namespace sim

// ---- Host functions ------------------------------------------------------------

extern "C" {

int IDBG_LINUXAPP_DbgOut(int level, const char *fmt, ...) {
    va_list args;
    va_start(args, fmt);
    sim::record_log(level, false, fmt, args);
    va_end(args);
    return 0;
}

int IDBG_LINUXAPP_Runtime_DbgOut(int level, const char *fmt, ...) {
    va_list args;
    va_start(args, fmt);
    sim::record_log(level, true, fmt, args);
    va_end(args);
    return 0;
}

SdrRecord *GetSDRRec(uint16_t record_id, int bmc_instance) {
    sim::lock_check::expect("GetSDRRec", bmc_instance, sim::lock_check::Held::kSdr);
    std::function<void(uint16_t, int)> observer;
    SdrRecord *found = nullptr;
    {
        sim::State &s = sim::state();
        std::lock_guard<std::mutex> lock(s.mutex);
        ++s.get_sdr_calls;
        observer = s.get_sdr_observer;
        auto it = s.sdrs.find(record_id);
        if (it != s.sdrs.end()) found = it->second;
    }
    if (observer) observer(record_id, bmc_instance);
    return found;
}

int ipmi_conv_reading(uint8_t record_type, uint8_t raw_reading, double *reading,
                      uint8_t min_reading, uint8_t max_reading, uint8_t sensor_units_1,
                      uint8_t linearization, uint8_t m_lsb, uint8_t b_lsb, uint8_t m_msb_tolerance,
                      uint8_t b_msb_accuracy, uint8_t r_b_exponents) {
    sim::lock_check::expect("ipmi_conv_reading", -1, sim::lock_check::Held::kSdr);
    const sim::ConversionCall call{record_type,     raw_reading,    min_reading,  max_reading,
                                   sensor_units_1,  linearization,  m_lsb,        b_lsb,
                                   m_msb_tolerance, b_msb_accuracy, r_b_exponents};
    std::function<double(const sim::ConversionCall &)> conversion;
    {
        std::lock_guard<std::mutex> lock(sim::state().mutex);
        if (sim::state().keep_history) sim::state().conversions.push_back(call);
        conversion = sim::state().conversion;
    }
    if (reading == nullptr) return 0;
    if (conversion) {
        *reading = conversion(call);
    } else {
        *reading =
            sim::ipmi_convert(raw_reading, {sensor_units_1, linearization, m_lsb, m_msb_tolerance,
                                            b_lsb, b_msb_accuracy, r_b_exponents});
    }
    return 0;
}

int IsFeatureEnabled(const char *feature_name) {
    sim::lock_check::expect("IsFeatureEnabled", -1, sim::lock_check::Held::kNone);
    sim::State &s = sim::state();
    std::lock_guard<std::mutex> lock(s.mutex);
    if (s.keep_history) s.feature_queries.emplace_back(feature_name);
    auto it = s.features.find(feature_name);
    return it == s.features.end() ? 0 : it->second;
}

// The header declares it for hosts that still provide it; the library no
// longer calls it, so the simulated host only records what it was asked.
int safe_system(const char *command) {
    std::lock_guard<std::mutex> lock(sim::state().mutex);
    if (sim::state().keep_history) sim::state().shell_commands.emplace_back(command);
    return 0;
}

int select_sleep(long sec, long usec) {
    sim::lock_check::expect("select_sleep", -1, sim::lock_check::Held::kNone);
    std::function<void(long, long)> handler;
    {
        std::lock_guard<std::mutex> lock(sim::state().mutex);
        if (sim::state().keep_history) sim::state().sleeps.push_back({sec, usec});
        handler = sim::state().sleep_handler;
    }
    if (handler) {
        handler(sec, usec);
        return 0;
    }
    timespec delay{static_cast<time_t>(sec + usec / 1000000), (usec % 1000000) * 1000};
    while (nanosleep(&delay, &delay) == -1) {
    }
    return 0;
}

int touch(const char *path) {
    sim::lock_check::expect("touch", -1, sim::lock_check::Held::kNone);
    {
        std::lock_guard<std::mutex> lock(sim::state().mutex);
        if (sim::state().keep_history) sim::state().touched.emplace_back(path);
    }
    const int fd = open(path, O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
    if (fd < 0) return -1;
    futimens(fd, nullptr);
    close(fd);
    return 0;
}

void Update_ThreadID(int thread_key) {
    sim::lock_check::expect("Update_ThreadID", -1, sim::lock_check::Held::kNone);
    sim::lock_check::note_task_thread();
    std::lock_guard<std::mutex> lock(sim::state().mutex);
    ++sim::state().update_thread_id_calls;
    sim::state().last_update_key = thread_key;
    if (gthreadIndex + 1 < IPMI_REDIS_MAX_THREADS) gthreadIDs[++gthreadIndex] = pthread_self();
}

int QOR_PDK_GetSensorName(uint8_t sensor_number, uint8_t sensor_qualifier, char *name,
                          int bmc_instance) {
    sim::lock_check::expect("QOR_PDK_GetSensorName", bmc_instance,
                            sim::lock_check::Held::kSensorOnly);
    std::lock_guard<std::mutex> lock(sim::state().mutex);
    auto it = sim::state().sensor_names.find({sensor_number, sensor_qualifier});
    if (it != sim::state().sensor_names.end() && name != nullptr) {
        std::snprintf(name, 16, "%s", it->second.c_str());
    }
    return 0;
}

int QOR_CMD_GetPSUInfo(uint8_t *request, int reserved, PsuInfo *response, int bmc_instance) {
    sim::lock_check::expect("QOR_CMD_GetPSUInfo", bmc_instance, sim::lock_check::Held::kSensorOnly);
    std::lock_guard<std::mutex> lock(sim::state().mutex);
    const uint8_t index = request != nullptr ? *request : 0;
    if (sim::state().keep_history) {
        sim::state().psu_calls.push_back({index, reserved, bmc_instance});
    }
    if (response == nullptr) return -1;
    auto it = sim::state().psu_info.find(index);
    if (it == sim::state().psu_info.end()) {
        std::memset(response, 0, sizeof *response);
        response->completion_code = 0xCB;  // requested data not present
        response->psu_status = 0xFFFF;
        return 0;
    }
    *response = it->second;
    return 0;
}

}  // extern "C"
