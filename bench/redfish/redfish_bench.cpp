// SPDX-License-Identifier: Apache-2.0
// What the tool's Redfish service costs: requests per second and the store
// commands, round trips and store CPU of one request, for the service root,
// one sensor, the sensor collection with its members expanded and the
// Power resource (the power metrics and every supply), over a
// store the publisher task filled from a fleet of N sensors (default 512).
// The service runs as the tool runs it, a process of its own; requests come
// one at a time over one kept-alive connection, as a client polls.
//
//   ipmi_redis_redfish_bench TOOL [SENSORS] [REQUESTS]
#include <httplib.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <regex>
#include <string>

#include "population.h"
#include "redis_server.h"
#include "store_stats.h"
#include "task_runner.h"

namespace {

// The service as a child process, on a free loopback port.
struct ServiceProcess {
    pid_t pid = -1;
    int port = 0;
    ServiceProcess(const std::string &tool, const std::string &root) {
        int out[2];
        if (pipe(out) != 0) throw std::runtime_error("pipe");
        pid = fork();
        if (pid == 0) {
            dup2(out[1], STDOUT_FILENO);
            execl(tool.c_str(), tool.c_str(), "redfish", "--root", root.c_str(), "--listen",
                  "127.0.0.1:0", static_cast<char *>(nullptr));
            _exit(127);
        }
        close(out[1]);
        std::string text;
        char buffer[256];
        std::smatch m;
        while (!std::regex_search(text, m, std::regex("127\\.0\\.0\\.1:([0-9]+)/"))) {
            const ssize_t n = read(out[0], buffer, sizeof buffer);
            if (n <= 0) throw std::runtime_error("the service did not start");
            text.append(buffer, static_cast<std::size_t>(n));
        }
        port = std::stoi(m[1].str());
        close(out[0]);
    }
    ~ServiceProcess() {
        if (pid > 0) {
            kill(pid, SIGTERM);
            waitpid(pid, nullptr, 0);
        }
    }
};

void measure(httplib::Client &client, redisContext *control, const char *what,
             const std::string &path, int requests) {
    for (int i = 0; i < 2; ++i) client.Get(path.c_str());  // warm
    const bench::StoreStats before = bench::snapshot(control);
    const auto start = std::chrono::steady_clock::now();
    std::size_t bytes = 0;
    for (int i = 0; i < requests; ++i) {
        const auto res = client.Get(path.c_str());
        if (!res || res->status != 200) throw std::runtime_error(std::string("GET ") + path);
        bytes += res->body.size();
    }
    const double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    const bench::StoreStats cost = bench::difference(before, bench::snapshot(control));
    std::printf("| %s | %.1f | %.2f | %.0f | %.0f | %.0f | %zu |\n", what, requests / seconds,
                1000.0 * seconds / requests, cost.commands / requests, cost.reads / requests,
                1e6 * cost.cpu_seconds / requests, bytes / static_cast<std::size_t>(requests));
}

}  // namespace

int main(int argc, char **argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: %s TOOL [SENSORS] [REQUESTS]\n", argv[0]);
        return 2;
    }
    const int sensors = argc > 2 ? std::atoi(argv[2]) : 512;
    const int requests = argc > 3 ? std::atoi(argv[3]) : 20;
    testsupport::TestRoot root;
    testsupport::RedisServer server(root);
    sim::Population fleet(sensors);
    std::ofstream(root.file("/tmp/rc-init-complete")) << "done\n";
    server.set("Redfish:SensorPollingInterval", "10");
    testsupport::run_task(4, {}, sim::Population::kInstance);

    ServiceProcess service(argv[1], root.path());
    httplib::Client client("127.0.0.1", service.port);
    client.set_keep_alive(true);
    client.set_tcp_nodelay(true);
    client.set_read_timeout(60, 0);
    testsupport::Client control = server.connect();
    std::printf("fleet of %d sensors, %zu sensor resources\n\n", sensors,
                server.keys("Redfish:Chassis:Self:Sensors:*:Key").size());
    std::printf(
        "| request | requests/s | ms/request | store commands/request | round "
        "trips/request | store CPU us/request | bytes/response |\n");
    std::printf("|---|---:|---:|---:|---:|---:|---:|\n");
    measure(client, control.get(), "service root", "/redfish/v1/", requests * 10);
    measure(client, control.get(), "one sensor", "/redfish/v1/Chassis/Self/Sensors/1", requests);
    measure(client, control.get(), "sensors, members expanded",
            "/redfish/v1/Chassis/Self/Sensors?$expand=.", requests);
    measure(client, control.get(), "power, every supply", "/redfish/v1/Chassis/Self/Power",
            requests);
    return 0;
}
