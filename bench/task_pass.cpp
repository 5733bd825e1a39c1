// SPDX-License-Identifier: Apache-2.0
// Passes of the publisher task, with the waits and connections they made
// (see task_pass.h). The socket calls of the library and of the client
// library are counted by wrapping read, recv, write, send and connect in
// this program: the dynamic linker binds their calls to the program's own
// definitions first.
#include "task_pass.h"

#include <dlfcn.h>
#include <pthread.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <sys/un.h>
#include <time.h>
#include <valgrind/callgrind.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <stdexcept>
#include <string_view>

#include "host/paths.h"
#include "ipmi_redis.h"
#include "sim_host.h"
#include "store_stats.h"

namespace {

// Gate for the wrappers below, which the whole program goes through, the benchmark's control
// connection included. The sleep handler in run_task_passes() opens it after the first snapshot
// and closes it before the second, so neither snapshot's own traffic is counted.
std::atomic<bool> g_counting{false};
// Set by a socket write, cleared by the next socket read: a write followed by three reads is one
// wait, and so are two writes followed by one read.
std::atomic<bool> g_wrote{false};
std::atomic<long> g_waits{0};
std::atomic<long> g_connections{0};
// The task's store connection while counting, and what it wrote there.
// Captured only in runs whose passes are not collected: the capture's own
// work would count as the library's.
std::atomic<bool> g_capturing{false};
// -1 matches no descriptor, so nothing is captured until connect() sees the store's address.
std::atomic<int> g_store_fd{-1};
bench::WireCapture g_capture;

bool is_socket(int fd) {
    struct stat info;
    return fstat(fd, &info) == 0 && S_ISSOCK(info.st_mode);
}

template <typename F>
F real(const char *name) {
    // RTLD_NEXT searches the objects after this program; a default lookup would find the wrapper
    // itself and recurse without end.
    return reinterpret_cast<F>(dlsym(RTLD_NEXT, name));
}

// Runs before the real read, so the wait is marked after the bytes already fed and before the
// reply arrives.
void waiting(int fd) {
    if (!g_counting.load(std::memory_order_relaxed) || !is_socket(fd)) return;
    if (g_wrote.exchange(false)) {
        ++g_waits;
        if (g_capturing && fd == g_store_fd) g_capture.wait();
    }
}

void writing(int fd, const void *buf, ssize_t written) {
    if (!g_counting.load(std::memory_order_relaxed) || !is_socket(fd)) return;
    g_wrote = true;
    // Runs after the real call because only the bytes it accepted belong in the stream: a short
    // write feeds just that part, an error nothing.
    if (g_capturing && fd == g_store_fd && written > 0) {
        g_capture.feed(static_cast<const char *>(buf), static_cast<std::size_t>(written));
    }
}

bool is_store_socket(const struct sockaddr *address) {
    if (address == nullptr || address->sa_family != AF_UNIX) return false;
    const char *path = reinterpret_cast<const sockaddr_un *>(address)->sun_path;
    // sun_path need not be NUL-terminated when the path fills it, hence the bounded length.
    const std::string_view name(path, strnlen(path, sizeof(sockaddr_un{}.sun_path)));
    // The library's socket, below the test root.
    constexpr std::string_view kEnd = ipmi_redis::paths::kStoreSocket;
    // The size test comes first: with a shorter name the subtraction would wrap and substr would
    // throw.
    return name.size() >= kEnd.size() && name.substr(name.size() - kEnd.size()) == kEnd;
}

}  // namespace

extern "C" ssize_t read(int fd, void *buf, size_t count) {
    static const auto next = real<ssize_t (*)(int, void *, size_t)>("read");
    waiting(fd);
    return next(fd, buf, count);
}

extern "C" ssize_t write(int fd, const void *buf, size_t count) {
    static const auto next = real<ssize_t (*)(int, const void *, size_t)>("write");
    const ssize_t written = next(fd, buf, count);
    writing(fd, buf, written);
    return written;
}

extern "C" ssize_t recv(int fd, void *buf, size_t count, int flags) {
    static const auto next = real<ssize_t (*)(int, void *, size_t, int)>("recv");
    waiting(fd);
    return next(fd, buf, count, flags);
}

extern "C" ssize_t send(int fd, const void *buf, size_t count, int flags) {
    static const auto next = real<ssize_t (*)(int, const void *, size_t, int)>("send");
    const ssize_t written = next(fd, buf, count, flags);
    writing(fd, buf, written);
    return written;
}

extern "C" int connect(int fd, const struct sockaddr *address, socklen_t length) {
    static const auto next = real<int (*)(int, const struct sockaddr *, socklen_t)>("connect");
    if (g_counting.load(std::memory_order_relaxed)) {
        ++g_connections;
        if (is_store_socket(address)) g_store_fd = fd;
    }
    return next(fd, address, length);
}

namespace bench {

// The handler runs on the task's thread and drives everything, while this thread only waits. With
// warm 2 and passes 3, sleeps 0 and 1 prepare warm passes, sleep 2 takes the first snapshot and
// opens the counting, sleeps 3 to 5 each record the pass just ended, and sleep 5 also ends the
// thread.
TaskPassCounts run_task_passes(testsupport::RedisServer &server, sim::Population &fleet, int warm,
                               int passes, bool changed, bool collect) {
    server.set("Redfish:SensorPollingInterval", "10");
    testsupport::Client control = server.connect();
    StoreStats before;
    StoreStats after;
    std::mutex mutex;
    std::condition_variable ended;
    bool done = false;
    const int total = warm + passes;
    int sleeps = 0;
    bool collecting = false;  // callgrind runs with --collect-atstart=no
    std::vector<double> walls;
    std::vector<PassStream> streams;
    timespec started{};
    // Sleep k comes after pass k (sleep 0 before the first pass).
    sim::set_sleep_handler([&](long, long) {
        // The macro flips the state rather than setting it, so `collecting` remembers which way it
        // stands. Flipping first keeps the handler's own work out of the profile.
        if (collecting) CALLGRIND_TOGGLE_COLLECT;
        collecting = false;
        const int index = sleeps++;
        if (index > warm) {
            timespec now{};
            clock_gettime(CLOCK_MONOTONIC, &now);
            // The nanosecond part may be negative: from 2.9 s to 3.1 s gives 1000000 - 800000 =
            // 200000 us.
            walls.push_back(static_cast<double>(now.tv_sec - started.tv_sec) * 1e6 +
                            static_cast<double>(now.tv_nsec - started.tv_nsec) * 1e-3);
            if (!collect) streams.push_back(g_capture.take());
        }
        if (index == warm) {
            before = snapshot(control.get());
            g_waits = 0;
            g_connections = 0;
            g_wrote = false;
            g_store_fd = -1;
            // Drops whatever an earlier run left in the capture.
            g_capture.take();
            g_capturing = !collect;
            g_counting = true;
        }
        if (index == total) {
            g_counting = false;
            g_capturing = false;
            after = snapshot(control.get());
            {
                std::lock_guard<std::mutex> lock(mutex);
                done = true;
            }
            ended.notify_all();
            // The task never returns from this sleep, so `done` has to be set beforehand.
            pthread_exit(nullptr);
        }
        if (index < warm || changed) fleet.change_all();
        if (index >= warm) {
            // Started after change_all(), so changing the readings is not timed.
            clock_gettime(CLOCK_MONOTONIC, &started);
            if (collect) CALLGRIND_TOGGLE_COLLECT;
            collecting = collect;
        }
    });
    int32_t instance = sim::Population::kInstance;
    pthread_t thread;
    if (pthread_create(&thread, nullptr, &RedisDBTask, &instance) != 0) {
        throw std::runtime_error("cannot start the task thread");
    }
    {
        std::unique_lock<std::mutex> lock(mutex);
        ended.wait(lock, [&] { return done; });
    }
    // After the join the handler can no longer run, so the locals it refers to can be read without
    // the mutex.
    pthread_join(thread, nullptr);
    sim::set_sleep_handler(nullptr);
    const StoreStats store = difference(before, after);
    TaskPassCounts counts;
    counts.waits = static_cast<double>(g_waits) / passes;
    counts.connections = static_cast<double>(g_connections) / passes;
    counts.commands = store.commands / passes;
    std::sort(walls.begin(), walls.end());
    // For an even number of passes this is the upper middle: of 4 values, the third smallest.
    counts.wall_us = walls.empty() ? 0 : walls[walls.size() / 2];
    counts.streams = std::move(streams);
    return counts;
}

}  // namespace bench
