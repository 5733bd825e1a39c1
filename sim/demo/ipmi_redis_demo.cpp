// ipmi_redis_demo: the whole library at work in the simulated host.
//
// The program loads a realistic two-socket server into the simulated host
// (temperatures, fans, voltages, power supplies, discrete sensors, named
// CPU sensors; sim/demo_platform.h), seeds the store with what the
// firmware's Redfish side would have written, and starts RedisDBTask on a
// thread of its own as the IPMI service does. Between passes it moves the
// platform on (readings drift, severities rise and fall, a fan goes absent
// and comes back, a supply loses its input) and changes power and identify
// state. After the last pass it prints what the store holds, as tables;
// then it has the library write the inventory report and its digest, asks
// the inventory status queries, and runs a background save.
//
// The library is loaded at run time: the host symbols it leaves undefined
// then resolve against the simulated host already in this process, exactly
// as they resolve against the IPMI service, and a library built without one
// of the entry points used here is reported instead of failing the build.
//
// To extend the demo: the platform and its changes live in
// sim/demo_platform.cpp, the inventory in sim/demo_inventory.cpp, the power
// and LED schedule in kPowerSchedule below, the tables in store_tables.cpp.
//
// Usage: ipmi_redis_demo [--passes N] [--interval MS] [--library PATH] [--all-keys]
// The store socket is $IPMI_REDIS_ROOT/run/redis/redis.sock.
#include <dlfcn.h>
#include <pthread.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "background_save.h"
#include "demo_platform.h"
#include "demo_store.h"
#include "inventory_run.h"
#include "ipmi_redis.h"
#include "sim_host.h"
#include "store_tables.h"

// The task keeps its sensor names for the life of the process; the demo
// ends the task's thread after its last pass and leaves them behind on
// purpose (a leak check of a sanitizer build would report them).
extern "C" __attribute__((used)) const char *__lsan_default_suppressions() {
    return "leak:build_name_lists\n";
}

namespace {

constexpr int kInstance = 0;

// ---- The platform ----------------------------------------------------------------

// What the firmware's Redfish side has written before the task starts.
void seed_store(redisContext *c, const sim::DemoStoreSeed &seed, int interval_ms) {
    demo::command(c, {"FLUSHALL"});
    demo::command(c, {"SET", "Redfish:SensorPollingInterval", std::to_string(interval_ms)});
    // A host-interface account, removed by the task when the host powers off.
    demo::command(c, {"SET", "Redfish:AccountService:Accounts:3:UserName", "HostAutoOS_demo"});
    demo::command(
        c, {"SET", "Redfish:AccountService:Accounts:3:RoleId", "HostInterfaceAdministrator"});
    demo::command(c, {"SET", "Redfish:AccountService:Accounts:HostAutoOS_demo:MemberId", "3"});
    demo::command(c, {"SET", "Redfish:HostBooting:Status", "Booting"});
    for (const auto &entry : seed.strings) demo::command(c, {"SET", entry.first, entry.second});
    for (const auto &entry : seed.sets) {
        std::vector<std::string> argv = {"SADD", entry.first};
        argv.insert(argv.end(), entry.second.begin(), entry.second.end());
        demo::command(c, argv);
    }
}

// Power and identify state from a pass on, until the next entry.
struct PowerStep {
    int from_pass;
    int power;                  // answer of the power state hook, 0 off
    uint8_t identify_force_on;  // non-zero: LED lit
    int32_t identify_interval;  // non-zero: LED blinking
    const char *what;
};
constexpr PowerStep kPowerSchedule[] = {
    {1, 0, 0, 0, "power off, identify LED off"},
    {2, 1, 0, 0, "power on"},
    {4, 1, 0, 15, "identify LED blinking"},
    {6, 1, 1, 15, "identify LED lit"},
    {8, 1, 0, 0, "identify LED off"},
    {10, 0, 0, 0, "power off (the host-interface account goes)"},
    {11, 1, 0, 0, "power on"},
};

// The schedule's entry that starts at pass, or null.
const PowerStep *power_step_at(int pass) {
    for (const PowerStep &step : kPowerSchedule) {
        if (step.from_pass == pass) return &step;
    }
    return nullptr;
}

// Moves the platform to pass (counted from 1) and tells what changed. Runs
// on the task's thread between its passes.
void change_for_pass(int pass) {
    std::printf("pass %d:\n", pass);
    if (const PowerStep *step = power_step_at(pass)) {
        sim::set_power_state(step->power);
        g_BMCInfo[kInstance].identify_force_on = step->identify_force_on;
        g_BMCInfo[kInstance].identify_interval = step->identify_interval;
        std::printf("   chassis: %s\n", step->what);
    }
    sim::step_demo_platform(pass);
    // Only what differs from the pass before; every line at the first pass.
    const std::vector<std::string> before =
        pass > 1 ? sim::demo_changes(pass - 1) : std::vector<std::string>{};
    for (const std::string &change : sim::demo_changes(pass)) {
        if (std::find(before.begin(), before.end(), change) == before.end())
            std::printf("   platform: %s\n", change.c_str());
    }
    if (pass == 1)
        std::printf(
            "   (threshold sensors claim their places in this pass and publish from "
            "the next one on)\n");
}

// ---- Running the task ------------------------------------------------------------

struct Options {
    int passes = 12;
    int interval_ms = 300;
    bool all_keys = false;
    std::string library = IPMI_REDIS_DEMO_LIBRARY;
};

bool parse(int argc, char **argv, Options &options) {
    for (int i = 1; i < argc; ++i) {
        const std::string flag = argv[i];
        if (flag == "--all-keys") {
            options.all_keys = true;
            continue;
        }
        if (i + 1 >= argc) return false;
        const char *value = argv[++i];
        if (flag == "--passes") {
            options.passes = std::atoi(value);
        } else if (flag == "--interval") {
            options.interval_ms = std::atoi(value);
        } else if (flag == "--library") {
            options.library = value;
        } else {
            return false;
        }
    }
    return options.passes > 0 && options.interval_ms > 0;
}

struct Run {
    Options options;
    redisContext *store = nullptr;
    const char *chassis = nullptr;  // the library's env_chassis_name
    const char *systems = nullptr;  // the library's env_systems_name
    int waits = 0;
};

// A few keys after a pass, to watch the changes arrive; "-" where nothing
// is stored. The sensor numbers are the demo platform's.
void report_pass(Run &run, int pass) {
    using demo::get;
    using demo::hget;
    redisContext *c = run.store;
    const std::string chassis = std::string("Redfish:Chassis:") + run.chassis;
    const std::string systems = std::string("Redfish:Systems:") + run.systems;
    const std::string thermal = chassis + ":Thermal:";
    std::printf("   after pass %d: power %s/%s (%s), LED %s\n", pass,
                get(c, chassis + ":PowerState").c_str(), get(c, systems + ":PowerState").c_str(),
                get(c, systems + ":Status:State").c_str(),
                get(c, chassis + ":IndicatorLED").c_str());
    std::printf("      CPU0 %s C, Outlet %s C %s, FAN3 %s RPM %s, PSU2 %s, CPU_Power %s W\n",
                get(c, thermal + "Temperatures:1_0:ReadingCelsius").c_str(),
                get(c, thermal + "Temperatures:4_0:ReadingCelsius").c_str(),
                hget(c, thermal + "Temperatures:4_0:Status", "Health").c_str(),
                get(c, thermal + "Fans:12_0:ReadingRPM").c_str(),
                hget(c, thermal + "Fans:12_0:Status", "State").c_str(),
                get(c, chassis + ":PowerSubsystem:PowerSupplies:31:PowerSupplyStatus").c_str(),
                get(c, chassis + ":Sensors:CPU_Power:Reading").c_str());
}

// select_sleep of the task's thread: the waits between passes drive the demo.
void on_task_sleep(Run &run, long sec, long usec) {
    const bool between_passes = sec == 0 && usec == run.options.interval_ms * 1000L;
    if (!between_passes)
        std::printf("   the task waits %ld s %ld us (store not ready?)\n", sec, usec);
    std::this_thread::sleep_for(std::chrono::seconds(sec) + std::chrono::microseconds(usec));
    if (!between_passes) return;
    const int finished = run.waits++;
    if (finished > 0) report_pass(run, finished);
    if (finished == run.options.passes) pthread_exit(nullptr);  // the task never returns by itself
    change_for_pass(finished + 1);
    std::fflush(stdout);
}

// The telemetry trigger file as the library left it; a library loaded with
// --library that still asks the host's shell for it shows its commands.
void print_telemetry_trigger() {
    const std::string path = demo::root_path("/tmp/telemetry-start");
    std::printf("   telemetry trigger %s: ", path.c_str());
    if (std::FILE *file = std::fopen(path.c_str(), "r")) {
        for (int ch; (ch = std::fgetc(file)) != EOF;) {
            if (ch == '\n') {
                std::printf("\\n");
            } else {
                std::putchar(ch);
            }
        }
        std::fclose(file);
    } else {
        std::printf("not written");
    }
    std::printf("\n");
    const std::vector<std::string> shell = sim::shell_commands();
    if (shell.empty()) return;
    std::printf("   host shell commands asked for:");
    for (const std::string &line : shell) std::printf(" \"%s\"", line.c_str());
    std::printf("\n");
}

// Every key of the store with its value (--all-keys).
void print_all_keys(redisContext *c) {
    const std::vector<std::string> keys = demo::keys(c, "*");
    std::printf("\n== Every key of the store (%zu)\n", keys.size());
    for (const std::string &key : keys) {
        const demo::ReplyPtr type = demo::command(c, {"TYPE", key});
        const std::string kind = type && type->str != nullptr ? type->str : "?";
        std::string value;
        if (kind == "string") {
            value = demo::get(c, key);
        } else if (kind == "hash") {
            for (const auto &item : demo::hgetall(c, key))
                value += (value.empty() ? "" : ", ") + item.first + "=" + item.second;
            value = "{" + value + "}";
        } else if (kind == "set") {
            for (const std::string &member : demo::smembers(c, key))
                value += (value.empty() ? "" : ", ") + member;
            value = "set(" + value + ")";
        } else {
            value = "(" + kind + ")";
        }
        std::printf("  %-60s %s\n", key.c_str(), value.c_str());
    }
}

template <typename T>
T symbol(void *library, const char *name) {
    return reinterpret_cast<T>(dlsym(library, name));
}

}  // namespace

int main(int argc, char **argv) {
    Run run;
    if (!parse(argc, argv, run.options)) {
        std::fprintf(stderr,
                     "usage: %s [--passes N] [--interval MS] [--library PATH] [--all-keys]\n",
                     argv[0]);
        return 2;
    }
    setvbuf(stdout, nullptr, _IOLBF, 0);
    demo::Client store = demo::connect_store();
    if (!store) {
        std::fprintf(stderr, "no store answers on %s\n",
                     demo::root_path("/run/redis/redis.sock").c_str());
        return 1;
    }
    run.store = store.get();

    sim::reset();
    sim::set_log_echo(true);  // the library's log lines go to standard error
    const sim::DemoStoreSeed seed = sim::load_demo_platform();
    seed_store(run.store, seed, run.options.interval_ms);

    void *library = dlopen(run.options.library.c_str(), RTLD_NOW);
    if (library == nullptr) {
        std::fprintf(stderr, "cannot load the library: %s\n", dlerror());
        return 1;
    }
    auto *task = symbol<decltype(&RedisDBTask)>(library, "RedisDBTask");
    run.chassis = symbol<const char *>(library, "env_chassis_name");
    run.systems = symbol<const char *>(library, "env_systems_name");
    const demo::InventoryCalls inventory = {
        symbol<int (*)(unsigned char *)>(library, "QOR_PDK_CalcCurrentPlatformMD5Hash"),
        symbol<int (*)()>(library, "QOR_PDK_CheckInventoryInitializationStatus"),
        symbol<int (*)()>(library, "QOR_PDK_CheckInventoryDataStatus")};
    auto *bgsave = symbol<void (*)()>(library, "BGSAVE");
    if (task == nullptr || run.chassis == nullptr || run.systems == nullptr ||
        inventory.digest == nullptr || inventory.initialization_status == nullptr ||
        inventory.data_status == nullptr || bgsave == nullptr) {
        std::fprintf(stderr, "%s lacks one of the entry points the demo uses\n",
                     run.options.library.c_str());
        return 1;
    }

    sim::set_sleep_handler([&run](long sec, long usec) { on_task_sleep(run, sec, usec); });
    std::printf("== RedisDBTask, instance %d, one pass every %d ms, %d passes\n", kInstance,
                run.options.interval_ms, run.options.passes);
    int instance = kInstance;
    pthread_t thread;
    if (pthread_create(&thread, nullptr, task, &instance) != 0) {
        std::fprintf(stderr, "cannot start the task\n");
        return 1;
    }
    pthread_join(thread, nullptr);
    sim::set_sleep_handler(nullptr);  // BGSAVE's pauses below are real sleeps again
    std::printf("   chassis \"%s\", system \"%s\"\n", run.chassis, run.systems);
    print_telemetry_trigger();

    demo::print_sensor_table(run.store, run.chassis);
    demo::print_power_supplies(run.store, run.chassis);
    demo::print_platform_state(run.store, run.chassis, run.systems);
    if (run.options.all_keys) print_all_keys(run.store);

    const bool inventory_ok = demo::run_inventory(run.store, inventory);
    const bool saved = demo::run_background_save(bgsave);
    return inventory_ok && saved ? 0 : 1;
}
