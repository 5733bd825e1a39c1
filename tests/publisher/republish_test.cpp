// SPDX-License-Identifier: Apache-2.0
// Nothing lost after a store fault. A scripted platform (threshold
// temperatures, a fan, a sensor named through the Node Manager list, a
// discrete sensor, a power supply, the power and identify states, the delay
// timer) runs for a few passes twice: once against a store that never
// fails, in a child process so that the library's process-wide state starts
// at zero for it too, and once with a fault over one kind of publication.
// From the first pass after the fault is lifted, the two stores must hold
// the same keys with the same values after every pass.
//
// Faults: error replies (maxmemory), MISCONF (a failed background save),
// replies lost (a relay that passes the commands and drops the replies), the
// connection closed in the middle of a pass, FLUSHALL, a restart empty, a
// restart from an older save; and the losses without an error reply or a
// new run_id: eviction (allkeys-lru, allkeys-random) over two passes, SWAPDB
// and back, a replica resynchronised from a primary holding an older copy,
// DEBUG RELOAD NOSAVE of an older save, FLUSHALL between two commands of a
// pass, another client deleting published keys (healed by the audit, its
// bound set to a millisecond so that it covers every unit each pass).
// Windows: the first publication, a reading change, a severity change, an
// absence, a return, a power change, an identify change. Each with
// pipelining on and off.
//
// A second table runs a host-interface account through a power-off that
// lasts, under every fault and under the ones aimed at the clean-up: the
// connection cut just before its transaction, its cache flag or its EXEC,
// and clients killed at random moments over the power-off pass. The store
// must end as the clean run's: the account gone with all its keys, the
// cache flag set.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <thread>
#include <tuple>
#include <vector>

#include "fault_fixture.h"
#include "store_relay.h"
#include "store_snapshot.h"

using testsupport::RedisServer;
using testsupport::StoreContents;
using testsupport::TestRoot;

namespace {

enum class Fault {
    kOutOfMemory,
    kMisconf,
    kRepliesLost,
    kConnectionClosed,
    kFlushAll,
    kRestartEmpty,
    kRestartFromOlderSave,
    kEvictionLru,
    kEvictionRandom,
    kSwapDb,
    kReplicaOfOlderPrimary,
    kReloadOlderSave,
    kFlushAllBeforeFirstCall,
    kFlushAllInsideAPass,
    kOtherClientDeletes,
    kCutBeforeTransaction,
    kCutBeforeTheFlag,
    kCutBeforeExec,
    kClientKillStorm,
};

enum class Window {
    kFirstPublication,
    kReadingChange,
    kSeverityChange,
    kAbsence,
    kReturn,
    kPowerChange,
    kIdentifyChange,
    kPowerOff,  // off from the window's pass to the end, with an account to clean up
};

const char *name_of(Fault fault) {
    switch (fault) {
        case Fault::kOutOfMemory:
            return "OutOfMemory";
        case Fault::kMisconf:
            return "Misconf";
        case Fault::kRepliesLost:
            return "RepliesLost";
        case Fault::kConnectionClosed:
            return "ConnectionClosedInAPass";
        case Fault::kFlushAll:
            return "FlushAll";
        case Fault::kRestartEmpty:
            return "RestartEmpty";
        case Fault::kRestartFromOlderSave:
            return "RestartFromAnOlderSave";
        case Fault::kEvictionLru:
            return "EvictionLru";
        case Fault::kEvictionRandom:
            return "EvictionRandom";
        case Fault::kSwapDb:
            return "SwapDbAndBack";
        case Fault::kReplicaOfOlderPrimary:
            return "ReplicaOfAnOlderPrimary";
        case Fault::kReloadOlderSave:
            return "ReloadOfAnOlderSave";
        case Fault::kFlushAllBeforeFirstCall:
            return "FlushAllBeforeTheFirstCall";
        case Fault::kFlushAllInsideAPass:
            return "FlushAllInsideAPass";
        case Fault::kOtherClientDeletes:
            return "OtherClientDeletes";
        case Fault::kCutBeforeTransaction:
            return "CutBeforeTheTransaction";
        case Fault::kCutBeforeTheFlag:
            return "CutBeforeTheFlag";
        case Fault::kCutBeforeExec:
            return "CutBeforeExec";
        default:
            return "ClientKillStorm";
    }
}

const char *name_of(Window window) {
    switch (window) {
        case Window::kFirstPublication:
            return "FirstPublication";
        case Window::kReadingChange:
            return "ReadingChange";
        case Window::kSeverityChange:
            return "SeverityChange";
        case Window::kAbsence:
            return "Absence";
        case Window::kReturn:
            return "Return";
        case Window::kPowerChange:
            return "PowerChange";
        case Window::kIdentifyChange:
            return "IdentifyChange";
        default:
            return "PowerOff";
    }
}

// ---- The scripted platform ---------------------------------------------------

// Table indexes (and walk positions) of the platform's sensors.
constexpr uint16_t kCpuTemperature = 0;    // threshold 1, CPU, carries the delays
constexpr uint16_t kBoardTemperature = 1;  // threshold 2, system board
constexpr uint16_t kCpuPower = 2;          // threshold, named through the Node Manager list
constexpr uint16_t kFan = 3;               // threshold fan 3, no physical context
constexpr uint16_t kIntrusion = 4;         // discrete 30
constexpr uint16_t kSupplyStatus = 5;      // discrete power-supply sensor 80

constexpr uint8_t kAvailable = 0x40;
constexpr uint8_t kUnavailable = 0x20;

// The pass in which the window's change is published (threshold sensors
// claim their positions in pass 1, so "first publication" spans 1 and 2).
int window_pass(Window window) {
    switch (window) {
        case Window::kFirstPublication:
            return 1;
        case Window::kReturn:
            return 4;  // away from pass 2
        default:
            return 3;
    }
}

int last_pass(Window window) {
    return window_pass(window) + 4;
}

// The power state the scripted host reports; the hook also tells the
// faults where a pass is.
std::atomic<int> g_power{1};
std::atomic<int> g_pass{0};
std::atomic<int> g_call{0};
std::function<void(int pass, int call)> g_on_call;

int scripted_power(int) {
    const int call = ++g_call;
    if (g_on_call) g_on_call(g_pass, call);
    return g_power;
}

// What the Redfish side keeps in the store: written at start, and again
// after a fault that emptied the store.
void seed(RedisServer &server) {
    server.set("Redfish:SensorPollingInterval", "10");
    server.sadd("Redfish:NodeManager_Power:Sensors", "Redfish:NodeManager:Power:1:CPU_Power");
    const std::string operator_account = "Redfish:AccountService:Accounts:1:";
    server.set(operator_account + "UserName", "admin");
    server.set(operator_account + "RoleId", "Administrator");
    server.set("Redfish:AccountService:Accounts:admin:MemberId", "1");
}

// The host-interface account the power-off removes, beside the operator's
// of seed(); written once at start, as the host made it while it ran (an
// emptied store does not get it back).
void seed_accounts(RedisServer &server) {
    const std::string account = "Redfish:AccountService:Accounts:7:";
    server.set(account + "UserName", "HostAutoOS_inband");
    server.set(account + "RoleId", "HostInterfaceAdministrator");
    server.set(account + "Password", "secret");
    server.set(account + "Enabled", "true");
    server.set("Redfish:AccountService:Accounts:HostAutoOS_inband:MemberId", "7");
    server.set("Redfish:HostBooting:Status", "Booting");
}

void add_threshold(uint16_t index, uint8_t number, uint8_t type, uint8_t base_unit, uint8_t entity,
                   const std::string &id, uint16_t raw) {
    sim::SdrFields f;
    f.record_id = static_cast<uint16_t>(0x200 + index);
    f.sensor_number = number;
    f.sensor_type = type;
    f.base_unit = base_unit;
    f.entity_id = entity;
    f.id = id;
    SensorRecord record = sim::add_full_sensor(f);
    record.raw_reading = raw;
    if (index == kCpuTemperature) {
        record.power_on_delay = 20;
        record.sys_reset_delay = 10;
    }
    sim::place_sensor(0, index, record);
}

void add_discrete(uint16_t index, uint8_t number, uint8_t type, uint8_t entity,
                  const std::string &id, uint16_t raw, uint16_t mask) {
    sim::SdrFields f;
    f.record_id = static_cast<uint16_t>(0x200 + index);
    f.sensor_number = number;
    f.sensor_type = type;
    f.event_reading_type = 0x6F;
    f.entity_id = entity;
    f.id = id;
    SensorRecord record = sim::add_compact_sensor(f);
    record.raw_reading = raw;
    record.state_mask = mask;
    sim::place_sensor(0, index, record);
}

sim::PsuFields supply(const std::string &serial, int32_t output_power) {
    sim::PsuFields p = sim::typical_psu();
    p.serial_number = serial;
    p.output_power = output_power;
    p.input_power = output_power + 20;
    return p;
}

void build_platform() {
    BMCInfo_T &info = g_BMCInfo[0];
    info.instance_tag = 1;
    info.sensor_monitoring = 1;
    add_threshold(kCpuTemperature, 1, 1, 1, 3, "CPU Temp", 45);
    add_threshold(kBoardTemperature, 2, 1, 1, 7, "Board Temp", 34);
    add_threshold(kCpuPower, 40, 11, 6, 3, "CPU_Power", 19);
    add_threshold(kFan, 3, 4, 4, 0, "Fan 1", 60);
    add_discrete(kIntrusion, 30, 5, 7, "Intrusion", 0, 0x0001);
    add_discrete(kSupplyStatus, 80, 8, 19, "PSU1 Status", 0x0001, 0x00FF);
    sim::set_sensor_name(80, 0, "PSU1 Status");
    sim::set_psu_info(0, sim::psu_info(supply("SN-A", 300)));
    sim::set_psu_info(1, sim::psu_info(supply("SN-B", 310)));
    info.dcmi_min_power = 120;
    info.dcmi_max_power = 610;
    info.dcmi_avg_power = 340;
    g_power = 1;
    g_PDKHandle[PDK_HOOK_POWER_STATE] = reinterpret_cast<PDKHook>(&scripted_power);
}

SensorRecord &sensor(uint16_t index) {
    return g_BMCInfo[0].sensor_table_1[index];
}

// The host changes its records before `pass`, holding sensor_mutex. A
// window's change lasts one pass and is undone in the next, which falls in
// the fault too when the fault lasts: a record that put back what was
// published before would then match the host again and never be corrected.
void script_before(Window window, int pass) {
    pthread_mutex_lock(&g_BMCInfo[0].sensor_mutex);
    const bool change = pass == window_pass(window);
    const bool undo = pass == window_pass(window) + 1;
    switch (window) {
        case Window::kReadingChange:
            if (change || undo) {
                sensor(kCpuTemperature).raw_reading = change ? 50 : 45;
                sensor(kFan).raw_reading = change ? 65 : 60;
                sensor(kIntrusion).raw_reading = change ? 1 : 0;
            }
            break;
        case Window::kSeverityChange:
            if (change || undo) sensor(kCpuTemperature).severity = change ? 1 : 0;
            break;
        case Window::kAbsence:
            if (change || undo) {
                // Back with the reading it had.
                const uint8_t status = change ? kUnavailable : kAvailable;
                sensor(kBoardTemperature).reading_status = status;
                sensor(kCpuPower).reading_status = status;
            }
            break;
        case Window::kReturn:
            // Away from pass 2, back with the same reading.
            if (pass == 2) sensor(kBoardTemperature).reading_status = kUnavailable;
            if (change) sensor(kBoardTemperature).reading_status = kAvailable;
            break;
        case Window::kPowerChange:
            if (change || undo) g_power = change ? 0 : 1;
            break;
        case Window::kIdentifyChange:
            if (change || undo) g_BMCInfo[0].identify_interval = change ? 15 : 0;
            break;
        case Window::kPowerOff:
            if (change) g_power = 0;
            break;
        case Window::kFirstPublication:
            break;
    }
    pthread_mutex_unlock(&g_BMCInfo[0].sensor_mutex);
}

// What a fault does around the passes of the run; every hook runs on the
// task thread.
struct FaultHooks {
    std::function<void(int pass)> before_pass = [](int) {};
    std::function<void(int pass)> after_pass = [](int) {};
    std::function<void(int pass, int call)> on_call = [](int, int) {};
};

// Runs the script and returns the store's contents after each pass (index
// 0 is pass 1). The snapshot of a pass is taken before the fault's
// after_pass hook acts.
std::vector<StoreContents> run_script(RedisServer &server, Window window, const FaultHooks &hooks) {
    const int passes = last_pass(window);
    std::vector<StoreContents> snapshots;
    g_on_call = [&](int pass, int call) { hooks.on_call(pass, call); };
    testsupport::run_task(passes, [&](int index, long, long) {
        if (index >= 1) {
            snapshots.push_back(testsupport::snapshot(server));
            hooks.after_pass(index);
        }
        if (index == passes) return;
        const int next = index + 1;
        script_before(window, next);
        hooks.before_pass(next);
        g_call = 0;
        g_pass = next;
    });
    g_on_call = nullptr;
    return snapshots;
}

// The same script against a store that never fails, in a child process:
// the library's state starts at zero there as it does here. Must be called
// while this process runs no other thread.
std::vector<StoreContents> clean_run(Window window) {
    int fds[2];
    if (pipe(fds) != 0) throw std::runtime_error("pipe failed");
    const pid_t child = fork();
    if (child < 0) throw std::runtime_error("fork failed");
    if (child == 0) {
        close(fds[0]);
        int code = 0;
        try {
            sim::reset();
            TestRoot root;
            RedisServer server(root);
            build_platform();
            seed(server);
            if (window == Window::kPowerOff) seed_accounts(server);
            testsupport::write_snapshots(fds[1], run_script(server, window, FaultHooks{}));
            // No pass of a store that never fails may take it for one that
            // lost its data.
            for (const sim::LogLine &line : sim::logs()) {
                if (line.text.find("publishing every sensor again") != std::string::npos) code = 2;
            }
            sim::reset();
        } catch (...) {
            code = 1;
        }
        close(fds[1]);
        _exit(code);
    }
    close(fds[1]);
    std::vector<StoreContents> snapshots = testsupport::read_snapshots(fds[0]);
    close(fds[0]);
    int status = 0;
    waitpid(child, &status, 0);
    if (!WIFEXITED(status) || WEXITSTATUS(status) == 1)
        throw std::runtime_error("the clean run failed");
    if (WEXITSTATUS(status) == 2)
        throw std::runtime_error("the clean run published everything again");
    return snapshots;
}

using Row = std::tuple<Fault, Window, bool>;

std::string row_name(const ::testing::TestParamInfo<Row> &info) {
    const auto [fault, window, pipelined] = info.param;
    return std::string(name_of(fault)) + "Over" + name_of(window) +
           (pipelined ? "_Pipelined" : "_PipeliningOff");
}

}  // namespace

class StoreFaultOverWindow : public ::testing::TestWithParam<Row> {
  protected:
    void SetUp() override {
        const auto [fault, window, pipelined] = GetParam();
        fault_ = fault;
        window_ = window;
        setenv("IPMI_REDIS_STORE_TIMEOUT_MS", std::to_string(testsupport::kShortTimeoutMs).c_str(),
               1);
        // Every unit audited in every pass: the bound is a millisecond.
        if (fault == Fault::kOtherClientDeletes) setenv("IPMI_REDIS_AUDIT_MS", "1", 1);
        if (pipelined) {
            unsetenv("IPMI_REDIS_PIPELINE");
        } else {
            setenv("IPMI_REDIS_PIPELINE", "0", 1);
        }
        // First, while no other thread runs.
        clean_ = clean_run(window);

        sim::reset();
        root_ = std::make_unique<TestRoot>();
        const bool relayed = fault == Fault::kRepliesLost || fault == Fault::kConnectionClosed ||
                             fault == Fault::kCutBeforeTransaction ||
                             fault == Fault::kCutBeforeTheFlag || fault == Fault::kCutBeforeExec;
        const std::string store_socket = root_->file("/run/redis/store.sock");
        std::vector<std::string> args;
        if (fault == Fault::kReloadOlderSave) args = {"--enable-debug-command", "yes"};
        server_ =
            std::make_unique<RedisServer>(*root_, args, relayed ? store_socket : std::string());
        if (relayed)
            relay_ = std::make_unique<testsupport::StoreRelay>(root_->socket(), store_socket);
        if (fault == Fault::kReplicaOfOlderPrimary) start_primary();
        build_platform();
        seed(*server_);
        if (window == Window::kPowerOff) seed_accounts(*server_);
    }
    void TearDown() override {
        stop_storm();
        primary_.reset();
        relay_.reset();
        sim::reset();
        server_.reset();
        root_.reset();
        unsetenv("IPMI_REDIS_PIPELINE");
        unsetenv("IPMI_REDIS_STORE_TIMEOUT_MS");
        unsetenv("IPMI_REDIS_AUDIT_MS");
    }

    RedisServer &server() { return *server_; }

    // A second store, reachable over TCP on the loopback (replication takes
    // no Unix socket), that the store can be made a replica of.
    void start_primary() {
        const int probe = socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t size = sizeof address;
        if (probe < 0 || bind(probe, reinterpret_cast<sockaddr *>(&address), size) != 0 ||
            getsockname(probe, reinterpret_cast<sockaddr *>(&address), &size) != 0) {
            throw std::runtime_error("no free loopback port");
        }
        primary_port_ = ntohs(address.sin_port);
        close(probe);
        const std::string dir = root_->file("/var/lib/primary");
        mkdir(dir.c_str(), 0755);
        primary_ = std::make_unique<RedisServer>(
            *root_,
            std::vector<std::string>{"--port", std::to_string(primary_port_), "--bind", "127.0.0.1",
                                     "--dir", dir, "--logfile", dir + "/redis.log"},
            root_->file("/run/redis/primary.sock"));
    }

    // The primary gets a copy of what the store holds now.
    void copy_store_to_primary() {
        primary_->flushall();
        for (const std::string &key : server().keys("*")) {
            testsupport::ReplyPtr dump = server().command({"DUMP", key});
            ASSERT_TRUE(dump && dump->type == REDIS_REPLY_STRING) << key;
            primary_->command({"RESTORE", key, "0", std::string(dump->str, dump->len)});
        }
    }

    // The store resynchronises from the primary, then stands alone again.
    void resync_from_primary() {
        server().command({"REPLICAOF", "127.0.0.1", std::to_string(primary_port_)});
        bool synced = false;
        for (int i = 0; i < 1000 && !synced; ++i) {
            testsupport::ReplyPtr info = server().command({"INFO", "replication"});
            const std::string text = info && info->str != nullptr ? info->str : "";
            synced = text.find("master_link_status:up") != std::string::npos &&
                     text.find("master_sync_in_progress:0") != std::string::npos;
            if (!synced) std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        EXPECT_TRUE(synced) << "the store did not resynchronise from the primary";
        server().command({"REPLICAOF", "NO", "ONE"});
    }

    // allkeys-lru or allkeys-random with room for about half the data.
    void squeeze(const char *policy) {
        testsupport::ReplyPtr info = server().command({"INFO", "memory"});
        const std::string text = info && info->str != nullptr ? info->str : "";
        const auto number = [&](const std::string &field) {
            const std::size_t at = text.find(field + ":");
            return at == std::string::npos ? 0ll : std::stoll(text.substr(at + field.size() + 1));
        };
        const long long used = number("used_memory");
        const long long dataset = number("used_memory_dataset");
        ASSERT_GT(dataset, 0);
        server().command({"CONFIG", "SET", "maxmemory-policy", policy});
        server().command({"CONFIG", "SET", "maxmemory", std::to_string(used - dataset / 2)});
    }
    void unsqueeze() {
        // The squeeze did make the store drop keys, without an error reply.
        testsupport::ReplyPtr info = server().command({"INFO", "stats"});
        const std::string text = info && info->str != nullptr ? info->str : "";
        EXPECT_EQ(text.find("evicted_keys:0\r"), std::string::npos) << "nothing was evicted";
        server().command({"CONFIG", "SET", "maxmemory", "0"});
        server().command({"CONFIG", "SET", "maxmemory-policy", "noeviction"});
        seed(server());
    }

    // Another client deletes every second key the library wrote.
    void delete_published_keys() {
        std::vector<std::string> keys;
        for (const char *pattern :
             {"Redfish:Chassis:*", "Redfish:Systems:*", "Redfish:TelemetryService:*"}) {
            for (const std::string &key : server().keys(pattern)) keys.push_back(key);
        }
        std::sort(keys.begin(), keys.end());
        ASSERT_GT(keys.size(), 10u);
        for (std::size_t i = 0; i < keys.size(); i += 2) server().command({"DEL", keys[i]});
    }

    // Kills every client of the store but its own and the test's, again and
    // again, until stopped.
    void start_storm() {
        testsupport::ReplyPtr own = server().command({"CLIENT", "ID"});
        ASSERT_TRUE(own && own->type == REDIS_REPLY_INTEGER);
        const std::string test_client = std::to_string(own->integer);
        storm_on_ = true;
        storm_ = std::thread([this, test_client] {
            testsupport::Client killer = server().connect();
            const auto *id = static_cast<redisReply *>(redisCommand(killer.get(), "CLIENT ID"));
            const std::string self = id != nullptr ? std::to_string(id->integer) : "";
            if (id != nullptr) freeReplyObject(const_cast<redisReply *>(id));
            while (storm_on_) {
                testsupport::ReplyPtr list(static_cast<redisReply *>(
                    redisCommand(killer.get(), "CLIENT LIST TYPE normal")));
                const std::string text = list && list->str != nullptr ? list->str : "";
                for (std::size_t at = text.find("id="); at != std::string::npos;
                     at = text.find("\nid=", at + 1)) {
                    const std::size_t start = text.find("id=", at) + 3;
                    const std::string client = text.substr(start, text.find(' ', start) - start);
                    if (client == self || client == test_client) continue;
                    testsupport::ReplyPtr(static_cast<redisReply *>(
                        redisCommand(killer.get(), "CLIENT KILL ID %s", client.c_str())));
                }
                std::this_thread::sleep_for(std::chrono::microseconds(200));
            }
        });
    }
    void stop_storm() {
        storm_on_ = false;
        if (storm_.joinable()) storm_.join();
    }

    // The first pass the fault covers.
    int fault_pass() const { return window_pass(window_); }

    // The first pass after the fault is lifted.
    int first_clear_pass() const {
        const bool lasting = fault_ == Fault::kOutOfMemory || fault_ == Fault::kMisconf ||
                             fault_ == Fault::kRepliesLost || fault_ == Fault::kEvictionLru ||
                             fault_ == Fault::kEvictionRandom;
        // The audit sizes its slice from the pass before; the first pass has
        // none, so it notes one unit only and the full audit starts a pass later.
        const bool first_audit = fault_ == Fault::kOtherClientDeletes && fault_pass() == 1;
        return fault_pass() + (lasting || first_audit ? 2 : 1);
    }

    void refuse_writes(bool refuse) {
        server().refuse_writes(refuse);
        expect_writes_refused(refuse, "OOM");
    }

    // A background save that fails (the dump's place is taken by a
    // directory) while a save point is configured: the store refuses
    // writes with MISCONF until a save succeeds.
    void misconfigure(bool fail) {
        const std::string blocker = server().dir() + "/dump.rdb";
        if (fail) {
            mkdir(blocker.c_str(), 0755);
            std::ofstream(blocker + "/keep") << "taken\n";
            server().command({"CONFIG", "SET", "save", "3600 1"});
            server().command({"BGSAVE"});
            wait_for_save("err");
        } else {
            std::remove((blocker + "/keep").c_str());
            rmdir(blocker.c_str());
            server().command({"SAVE"});
            server().command({"CONFIG", "SET", "save", ""});
        }
        expect_writes_refused(fail, "MISCONF");
    }

    // Waits, bounded, until no background save runs and the last one ended
    // with `status`.
    void wait_for_save(const std::string &status) {
        for (int i = 0; i < 1000; ++i) {
            testsupport::ReplyPtr info = server().command({"INFO", "persistence"});
            const std::string text = info && info->str != nullptr ? info->str : "";
            if (text.find("rdb_bgsave_in_progress:0") != std::string::npos &&
                text.find("rdb_last_bgsave_status:" + status) != std::string::npos) {
                return;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        ADD_FAILURE() << "the background save did not end with " << status;
    }

    void expect_writes_refused(bool refused, const std::string &error) {
        testsupport::ReplyPtr reply = server().command({"SET", "probe", "1"});
        ASSERT_TRUE(reply);
        if (refused) {
            EXPECT_EQ(reply->type, REDIS_REPLY_ERROR);
            EXPECT_EQ(std::string(reply->str != nullptr ? reply->str : "").rfind(error, 0), 0u);
        } else {
            EXPECT_EQ(reply->type, REDIS_REPLY_STATUS);
            server().command({"DEL", "probe"});
        }
    }

    void restart(bool from_save) {
        testsupport::on_main_thread([&] {
            server().stop();
            if (!from_save) std::remove((server().dir() + "/dump.rdb").c_str());
            server().start();
        });
        seed(server());
    }

    FaultHooks hooks() {
        FaultHooks h;
        const int at = fault_pass();
        switch (fault_) {
            case Fault::kOutOfMemory:
                h.before_pass = [this, at](int pass) {
                    if (pass == at) refuse_writes(true);
                };
                h.after_pass = [this, at](int pass) {
                    if (pass == at + 1) refuse_writes(false);
                };
                break;
            case Fault::kMisconf:
                h.before_pass = [this, at](int pass) {
                    if (pass == at) misconfigure(true);
                };
                h.after_pass = [this, at](int pass) {
                    if (pass == at + 1) misconfigure(false);
                };
                break;
            case Fault::kRepliesLost:
                // From the first per-sensor call of the pass: the pass has read
                // its store identity and lists, the rest of it goes unanswered.
                h.on_call = [this, at](int pass, int call) {
                    if (pass == at && call == 1) relay_->drop_replies(true);
                };
                h.after_pass = [this, at](int pass) {
                    if (pass == at + 1) relay_->drop_replies(false);
                };
                break;
            case Fault::kConnectionClosed:
                h.on_call = [this, at](int pass, int call) {
                    if (pass == at && call == 3) relay_->cut();
                };
                break;
            case Fault::kFlushAll:
                h.after_pass = [this, at](int pass) {
                    if (pass != at) return;
                    server().flushall();
                    seed(server());
                };
                break;
            case Fault::kRestartEmpty:
                h.after_pass = [this, at](int pass) {
                    if (pass == at) restart(false);
                };
                break;
            case Fault::kRestartFromOlderSave:
                // The save holds the store as it was before the window's pass.
                h.before_pass = [this, at](int pass) {
                    if (pass == at) server().command({"SAVE"});
                };
                h.after_pass = [this, at](int pass) {
                    if (pass == at) restart(true);
                };
                break;
            case Fault::kEvictionLru:
            case Fault::kEvictionRandom:
                // From the first per-sensor call, after the name lists were
                // read, for two passes; over the power-off from the second,
                // once the clean-up saw the account it deletes (evicting the
                // account itself would take the clean-up's work away).
                h.on_call = [this, at](int pass, int call) {
                    const int from = window_ == Window::kPowerOff ? 2 : 1;
                    if (pass == at && call == from)
                        squeeze(fault_ == Fault::kEvictionLru ? "allkeys-lru" : "allkeys-random");
                };
                h.after_pass = [this, at](int pass) {
                    if (pass == at + 1) unsqueeze();
                };
                break;
            case Fault::kSwapDb:
                // The next pass writes into an empty database, the one after
                // finds the first one back, as it was.
                h.after_pass = [this, at](int pass) {
                    if (pass != at && pass != at + 1) return;
                    server().command({"SWAPDB", "0", "1"});
                    if (pass == at) seed(server());
                };
                break;
            case Fault::kReplicaOfOlderPrimary:
                h.before_pass = [this, at](int pass) {
                    if (pass == at) copy_store_to_primary();
                };
                h.after_pass = [this, at](int pass) {
                    if (pass == at) resync_from_primary();
                };
                break;
            case Fault::kReloadOlderSave:
                h.before_pass = [this, at](int pass) {
                    if (pass == at) server().command({"SAVE"});
                };
                h.after_pass = [this, at](int pass) {
                    if (pass == at) server().command({"DEBUG", "RELOAD", "NOSAVE"});
                };
                break;
            case Fault::kFlushAllBeforeFirstCall:
            case Fault::kFlushAllInsideAPass:
                // Between two commands of the pass: after its first round
                // trip, or after three of its per-sensor calls.
                h.on_call = [this, at](int pass, int call) {
                    const int when = fault_ == Fault::kFlushAllBeforeFirstCall ? 1 : 4;
                    if (pass != at || call != when) return;
                    server().flushall();
                    seed(server());
                };
                break;
            case Fault::kOtherClientDeletes:
                h.after_pass = [this, at](int pass) {
                    if (pass == at) delete_published_keys();
                };
                break;
            case Fault::kCutBeforeTransaction:
            case Fault::kCutBeforeTheFlag:
            case Fault::kCutBeforeExec:
                h.before_pass = [this, at](int pass) {
                    if (pass != at) return;
                    relay_->cut_before(fault_ == Fault::kCutBeforeTransaction ? "\r\nMULTI\r\n"
                                       : fault_ == Fault::kCutBeforeTheFlag
                                           ? "Redfish:DeleteHIAccountsCache"
                                           : "\r\nEXEC\r\n");
                };
                break;
            case Fault::kClientKillStorm:
                h.before_pass = [this, at](int pass) {
                    if (pass == at) start_storm();
                };
                h.after_pass = [this, at](int pass) {
                    if (pass == at) stop_storm();
                };
                break;
        }
        return h;
    }

    Fault fault_{};
    Window window_{};
    std::vector<StoreContents> clean_;
    std::unique_ptr<TestRoot> root_;
    std::unique_ptr<RedisServer> server_;
    std::unique_ptr<testsupport::StoreRelay> relay_;
    std::unique_ptr<RedisServer> primary_;
    int primary_port_ = 0;
    std::atomic<bool> storm_on_{false};
    std::thread storm_;
};

TEST_P(StoreFaultOverWindow, StoreEqualsACleanRunFromThePassAfterTheFault) {
    const std::vector<StoreContents> faulty = run_script(server(), window_, hooks());
    const int passes = last_pass(window_);
    ASSERT_EQ(clean_.size(), static_cast<std::size_t>(passes));
    ASSERT_EQ(faulty.size(), static_cast<std::size_t>(passes));
    for (int pass = first_clear_pass(); pass <= passes; ++pass) {
        SCOPED_TRACE("after pass " + std::to_string(pass));
        const StoreContents &expected = clean_[static_cast<std::size_t>(pass - 1)];
        EXPECT_EQ(testsupport::differences(expected, faulty[static_cast<std::size_t>(pass - 1)]),
                  "");
    }
}

#define EVERY_STORE_FAULT                                                                          \
    Fault::kOutOfMemory, Fault::kMisconf, Fault::kRepliesLost, Fault::kConnectionClosed,           \
        Fault::kFlushAll, Fault::kRestartEmpty, Fault::kRestartFromOlderSave, Fault::kEvictionLru, \
        Fault::kEvictionRandom, Fault::kSwapDb, Fault::kReplicaOfOlderPrimary,                     \
        Fault::kReloadOlderSave, Fault::kFlushAllBeforeFirstCall, Fault::kFlushAllInsideAPass,     \
        Fault::kOtherClientDeletes

INSTANTIATE_TEST_SUITE_P(
    Rows, StoreFaultOverWindow,
    ::testing::Combine(::testing::Values(EVERY_STORE_FAULT),
                       ::testing::Values(Window::kFirstPublication, Window::kReadingChange,
                                         Window::kSeverityChange, Window::kAbsence, Window::kReturn,
                                         Window::kPowerChange, Window::kIdentifyChange),
                       ::testing::Bool()),
    row_name);

// The account clean-up over a power-off that lasts. A flush before the
// power-off's first call is left out: it takes the account away before the
// clean-up could see it, so there is nothing for it to delete or flag.
INSTANTIATE_TEST_SUITE_P(
    AccountRows, StoreFaultOverWindow,
    ::testing::Combine(::testing::Values(Fault::kOutOfMemory, Fault::kMisconf, Fault::kRepliesLost,
                                         Fault::kConnectionClosed, Fault::kFlushAll,
                                         Fault::kRestartEmpty, Fault::kRestartFromOlderSave,
                                         Fault::kEvictionLru, Fault::kEvictionRandom,
                                         Fault::kSwapDb, Fault::kReplicaOfOlderPrimary,
                                         Fault::kReloadOlderSave, Fault::kFlushAllInsideAPass,
                                         Fault::kOtherClientDeletes, Fault::kCutBeforeTransaction,
                                         Fault::kCutBeforeTheFlag, Fault::kCutBeforeExec,
                                         Fault::kClientKillStorm),
                       ::testing::Values(Window::kPowerOff), ::testing::Bool()),
    row_name);
