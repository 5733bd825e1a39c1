// SPDX-License-Identifier: Apache-2.0
// ipmi_redis_bench: what a publisher pass and an inventory report cost.
//
// Runs a private redis-server on a Unix socket in a temporary root and drives
// the library the way the host does: publisher passes over a realistic sensor
// mix (inside a PassScope, as the task runs them), the inventory report and
// its digest. For each row it prints, per pass: wall time, the CPU time of
// the calling thread (the library plus the client library), the store
// commands and round trips the server saw (INFO commandstats and
// total_reads_processed), and the server's own CPU time. Each library row is
// followed by the same command stream, captured with MONITOR, replayed one
// command at a time and as one pipeline on the same server.
//
//   ipmi_redis_bench [--quick]
//   ipmi_redis_bench --memory
//   ipmi_redis_bench --callgrind SENSORS steady|changed PASSES
//   ipmi_redis_bench --task SENSORS steady|changed PASSES
//   ipmi_redis_bench --floor SENSORS steady|changed PASSES
//
// --callgrind runs only PASSES passes through bench_library_pass(), for
// valgrind --tool=callgrind --toggle-collect=bench_library_pass; --task runs
// PASSES passes of the publisher task itself (task_pass.h), for valgrind
// --tool=callgrind --collect-atstart=no, and prints their waits and median
// wall time (scripts/bench). --floor runs the same passes uncollected,
// captures their streams and replays each through the floor client
// (floor.h), collected, and prints the waits, the library's median wall time
// and the floor's. With IPMI_REDIS_EVENTS_KEY set the task writes its event
// stream (the stream is emptied before the floor replays it, so that its
// entries' IDs are taken again).
#include <malloc.h>
#include <time.h>
#include <unistd.h>
#include <valgrind/callgrind.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

#include "floor.h"
#include "inventory.h"
#include "ipmi_redis.h"
#include "population.h"
#include "redis_server.h"
#include "replay.h"
#include "sim_host.h"
#include "store/pipeline.h"
#include "store_stats.h"
#include "task_pass.h"

// One publisher pass as the task makes it: one scope around the whole walk.
extern "C" __attribute__((noinline)) void bench_library_pass(sim::Population *fleet,
                                                             redisContext *c) {
    const ipmi_redis::store::PassScope pass(c);
    fleet->walk(c);
    Power_Metrics(c, sim::Population::kInstance);
}

namespace {

using testsupport::Client;

// The inventory of the report rows: 64 processors and memory modules, and
// devices PCIe devices and drives.
void seed_inventory(redisContext *control, int devices) {
    if (!sim::write_inventory(control, sim::sized_inventory(64, 64, devices, devices))) {
        throw std::runtime_error("seeding the inventory failed");
    }
}

double seconds(clockid_t clock) {
    timespec ts{};
    clock_gettime(clock, &ts);
    return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) * 1e-9;
}

struct Row {
    std::string workload;
    int size = 0;
    std::string variant;
    double wall_us = 0;
    double cpu_us = 0;
    double commands = 0;
    double round_trips = 0;
    double store_cpu_us = 0;
};

// Runs body `passes` times (prepare, untimed, before each) and returns the
// per-pass averages.
Row measure(redisContext *control, int passes, const std::function<void()> &prepare,
            const std::function<void()> &body) {
    Row row;
    const bench::StoreStats before = bench::snapshot(control);
    double wall = 0;
    double cpu = 0;
    for (int i = 0; i < passes; ++i) {
        prepare();
        const double w0 = seconds(CLOCK_MONOTONIC);
        const double c0 = seconds(CLOCK_THREAD_CPUTIME_ID);
        body();
        cpu += seconds(CLOCK_THREAD_CPUTIME_ID) - c0;
        wall += seconds(CLOCK_MONOTONIC) - w0;
    }
    const bench::StoreStats store = bench::difference(before, bench::snapshot(control));
    row.wall_us = wall * 1e6 / passes;
    row.cpu_us = cpu * 1e6 / passes;
    row.commands = store.commands / passes;
    row.round_trips = store.reads / passes;
    row.store_cpu_us = store.cpu_seconds * 1e6 / passes;
    return row;
}

void nothing() {}

double median_of(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

Row median(const std::vector<Row> &rounds) {
    Row row;
    auto of = [&](double Row::*field) {
        std::vector<double> values;
        for (const Row &r : rounds) values.push_back(r.*field);
        return median_of(values);
    };
    row.wall_us = of(&Row::wall_us);
    row.cpu_us = of(&Row::cpu_us);
    row.commands = of(&Row::commands);
    row.round_trips = of(&Row::round_trips);
    row.store_cpu_us = of(&Row::store_cpu_us);
    return row;
}

class Bench {
  public:
    explicit Bench(bool quick) : quick_(quick), server_(root_), control_(server_.connect()) {}

    void publisher(int sensors) {
        fresh_host();
        sim::Population fleet(sensors);
        Client lib = server_.connect();
        auto pass = [&] { bench_library_pass(&fleet, lib.get()); };
        for (int i = 0; i < 3; ++i) {
            fleet.change_all();
            pass();
        }
        const int passes = scaled(12800 / sensors);
        for (const bool changed : {false, true}) {
            auto next_pass = [&fleet, changed](bool pipelined) {
                return [&fleet, changed, pipelined] {
                    if (changed) fleet.change_all();
                    if (pipelined) {
                        unsetenv("IPMI_REDIS_PIPELINE");
                    } else {
                        setenv("IPMI_REDIS_PIPELINE", "0", 1);
                    }
                };
            };
            std::vector<Variant> variants = {
                {"library", next_pass(true), pass},
                {"library, IPMI_REDIS_PIPELINE=0", next_pass(false), pass},
            };
            next_pass(true)();
            compare(changed ? "pass, all changed" : "pass, steady", sensors, passes, variants,
                    pass);
            unsetenv("IPMI_REDIS_PIPELINE");
        }
    }

    // Passes of the task itself: what it waits for and connects per pass.
    void task(int sensors) {
        for (const bool changed : {false, true}) {
            fresh_host();
            sim::Population fleet(sensors);
            const bench::TaskPassCounts counts =
                bench::run_task_passes(server_, fleet, 3, scaled(50), changed);
            task_rows_.push_back({sensors, changed, counts});
        }
    }

    void inventory(int devices) {
        fresh_host();
        seed_inventory(control_.get(), devices);
        const int runs = scaled(devices >= 256 ? 35 : 70);
        auto report = [] { QOR_PDK_parsePlatformInfoToFile(); };
        std::vector<Variant> variants = {{"library", nothing, report},
                                         {"library, digest (report, MD5, store)", nothing, [] {
                                              unsigned char md5[16];
                                              QOR_PDK_CalcCurrentPlatformMD5Hash(md5);
                                          }}};
        compare("inventory report", devices, runs, variants, report);
    }

    void print() const {
        std::printf(
            "| workload | size | variant | wall us/pass | client CPU us/pass | commands/pass "
            "| round trips/pass | store CPU us/pass |\n");
        std::printf("|---|---:|---|---:|---:|---:|---:|---:|\n");
        for (const Row &r : rows_) {
            std::printf("| %s | %d | %s | %.0f | %.0f | %.0f | %.1f | %.0f |\n", r.workload.c_str(),
                        r.size, r.variant.c_str(), r.wall_us, r.cpu_us, r.commands, r.round_trips,
                        r.store_cpu_us);
        }
        std::printf("\n");
        std::printf(
            "| task pass | sensors | waits/pass | connections/pass | commands/pass |\n"
            "|---|---:|---:|---:|---:|\n");
        for (const TaskRow &t : task_rows_) {
            std::printf("| %s | %d | %.2f | %.2f | %.0f |\n", t.changed ? "all changed" : "steady",
                        t.sensors, t.counts.waits, t.counts.connections, t.counts.commands);
        }
        std::printf("\n");
        ratios("pass, all changed", 256);
        ratios("pass, steady", 256);
        ratios("inventory report", 256);
        for (const Row &r : rows_) {
            if (r.workload == "pass, steady" && r.variant == "library") {
                std::printf("steady pass, %d sensors: %.2f round trips per sensor\n", r.size,
                            r.round_trips / r.size);
            }
        }
        std::printf("nproc: %ld\n", sysconf(_SC_NPROCESSORS_ONLN));
    }

  private:
    struct TaskRow {
        int sensors;
        bool changed;
        bench::TaskPassCounts counts;
    };

    struct Variant {
        std::string name;
        std::function<void()> prepare;
        std::function<void()> body;
    };

    // Measures the variants and the two replays of the command stream of one
    // run of `run`, in interleaved rounds, so that a busy moment of the
    // machine does not fall on one variant alone; each figure of a row is the
    // median over the rounds.
    void compare(const std::string &workload, int size, int passes, std::vector<Variant> variants,
                 const std::function<void()> &run) {
        bench::Stream stream;
        {
            // MONITOR costs the server on every command: it ends before the replays.
            testsupport::Monitor monitor(server_);
            run();
            stream = bench::capture(monitor.stop());
        }
        Client ref = server_.connect();
        variants.push_back({"reference, one command at a time", nothing,
                            [&] { bench::replay_one_at_a_time(ref.get(), stream); }});
        variants.push_back({"reference, one pipeline", nothing,
                            [&] { bench::replay_as_one_pipeline(ref.get(), stream); }});
        constexpr int kRounds = 7;
        const int per_round = passes / kRounds > 0 ? passes / kRounds : 1;
        std::vector<std::vector<Row>> rounds(variants.size());
        for (int round = 0; round < kRounds; ++round) {
            for (std::size_t v = 0; v < variants.size(); ++v) {
                rounds[v].push_back(
                    measure(control_.get(), per_round, variants[v].prepare, variants[v].body));
            }
        }
        for (std::size_t v = 0; v < variants.size(); ++v) {
            add(workload, size, variants[v].name, median(rounds[v]));
        }
    }

    void ratios(const std::string &workload, int size) const {
        const Row *lib = find(workload, size, "library");
        const Row *one = find(workload, size, "reference, one command at a time");
        const Row *pipe = find(workload, size, "reference, one pipeline");
        if (lib == nullptr || one == nullptr || pipe == nullptr) return;
        std::printf(
            "%s, %d: wall %.2fx one pipeline; store CPU %.2fx one pipeline, %.2fx less than one "
            "at a time\n",
            workload.c_str(), size, lib->wall_us / pipe->wall_us,
            lib->store_cpu_us / pipe->store_cpu_us, one->store_cpu_us / lib->store_cpu_us);
    }

    const Row *find(const std::string &workload, int size, const std::string &variant) const {
        for (const Row &r : rows_) {
            if (r.workload == workload && r.size == size && r.variant == variant) return &r;
        }
        return nullptr;
    }

    void add(const std::string &workload, int size, const std::string &variant, Row row) {
        row.workload = workload;
        row.size = size;
        row.variant = variant;
        rows_.push_back(row);
        std::fprintf(stderr, "%s %d %s: %.0f us\n", workload.c_str(), size, variant.c_str(),
                     row.wall_us);
    }

    void fresh_host() {
        sim::reset();
        // The simulated host's recordings would grow with every pass.
        sim::set_keep_history(false);
        std::memset(threshold_old_data, 0, sizeof threshold_old_data);
        std::memset(discrete_old_data, 0, sizeof discrete_old_data);
        std::snprintf(env_chassis_name, sizeof env_chassis_name, "Self");
        std::snprintf(env_systems_name, sizeof env_systems_name, "Self");
        server_.flushall();
    }

    int scaled(int passes) const { return quick_ ? (passes + 4) / 5 : passes; }

    bool quick_;
    testsupport::TestRoot root_;
    testsupport::RedisServer server_;
    Client control_;
    std::vector<Row> rows_;
    std::vector<TaskRow> task_rows_;
};

// ---- Memory ---------------------------------------------------------------

struct Footprint {
    long rss_kib;
    long peak_kib;
    std::size_t heap_bytes;
};

long status_kib(const char *field) {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line)) {
        if (line.rfind(field, 0) == 0) return std::atol(line.c_str() + std::strlen(field));
    }
    return -1;
}

Footprint footprint() {
    const struct mallinfo2 info = mallinfo2();
    return {status_kib("VmRSS:"), status_kib("VmHWM:"), info.uordblks};
}

void print_footprints(const char *what, const std::vector<std::pair<int, Footprint>> &samples) {
    std::printf(
        "%s\n| after | RSS KiB | peak RSS KiB | heap in use bytes |\n|---:|---:|---:|---:|\n",
        what);
    for (const auto &[count, f] : samples) {
        std::printf("| %d | %ld | %ld | %zu |\n", count, f.rss_kib, f.peak_kib, f.heap_bytes);
    }
    std::printf("\n");
}

int memory() {
    sim::reset();
    sim::set_keep_history(false);
    testsupport::TestRoot root;
    testsupport::RedisServer server(root);
    std::snprintf(env_chassis_name, sizeof env_chassis_name, "Self");
    std::snprintf(env_systems_name, sizeof env_systems_name, "Self");
    {
        sim::Population fleet(256);
        Client lib = server.connect();
        std::vector<std::pair<int, Footprint>> samples;
        for (int pass = 1; pass <= 5000; ++pass) {
            fleet.change_all();
            bench_library_pass(&fleet, lib.get());
            if (pass == 10 || pass % 1000 == 0) samples.emplace_back(pass, footprint());
        }
        print_footprints("publisher, 256 sensors, all changed, passes:", samples);
    }
    {
        Client control = server.connect();
        seed_inventory(control.get(), 256);
        std::vector<std::pair<int, Footprint>> samples{{0, footprint()}};
        for (int run = 1; run <= 200; ++run) {
            QOR_PDK_parsePlatformInfoToFile();
            if (run == 1 || run % 50 == 0) samples.emplace_back(run, footprint());
        }
        print_footprints("inventory report, 256 PCIe devices and drives, runs:", samples);
    }
    return 0;
}

// PASSES passes of the task after three with everything changed; prints
// their waits, connections and commands per pass and the median wall time
// of a pass in microseconds.
int task(int sensors, bool changed, int passes) {
    sim::reset();
    sim::set_keep_history(false);
    testsupport::TestRoot root;
    testsupport::RedisServer server(root);
    sim::Population fleet(sensors);
    const bench::TaskPassCounts counts = bench::run_task_passes(server, fleet, 3, passes, changed);
    std::printf("%.2f %.2f %.0f %.0f\n", counts.waits, counts.connections, counts.commands,
                counts.wall_us);
    return 0;
}

// The same passes, not collected, then their streams through the floor
// client, collected; prints the waits per pass, the median wall time of a
// library pass and of a floor pass in microseconds, and the floor's trips.
int floor_passes(int sensors, bool changed, int passes) {
    sim::reset();
    sim::set_keep_history(false);
    testsupport::TestRoot root;
    testsupport::RedisServer server(root);
    sim::Population fleet(sensors);
    const bench::TaskPassCounts counts =
        bench::run_task_passes(server, fleet, 3, passes, changed, false);
    const char *events = std::getenv("IPMI_REDIS_EVENTS_KEY");
    if (events != nullptr && *events != '\0') server.command({"DEL", events});
    std::vector<double> walls;
    double trips = 0;
    for (const bench::PassStream &stream : counts.streams) {
        const double w0 = seconds(CLOCK_MONOTONIC);
        CALLGRIND_TOGGLE_COLLECT;
        bench::replay_floor(server.socket(), stream);
        CALLGRIND_TOGGLE_COLLECT;
        walls.push_back((seconds(CLOCK_MONOTONIC) - w0) * 1e6);
        trips += static_cast<double>(stream.trip_ends.size());
    }
    std::printf("%.2f %.0f %.0f %.2f\n", counts.waits, counts.wall_us, median_of(walls),
                trips / static_cast<double>(counts.streams.size()));
    return 0;
}

int callgrind(int sensors, bool changed, int passes) {
    sim::reset();
    sim::set_keep_history(false);
    testsupport::TestRoot root;
    testsupport::RedisServer server(root);
    std::snprintf(env_chassis_name, sizeof env_chassis_name, "Self");
    std::snprintf(env_systems_name, sizeof env_systems_name, "Self");
    sim::Population fleet(sensors);
    Client lib = server.connect();
    for (int i = 0; i < 3; ++i) {
        fleet.change_all();
        bench_library_pass(&fleet, lib.get());
    }
    for (int i = 0; i < passes; ++i) {
        if (changed) fleet.change_all();
        bench_library_pass(&fleet, lib.get());
    }
    return 0;
}

}  // namespace

int main(int argc, char **argv) {
    unsetenv("IPMI_REDIS_PIPELINE");
    if (argc >= 5 && std::strcmp(argv[1], "--callgrind") == 0) {
        return callgrind(std::atoi(argv[2]), std::strcmp(argv[3], "changed") == 0,
                         std::atoi(argv[4]));
    }
    if (argc >= 5 && std::strcmp(argv[1], "--task") == 0) {
        return task(std::atoi(argv[2]), std::strcmp(argv[3], "changed") == 0, std::atoi(argv[4]));
    }
    if (argc >= 5 && std::strcmp(argv[1], "--floor") == 0) {
        return floor_passes(std::atoi(argv[2]), std::strcmp(argv[3], "changed") == 0,
                            std::atoi(argv[4]));
    }
    if (argc >= 2 && std::strcmp(argv[1], "--memory") == 0) return memory();
    const bool quick = argc >= 2 && std::strcmp(argv[1], "--quick") == 0;
    Bench bench(quick);
    for (const int sensors : {64, 256, 512}) bench.publisher(sensors);
    for (const int sensors : {64, 256, 512}) bench.task(sensors);
    for (const int devices : {0, 64, 256}) bench.inventory(devices);
    bench.print();
    return 0;
}
