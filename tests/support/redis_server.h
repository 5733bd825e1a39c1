// SPDX-License-Identifier: Apache-2.0
// Test support: a real redis-server on a private Unix socket.
//
// TestRoot makes a temporary directory with the system's directory layout
// below it (run/redis, tmp, conf, var) and points IPMI_REDIS_ROOT at it, so
// the library's socket and files resolve there. RedisServer runs
// redis-server on <root>/run/redis/redis.sock; it dies with the test
// process. Monitor captures the command stream the server sees.
#pragma once

#include <hiredis/hiredis.h>
#include <sys/types.h>

#include <map>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace testsupport {

class TestRoot {
  public:
    TestRoot();
    ~TestRoot();
    TestRoot(const TestRoot &) = delete;
    TestRoot &operator=(const TestRoot &) = delete;

    const std::string &path() const { return path_; }
    // A system path below the root, e.g. file("/tmp/rc-init-complete").
    std::string file(const std::string &system_path) const { return path_ + system_path; }
    std::string socket() const { return file("/run/redis/redis.sock"); }

  private:
    std::string path_;
};

struct ContextFree {
    void operator()(redisContext *c) const { redisFree(c); }
};
using Client = std::unique_ptr<redisContext, ContextFree>;

struct ReplyFree {
    void operator()(redisReply *r) const { freeReplyObject(r); }
};
using ReplyPtr = std::unique_ptr<redisReply, ReplyFree>;

class RedisServer {
  public:
    // Starts the server at once; extra_args are appended to its command line.
    // It listens on the root's store socket, or on `socket` when given (so
    // that something else can stand on the store socket in front of it).
    // With `loading`, the start returns as soon as the server answers, also
    // while it still loads its dump (see start_loading).
    explicit RedisServer(const TestRoot &root, std::vector<std::string> extra_args = {},
                         std::string socket = {}, bool loading = false);
    ~RedisServer();
    RedisServer(const RedisServer &) = delete;
    RedisServer &operator=(const RedisServer &) = delete;

    void start();
    // Starts it and returns as soon as it answers, also while it is still
    // loading its dump ("-LOADING"), as a store does at boot.
    void start_loading();
    void stop();  // SIGKILL, so nothing is saved on the way down
    // SIGSTOP or SIGCONT: a frozen server takes connections (the kernel
    // queues them) and answers nothing, as a hung store does. Nothing that
    // waits for a reply may be sent to it from the test until it is thawed.
    void freeze(bool frozen);
    bool running() const { return pid_ > 0; }
    const std::string &socket() const { return socket_; }
    const std::string &dir() const { return dir_; }

    // A fresh connection of the test's own.
    Client connect() const;

    // Convenience reads and writes on the test's own connection.
    ReplyPtr command(const std::vector<std::string> &argv);
    void set(const std::string &key, const std::string &value);
    std::string get(const std::string &key);  // "" when missing
    bool exists(const std::string &key);
    std::string hget(const std::string &key, const std::string &field);
    std::map<std::string, std::string> hgetall(const std::string &key);
    std::vector<std::string> smembers(const std::string &key);
    std::vector<std::string> keys(const std::string &pattern);
    void sadd(const std::string &key, const std::string &member);
    void flushall();
    // Makes every write fail with an out-of-memory error, or lifts that again.
    void refuse_writes(bool refuse);

  private:
    Client &client();

    std::string socket_;
    std::string dir_;
    std::vector<std::string> extra_args_;
    pid_t pid_ = -1;
    bool accept_loading_ = false;
    Client client_;
};

// One command as the server saw it.
struct SeenCommand {
    std::string client;  // address shown by MONITOR, e.g. "unix:/.../redis.sock"
    std::vector<std::string> argv;
    std::string joined() const;  // argv joined with single blanks
};

class Monitor {
  public:
    explicit Monitor(const RedisServer &server);
    ~Monitor();
    // Waits until every command sent before the call has been seen, then
    // stops and returns the commands (the test's own sync marker excluded).
    std::vector<SeenCommand> stop();

  private:
    void run();

    const RedisServer &server_;
    Client monitor_;
    std::thread reader_;
    std::vector<SeenCommand> seen_;
    std::string marker_;
    bool stopped_ = false;
};

// Parses one MONITOR line; false when it is not a command line.
bool parse_monitor_line(const std::string &line, SeenCommand &out);

// Only the commands whose first word (case-insensitive) is one of names.
std::vector<std::string> joined_commands(const std::vector<SeenCommand> &seen);

}  // namespace testsupport
