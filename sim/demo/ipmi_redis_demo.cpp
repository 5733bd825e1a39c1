// ipmi_redis_demo: the library's publisher task at work in the simulated
// host, for a quick look at what it writes into the store.
//
// The program sets up a small platform in the simulated host, seeds the
// store with what the firmware's Redfish side would have written, starts
// RedisDBTask on a thread of its own as the IPMI service does, changes the
// platform between passes (power, identify LED) and, after the last pass,
// prints every key of the store with its value.
//
// The library is loaded at run time: the host symbols it leaves undefined
// then resolve against the simulated host already in this process, exactly
// as they resolve against the IPMI service, and a library built without one
// of the entry points used here is reported instead of failing the build.
//
// To extend the demo, add to setup_platform() (sensors, SDRs, power
// supplies), to seed_store() (Redfish-side keys) and to kPasses or
// change_for_pass() (what changes from one pass to the next).
//
// Usage: ipmi_redis_demo [--passes N] [--interval MS] [--library PATH]
// The store socket is $IPMI_REDIS_ROOT/run/redis/redis.sock.
#include <dlfcn.h>
#include <hiredis/hiredis.h>
#include <pthread.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "ipmi_redis.h"
#include "sim_host.h"

namespace {

constexpr int kInstance = 0;

// ---- The store, as the demo reads it -------------------------------------------

struct ContextFree {
    void operator()(redisContext *c) const { redisFree(c); }
};
struct ReplyFree {
    void operator()(redisReply *r) const { freeReplyObject(r); }
};
using Client = std::unique_ptr<redisContext, ContextFree>;
using ReplyPtr = std::unique_ptr<redisReply, ReplyFree>;

std::string store_socket() {
    const char *root = std::getenv("IPMI_REDIS_ROOT");
    return std::string(root != nullptr ? root : "") + "/run/redis/redis.sock";
}

// Waits, bounded, until the store answers on its socket.
Client connect_store() {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (std::chrono::steady_clock::now() < deadline) {
        Client client(redisConnectUnix(store_socket().c_str()));
        if (client && client->err == 0) return client;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return nullptr;
}

ReplyPtr command(redisContext *c, const std::vector<std::string> &argv) {
    std::vector<const char *> args;
    std::vector<size_t> lengths;
    for (const std::string &arg : argv) {
        args.push_back(arg.c_str());
        lengths.push_back(arg.size());
    }
    return ReplyPtr(static_cast<redisReply *>(
        redisCommandArgv(c, static_cast<int>(args.size()), args.data(), lengths.data())));
}

std::vector<std::string> strings_of(const redisReply *reply) {
    std::vector<std::string> out;
    if (reply == nullptr || reply->type != REDIS_REPLY_ARRAY) return out;
    for (size_t i = 0; i < reply->elements; ++i) {
        if (reply->element[i]->str != nullptr)
            out.emplace_back(reply->element[i]->str, reply->element[i]->len);
    }
    return out;
}

std::string get(redisContext *c, const std::string &key) {
    ReplyPtr reply = command(c, {"GET", key});
    return reply && reply->type == REDIS_REPLY_STRING ? std::string(reply->str, reply->len) : "-";
}

// Every key with its value, sorted by key; hashes and sets on one line each.
void print_store(redisContext *c) {
    std::vector<std::string> keys = strings_of(command(c, {"KEYS", "*"}).get());
    std::sort(keys.begin(), keys.end());
    std::printf("\n== The store after the last pass (%zu keys)\n", keys.size());
    for (const std::string &key : keys) {
        ReplyPtr type = command(c, {"TYPE", key});
        const std::string kind = type && type->str != nullptr ? type->str : "?";
        std::string value;
        if (kind == "string") {
            value = get(c, key);
        } else if (kind == "hash") {
            const std::vector<std::string> items = strings_of(command(c, {"HGETALL", key}).get());
            for (size_t i = 0; i + 1 < items.size(); i += 2) {
                value += (value.empty() ? "" : ", ") + items[i] + "=" + items[i + 1];
            }
            value = "{" + value + "}";
        } else if (kind == "set") {
            std::vector<std::string> members = strings_of(command(c, {"SMEMBERS", key}).get());
            std::sort(members.begin(), members.end());
            for (const std::string &member : members) value += (value.empty() ? "" : ", ") + member;
            value = "set(" + value + ")";
        } else {
            value = "(" + kind + ")";
        }
        std::printf("  %-60s %s\n", key.c_str(), value.c_str());
    }
}

// ---- The platform ----------------------------------------------------------------

// What the simulated host looks like before the task starts.
void setup_platform() {
    sim::reset();
    sim::set_log_echo(true);  // the library's log lines go to standard error
    BMCInfo_T &bmc = g_BMCInfo[kInstance];
    bmc.sensor_monitoring = 0;  // no sensor list yet: each pass publishes power and LED state
}

// What the firmware's Redfish side has written before the task starts.
void seed_store(redisContext *c, int interval_ms) {
    command(c, {"FLUSHALL"});
    command(c, {"SET", "Redfish:SensorPollingInterval", std::to_string(interval_ms)});
    // A host-interface account, removed by the task when the host powers off.
    command(c, {"SET", "Redfish:AccountService:Accounts:3:UserName", "HostAutoOS_demo"});
    command(c, {"SET", "Redfish:AccountService:Accounts:3:RoleId", "HostInterfaceAdministrator"});
    command(c, {"SET", "Redfish:AccountService:Accounts:HostAutoOS_demo:MemberId", "3"});
    command(c, {"SET", "Redfish:HostBooting:Status", "Booting"});
}

// The platform's state in each pass; passes past the end keep the last one.
struct PassState {
    int power;                  // answer of the power state hook, 0 off
    uint8_t identify_force_on;  // non-zero: LED lit
    int32_t identify_interval;  // non-zero: LED blinking
    const char *what;
};
constexpr PassState kPasses[] = {
    {0, 0, 0, "power off, identify LED off"}, {1, 0, 0, "power on"},
    {1, 0, 15, "identify LED blinking"},      {1, 1, 15, "identify LED lit"},
    {0, 0, 0, "power off, identify LED off"},
};

// Changes the platform before pass (counted from 1); runs on the task's
// thread between its passes, so no sensor record is in use meanwhile.
const char *change_for_pass(int pass) {
    constexpr int count = static_cast<int>(sizeof kPasses / sizeof kPasses[0]);
    const PassState &state = kPasses[std::min(pass, count) - 1];
    sim::set_power_state(state.power);
    g_BMCInfo[kInstance].identify_force_on = state.identify_force_on;
    g_BMCInfo[kInstance].identify_interval = state.identify_interval;
    return state.what;
}

// ---- Running the task ------------------------------------------------------------

struct Options {
    int passes = 5;
    int interval_ms = 300;
    std::string library = IPMI_REDIS_DEMO_LIBRARY;
};

bool parse(int argc, char **argv, Options &options) {
    for (int i = 1; i + 1 < argc; i += 2) {
        const std::string flag = argv[i];
        if (flag == "--passes") {
            options.passes = std::atoi(argv[i + 1]);
        } else if (flag == "--interval") {
            options.interval_ms = std::atoi(argv[i + 1]);
        } else if (flag == "--library") {
            options.library = argv[i + 1];
        } else {
            return false;
        }
    }
    return argc % 2 == 1 && options.passes > 0 && options.interval_ms > 0;
}

struct Run {
    Options options;
    redisContext *store = nullptr;
    const char *chassis = nullptr;  // the library's env_chassis_name
    const char *systems = nullptr;  // the library's env_systems_name
    int waits = 0;
};

// The power and LED keys after a pass; "-" where nothing is stored.
void report_pass(Run &run, int pass) {
    const std::string chassis = std::string("Redfish:Chassis:") + run.chassis;
    const std::string systems = std::string("Redfish:Systems:") + run.systems;
    std::printf(
        "   after pass %d: PowerState chassis %s system %s, system State %s, IndicatorLED %s\n",
        pass, get(run.store, chassis + ":PowerState").c_str(),
        get(run.store, systems + ":PowerState").c_str(),
        get(run.store, systems + ":Status:State").c_str(),
        get(run.store, chassis + ":IndicatorLED").c_str());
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
    std::printf("pass %d: %s\n", finished + 1, change_for_pass(finished + 1));
    std::fflush(stdout);
}

}  // namespace

int main(int argc, char **argv) {
    Run run;
    if (!parse(argc, argv, run.options)) {
        std::fprintf(stderr, "usage: %s [--passes N] [--interval MS] [--library PATH]\n", argv[0]);
        return 2;
    }
    setvbuf(stdout, nullptr, _IOLBF, 0);
    Client store = connect_store();
    if (!store) {
        std::fprintf(stderr, "no store answers on %s\n", store_socket().c_str());
        return 1;
    }
    run.store = store.get();

    setup_platform();
    seed_store(run.store, run.options.interval_ms);

    void *library = dlopen(run.options.library.c_str(), RTLD_NOW);
    if (library == nullptr) {
        std::fprintf(stderr, "cannot load the library: %s\n", dlerror());
        return 1;
    }
    auto *task = reinterpret_cast<decltype(&RedisDBTask)>(dlsym(library, "RedisDBTask"));
    run.chassis = static_cast<const char *>(dlsym(library, "env_chassis_name"));
    run.systems = static_cast<const char *>(dlsym(library, "env_systems_name"));
    if (task == nullptr || run.chassis == nullptr || run.systems == nullptr) {
        std::fprintf(stderr,
                     "%s does not export RedisDBTask, env_chassis_name and env_systems_name\n",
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
    std::printf("   chassis \"%s\", system \"%s\"\n", run.chassis, run.systems);
    print_store(run.store);
    return 0;
}
