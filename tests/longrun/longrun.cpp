// SPDX-License-Identifier: Apache-2.0
// ipmi_redis_longrun: the publisher task over thousands of passes, for
// memory checking.
//
// The simulated host carries a full sensor list (the demo platform's
// sensors plus generated temperatures, fans, voltages and discrete sensors
// up to 512 entries) whose readings, severities and presence change from
// pass to pass; the power cycles and the identify LED changes every few
// passes; between passes the inventory digest and a background save run
// now and then. Everything happens on the task's thread, in the simulated
// select_sleep between two passes, so the host's changes never race the
// walk.
//
// The heap in use (mallinfo2 uordblks) is sampled between passes. With
// --check-heap the run fails when it grew from pass 100 to the last pass by
// more than a few KiB: the library must not keep anything from one pass to
// the next. For the figure to mean that, every thread allocates from the
// one arena mallinfo2 reports on, and glibc's per-thread cache is off (the
// program restarts itself with the tunable set): freed chunks parked in that
// cache count as in use and would make the heap seem to creep. Leaks and
// invalid accesses are valgrind's (scripts/longrun) or the sanitizers' to
// find.
//
// Usage: ipmi_redis_longrun [--passes N] [--check-heap]
#include <malloc.h>
#include <pthread.h>
#include <unistd.h>

#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "demo_platform.h"
#include "inventory.h"
#include "ipmi_redis.h"
#include "population.h"
#include "redis_server.h"
#include "sim_host.h"

namespace {

constexpr int kInstance = 0;
constexpr int kIntervalMs = 7;  // told apart from the library's other pauses by its length
constexpr long kIntervalUsec = kIntervalMs * 1000L;
constexpr std::size_t kHeapSlack = 16 * 1024;

struct Options {
    int passes = 2000;
    bool check_heap = false;
};

Options parse(int argc, char **argv) {
    Options options;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--passes") == 0 && i + 1 < argc) {
            options.passes = std::atoi(argv[++i]);
        } else if (std::strcmp(argv[i], "--check-heap") == 0) {
            options.check_heap = true;
        } else {
            std::fprintf(stderr, "usage: %s [--passes N] [--check-heap]\n", argv[0]);
            std::exit(2);
        }
    }
    if (options.passes < 100) options.passes = 100;
    return options;
}

// Bytes in use in the heap (one arena, see main).
std::size_t heap_in_use() {
    return mallinfo2().uordblks;
}

// Restarts the program with glibc's per-thread cache off, unless it is.
void without_thread_cache(char **argv) {
    const char *tunables = std::getenv("GLIBC_TUNABLES");
    if (tunables != nullptr && std::strstr(tunables, "glibc.malloc.tcache_count=0") != nullptr)
        return;
    std::string value = "glibc.malloc.tcache_count=0";
    if (tunables != nullptr && tunables[0] != '\0') value = std::string(tunables) + ":" + value;
    setenv("GLIBC_TUNABLES", value.c_str(), 1);
    execv("/proc/self/exe", argv);
    std::perror("longrun: cannot restart without the thread cache");
    std::exit(1);
}

// ---- The platform ---------------------------------------------------------------

// Generated sensors fill the list after the demo's own.
struct Generated {
    uint16_t index;
    bool threshold;
};
std::vector<Generated> &generated() {
    static std::vector<Generated> sensors;
    return sensors;
}

void fill_sensor_table(sim::Population &population) {
    const uint8_t types[] = {1, 4, 2, 1, 5};  // temperature, fan, voltage, temperature, discrete
    const int first = population.size();
    for (int index = first; index < IPMI_REDIS_MAX_SENSORS; ++index) {
        const int n = index - first;
        sim::SensorSpec spec;
        spec.sdr.record_id = static_cast<uint16_t>(0x1000 + index);
        spec.sdr.sensor_number = static_cast<uint8_t>(60 + n % 190);
        spec.sdr.sensor_type = types[n % 5];
        spec.sdr.entity_id = static_cast<uint8_t>(n % 3 == 0 ? 7 : 3);
        spec.sdr.id = "Gen " + std::to_string(n);
        spec.full = spec.sdr.sensor_type != 5;
        if (!spec.full) {
            spec.sdr.event_reading_type = 0x6F;
            spec.sdr.base_unit = 0;
        }
        spec.qualifier = static_cast<uint8_t>(n / 190);
        spec.state_mask = 0x00FF;
        spec.raw_reading = static_cast<uint16_t>(20 + n % 50);
        population.add(spec);
        generated().push_back({static_cast<uint16_t>(index), spec.full});
    }
}

// The generated sensors' change at a pass: a third of them move; now and
// then one goes absent or rises to a warning.
void step_generated(int pass) {
    BMCInfo_T &info = g_BMCInfo[kInstance];
    pthread_mutex_lock(&info.sensor_mutex);
    for (const Generated &sensor : generated()) {
        SensorRecord &record = info.sensor_table_1[sensor.index];
        const int phase = pass + sensor.index;
        if (phase % 3 != 0) continue;
        record.raw_reading = static_cast<uint16_t>(20 + (phase * 7) % 50);
        record.severity = static_cast<uint8_t>(sensor.threshold && phase % 11 == 0 ? 1 : 0);
        record.reading_status = phase % 47 == 0 ? 0x20 : 0x40;
    }
    pthread_mutex_unlock(&info.sensor_mutex);
}

void step_power_and_identify(int pass) {
    BMCInfo_T &info = g_BMCInfo[kInstance];
    sim::set_power_state(pass % 14 < 7 ? 1 : 0);
    info.identify_force_on = pass % 10 < 3 ? 1 : 0;
    info.identify_interval = pass % 10 >= 3 && pass % 10 < 6 ? 15 : 0;
}

// ---- The run ----------------------------------------------------------------------

struct HeapSample {
    int pass;
    std::size_t bytes;
};

struct Run {
    Options options;
    std::vector<HeapSample> heap;  // reserved up front: sampling allocates nothing
    int digests = 0, digest_failures = 0, saves = 0;
    std::mutex mutex;
    std::condition_variable done_changed;
    bool done = false;
};

void between_passes(Run &run, int pass) {
    if (pass == 100 || pass == 1000 || pass == run.options.passes ||
        (pass % 100 == 0 && pass > 0)) {
        run.heap.push_back({pass, heap_in_use()});
    }
    if (pass == run.options.passes) {
        {
            std::lock_guard<std::mutex> lock(run.mutex);
            run.done = true;
        }
        run.done_changed.notify_all();
        // The task stays parked here; main ends the process.
        for (;;) pause();
    }
    sim::step_demo_platform(pass + 1);
    step_generated(pass + 1);
    step_power_and_identify(pass + 1);
    if (pass % 25 == 12) {
        unsigned char digest[16];
        ++run.digests;
        if (QOR_PDK_CalcCurrentPlatformMD5Hash(digest) != INVENTORY_OK) ++run.digest_failures;
    }
    if (pass % 50 == 37) {
        BGSAVE();
        ++run.saves;
    }
}

}  // namespace

int main(int argc, char **argv) {
    Run run;
    run.options = parse(argc, argv);
    if (run.options.check_heap) without_thread_cache(argv);
    run.heap.reserve(static_cast<std::size_t>(run.options.passes / 100 + 4));
    // mallinfo2 reports the main arena only: every thread must allocate there.
    mallopt(M_ARENA_MAX, 1);

    auto root = std::make_unique<testsupport::TestRoot>();
    auto server = std::make_unique<testsupport::RedisServer>(*root);
    sim::reset();
    sim::set_keep_history(false);  // the host's own bookkeeping must not grow
    sim::Population population;
    const sim::DemoStoreSeed seed = sim::load_demo_platform(population);
    fill_sensor_table(population);
    {
        testsupport::Client client = server->connect();
        if (!sim::write_inventory(client.get(), sim::demo_inventory())) {
            std::fprintf(stderr, "longrun: cannot seed the inventory\n");
            return 1;
        }
    }
    for (const auto &[key, value] : seed.strings) server->set(key, value);
    for (const auto &[key, members] : seed.sets) {
        for (const std::string &member : members) server->sadd(key, member);
    }
    server->set("Redfish:SensorPollingInterval", std::to_string(kIntervalMs));

    int pass = 0;
    sim::set_sleep_handler([&](long sec, long usec) {
        // Only the interval wait marks a pass; the save's pauses return at once.
        if (sec == 0 && usec == kIntervalUsec) between_passes(run, pass++);
    });
    int32_t instance = kInstance;
    pthread_t task;
    if (pthread_create(&task, nullptr, &RedisDBTask, &instance) != 0) return 1;
    {
        std::unique_lock<std::mutex> lock(run.mutex);
        run.done_changed.wait(lock, [&] { return run.done; });
    }

    std::printf("longrun: %d passes over %d sensors, %d digests (%d failed), %d saves\n",
                run.options.passes, g_BMCInfo[kInstance].sensor_list_count, run.digests,
                run.digest_failures, run.saves);
    std::size_t first = 0, last = 0, largest = 0;
    for (const HeapSample &sample : run.heap) {
        if (sample.pass == 100) first = sample.bytes;
        last = sample.bytes;
        if (sample.bytes > largest) largest = sample.bytes;
    }
    if (largest == 0) {
        // valgrind (and the sanitizers) replace malloc; glibc's figures then
        // say nothing about the program.
        std::printf("longrun: no heap figures: the allocator is not glibc's\n");
    }
    for (const HeapSample &sample : run.heap) {
        if (largest == 0) break;
        std::printf("longrun: heap in use before pass %5d: %zu bytes\n", sample.pass, sample.bytes);
    }
    int status = run.digest_failures == 0 ? 0 : 1;
    if (run.options.check_heap && last > first + kHeapSlack) {
        std::printf("longrun: the heap grew by %zu bytes from pass 100 to %d\n", last - first,
                    run.options.passes);
        status = 1;
    }
    std::fflush(stdout);
    server.reset();
    root.reset();
    std::exit(status);
}
