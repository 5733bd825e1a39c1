// SPDX-License-Identifier: Apache-2.0
// Test support: private redis-server, test root and MONITOR capture.
#include "redis_server.h"

#include <ftw.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <stdexcept>

namespace testsupport {

namespace {

// Runs a private redis-server for a test and records what it is asked to do. The temporary root
// comes first, since the server's socket and data directory lie below it; start() then forks the
// server and polls until it answers PING. Convenience reads and writes all pass through command()
// on one lazily opened connection, which stop() drops. A Monitor reads the MONITOR stream on a
// thread of its own, and its stop() sends a unique marker that tells this thread where to end.
void make_dirs(const std::string &path) {
    std::string partial;
    for (std::size_t i = 0; i < path.size(); ++i) {
        partial += path[i];
        // For "/a/b" this makes "/a/" and the call after the loop makes "/a/b". Results are
        // ignored because a directory that already exists is fine.
        if (path[i] == '/' && i > 0) mkdir(partial.c_str(), 0755);
    }
    mkdir(path.c_str(), 0755);
}

// Returning 0 keeps nftw walking; any other value would end the walk and leave the rest of the
// tree.
int remove_entry(const char *path, const struct stat *, int, struct FTW *) {
    ::remove(path);
    return 0;
}

// Numbers the monitors of this process, so that one monitor's end marker cannot end another that
// is listening at the same time.
std::atomic<int> g_marker_counter{0};

}  // namespace

TestRoot::TestRoot() {
    const char *base = std::getenv("TMPDIR");
    std::string pattern =
        std::string(base != nullptr && base[0] != '\0' ? base : "/tmp") + "/ipmi_redis_test.XXXXXX";
    // mkdtemp replaces the X's in place, so it needs a writable, null-terminated copy of the
    // pattern.
    std::vector<char> buffer(pattern.begin(), pattern.end());
    buffer.push_back('\0');
    if (mkdtemp(buffer.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
    path_ = buffer.data();
    for (const char *dir : {"/run/redis", "/tmp", "/conf", "/var", "/var/lib/redis"}) {
        make_dirs(path_ + dir);
    }
    setenv("IPMI_REDIS_ROOT", path_.c_str(), 1);
}

TestRoot::~TestRoot() {
    if (std::getenv("IPMI_REDIS_KEEP_TEST_ROOT") == nullptr) {
        // FTW_DEPTH visits the contents before their directory, which could not be removed while
        // full. FTW_PHYS does not follow symbolic links, so a link is removed and its target
        // stays.
        nftw(path_.c_str(), remove_entry, 16, FTW_DEPTH | FTW_PHYS);
    }
    unsetenv("IPMI_REDIS_ROOT");
}

RedisServer::RedisServer(const TestRoot &root, std::vector<std::string> extra_args,
                         std::string socket, bool loading)
    : socket_(socket.empty() ? root.socket() : std::move(socket)),
      dir_(root.file("/var/lib/redis")),
      extra_args_(std::move(extra_args)) {
    if (loading) {
        start_loading();
    } else {
        start();
    }
}

RedisServer::~RedisServer() {
    client_.reset();
    stop();
}

// The flag is up only while start() waits, so a later plain start() again holds out for a fully
// loaded server.
void RedisServer::start_loading() {
    accept_loading_ = true;
    start();
    accept_loading_ = false;
}

void RedisServer::start() {
    // A second start is a no-op while a child is recorded; otherwise its pid would be overwritten
    // and the first server never reaped.
    if (pid_ > 0) return;
    ::unlink(socket_.c_str());
    // Port 0 turns TCP off, so parallel tests cannot collide on a port. Without daemonizing, the
    // server stays the direct child that pid_ names and waitpid can reap.
    std::vector<std::string> args = {"redis-server",
                                     "--port",
                                     "0",
                                     "--unixsocket",
                                     socket_,
                                     "--unixsocketperm",
                                     "700",
                                     "--dir",
                                     dir_,
                                     "--save",
                                     "",
                                     "--appendonly",
                                     "no",
                                     "--daemonize",
                                     "no",
                                     "--loglevel",
                                     "warning",
                                     "--logfile",
                                     dir_ + "/redis.log"};
    args.insert(args.end(), extra_args_.begin(), extra_args_.end());
    // Taken before the fork, so the child has something to compare its parent with.
    const pid_t parent = getpid();
    pid_ = fork();
    if (pid_ < 0) throw std::runtime_error("fork failed");
    if (pid_ == 0) {
        // The server must not outlive a crashed test.
        prctl(PR_SET_PDEATHSIG, SIGKILL);
        // If the parent died before prctl took effect, no death signal will come. The child then
        // has a different parent and must leave by itself.
        if (getppid() != parent) _exit(1);
        std::vector<char *> argv;
        // The pointers refer to the child's own copy of args, which lives until execvp replaces
        // the process.
        for (std::string &arg : args) argv.push_back(arg.data());
        argv.push_back(nullptr);
        execvp("redis-server", argv.data());
        // Reached only when execvp fails. _exit skips the exit handlers and buffered output
        // inherited from the test; the parent notices the exit in its polling loop.
        _exit(127);
    }
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (std::chrono::steady_clock::now() < deadline) {
        // Each round needs a new context, as one whose connect failed stays in error. Failures are
        // expected until the server has created its socket.
        redisContext *probe = redisConnectUnix(socket_.c_str());
        if (probe != nullptr && probe->err == 0) {
            auto *reply = static_cast<redisReply *>(redisCommand(probe, "PING"));
            // While it loads its dump the server answers PING with an error that begins with
            // LOADING. That counts as up only for start_loading().
            const bool loading = reply != nullptr && reply->type == REDIS_REPLY_ERROR &&
                                 std::strncmp(reply->str, "LOADING", 7) == 0;
            const bool ok = reply != nullptr &&
                            (reply->type == REDIS_REPLY_STATUS || (accept_loading_ && loading));
            if (reply != nullptr) freeReplyObject(reply);
            redisFree(probe);
            if (ok) return;
        } else if (probe != nullptr) {
            redisFree(probe);
        }
        int status = 0;
        // WNOHANG returns 0 while the child runs, so this only catches an early exit. The child is
        // then reaped, and pid_ is cleared so that stop() cannot signal a reused pid.
        if (waitpid(pid_, &status, WNOHANG) == pid_) {
            pid_ = -1;
            throw std::runtime_error("redis-server exited at start (is it installed?)");
        }
        usleep(10000);
    }
    throw std::runtime_error("redis-server did not come up on " + socket_);
}

// SIGKILL also ends a server that freeze() has stopped. The blocking waitpid makes sure the
// process is gone before the socket file is unlinked, so start() may follow directly.
void RedisServer::stop() {
    client_.reset();
    if (pid_ <= 0) return;
    kill(pid_, SIGKILL);
    int status = 0;
    waitpid(pid_, &status, 0);
    pid_ = -1;
    ::unlink(socket_.c_str());
}

void RedisServer::freeze(bool frozen) {
    if (pid_ > 0) kill(pid_, frozen ? SIGSTOP : SIGCONT);
}

Client RedisServer::connect() const {
    // The smart pointer owns the context before the check, so the throw frees a failed one too.
    Client c(redisConnectUnix(socket_.c_str()));
    if (!c || c->err != 0) throw std::runtime_error("test client cannot connect to " + socket_);
    return c;
}

Client &RedisServer::client() {
    // hiredis keeps err set once a connection has failed, so a broken one is replaced here and
    // commands work again after a restart.
    if (!client_ || client_->err != 0) client_ = connect();
    return client_;
}

// Passing lengths keeps blanks, percent signs and zero bytes in an argument intact. The result is
// null when the connection fails; the typed readers below turn that into an empty or false result.
ReplyPtr RedisServer::command(const std::vector<std::string> &argv) {
    std::vector<const char *> args;
    std::vector<size_t> lengths;
    for (const std::string &arg : argv) {
        args.push_back(arg.data());
        lengths.push_back(arg.size());
    }
    return ReplyPtr(static_cast<redisReply *>(redisCommandArgv(
        client().get(), static_cast<int>(args.size()), args.data(), lengths.data())));
}

void RedisServer::set(const std::string &key, const std::string &value) {
    command({"SET", key, value});
}

// A missing key, a key with an empty value and a failed command all give ""; use exists() to tell
// the first two apart.
std::string RedisServer::get(const std::string &key) {
    ReplyPtr r = command({"GET", key});
    return r && r->type == REDIS_REPLY_STRING ? std::string(r->str, r->len) : std::string();
}

bool RedisServer::exists(const std::string &key) {
    ReplyPtr r = command({"EXISTS", key});
    return r && r->type == REDIS_REPLY_INTEGER && r->integer == 1;
}

std::string RedisServer::hget(const std::string &key, const std::string &field) {
    ReplyPtr r = command({"HGET", key, field});
    return r && r->type == REDIS_REPLY_STRING ? std::string(r->str, r->len) : std::string();
}

std::map<std::string, std::string> RedisServer::hgetall(const std::string &key) {
    std::map<std::string, std::string> out;
    ReplyPtr r = command({"HGETALL", key});
    if (!r || r->type != REDIS_REPLY_ARRAY) return out;
    // The reply is flat: field, value, field, value. Four elements make two entries, and the bound
    // i + 1 leaves out a field without a value.
    for (size_t i = 0; i + 1 < r->elements; i += 2) {
        out[std::string(r->element[i]->str, r->element[i]->len)] =
            std::string(r->element[i + 1]->str, r->element[i + 1]->len);
    }
    return out;
}

static std::vector<std::string> strings_of(const ReplyPtr &r) {
    std::vector<std::string> out;
    if (!r || r->type != REDIS_REPLY_ARRAY) return out;
    for (size_t i = 0; i < r->elements; ++i)
        out.emplace_back(r->element[i]->str, r->element[i]->len);
    return out;
}

std::vector<std::string> RedisServer::smembers(const std::string &key) {
    return strings_of(command({"SMEMBERS", key}));
}

std::vector<std::string> RedisServer::keys(const std::string &pattern) {
    return strings_of(command({"KEYS", pattern}));
}

void RedisServer::sadd(const std::string &key, const std::string &member) {
    command({"SADD", key, member});
}

void RedisServer::flushall() {
    command({"FLUSHALL"});
}

void RedisServer::refuse_writes(bool refuse) {
    // With noeviction the server refuses writes over the limit instead of dropping keys. One byte
    // is always exceeded and 0 means no limit; CONFIG itself is not refused, so the limit can be
    // lifted again.
    command({"CONFIG", "SET", "maxmemory-policy", "noeviction"});
    command({"CONFIG", "SET", "maxmemory", refuse ? "1" : "0"});
}

// ---- MONITOR -----------------------------------------------------------------

std::string SeenCommand::joined() const {
    // Arguments are not quoted, so {"a b", "c"} and {"a", "b c"} both give "a b c". Compare argv
    // where that matters.
    std::string out;
    for (const std::string &arg : argv) {
        if (!out.empty()) out += ' ';
        out += arg;
    }
    return out;
}

// For example, 1.5 [0 unix:/s] "SET" "k" "v" gives the client unix:/s and the words SET, k and v.
// A line without brackets or without a quoted word gives false.
bool parse_monitor_line(const std::string &line, SeenCommand &out) {
    // <time> [<db> <client>] "ARG" "ARG" ...
    const std::size_t open = line.find('[');
    const std::size_t close = line.find(']', open == std::string::npos ? 0 : open);
    if (open == std::string::npos || close == std::string::npos) return false;
    const std::string inside = line.substr(open + 1, close - open - 1);
    const std::size_t blank = inside.find(' ');
    out.client = blank == std::string::npos ? inside : inside.substr(blank + 1);
    out.argv.clear();
    std::size_t i = close + 1;
    while (i < line.size()) {
        while (i < line.size() && line[i] == ' ') ++i;
        if (i >= line.size() || line[i] != '"') break;
        ++i;
        std::string arg;
        while (i < line.size() && line[i] != '"') {
            char ch = line[i++];
            // The server escapes quotes and unprintable bytes. Undoing that here, before the loop
            // looks for the closing quote, keeps an escaped quote inside its argument.
            if (ch == '\\' && i < line.size()) {
                const char esc = line[i++];
                switch (esc) {
                    case 'n':
                        ch = '\n';
                        break;
                    case 'r':
                        ch = '\r';
                        break;
                    case 't':
                        ch = '\t';
                        break;
                    case 'a':
                        ch = '\a';
                        break;
                    case 'b':
                        ch = '\b';
                        break;
                    case 'x':
                        if (i + 1 < line.size()) {
                            // Two hex digits make one byte: \x41 becomes A.
                            ch = static_cast<char>(std::stoi(line.substr(i, 2), nullptr, 16));
                            i += 2;
                        }
                        break;
                    default:
                        // Covers the escaped quote and backslash, which stand for themselves.
                        ch = esc;
                        break;
                }
            }
            arg += ch;
        }
        ++i;  // closing quote
        out.argv.push_back(arg);
    }
    return !out.argv.empty();
}

std::vector<std::string> joined_commands(const std::vector<SeenCommand> &seen) {
    std::vector<std::string> out;
    for (const SeenCommand &command : seen) out.push_back(command.joined());
    return out;
}

Monitor::Monitor(const RedisServer &server) : server_(server), monitor_(server.connect()) {
    marker_ = "ipmi-redis-test-monitor-end-" + std::to_string(getpid()) + "-" +
              std::to_string(g_marker_counter++);
    // Waiting for the reply before returning means that commands sent after construction are in
    // the stream.
    auto *reply = static_cast<redisReply *>(redisCommand(monitor_.get(), "MONITOR"));
    if (reply == nullptr) throw std::runtime_error("MONITOR failed");
    freeReplyObject(reply);
    // Started last, because run() uses the marker and the connection set up above.
    reader_ = std::thread([this] { run(); });
}

Monitor::~Monitor() {
    // Destroying a thread that is still joinable would terminate the program.
    if (!stopped_) stop();
}

void Monitor::run() {
    for (;;) {
        void *raw = nullptr;
        if (redisGetReply(monitor_.get(), &raw) != REDIS_OK || raw == nullptr) return;
        ReplyPtr reply(static_cast<redisReply *>(raw));
        if (reply->type != REDIS_REPLY_STATUS || reply->str == nullptr) continue;
        SeenCommand command;
        if (!parse_monitor_line(std::string(reply->str, reply->len), command)) continue;
        // The marker arrives as ECHO plus one argument. It ends the reader without being recorded.
        if (command.argv.size() == 2 && command.argv[1] == marker_) return;
        seen_.push_back(std::move(command));
    }
}

std::vector<SeenCommand> Monitor::stop() {
    // The reader is already joined, so a repeated call just returns the same commands.
    if (stopped_) return seen_;
    stopped_ = true;
    if (server_.running()) {
        try {
            // Needs a connection of its own, since the reader is blocked on monitor_. The server
            // runs commands one after another, so whatever it ran before the ECHO comes earlier in
            // the stream.
            Client marker = server_.connect();
            auto *reply =
                static_cast<redisReply *>(redisCommand(marker.get(), "ECHO %s", marker_.c_str()));
            if (reply != nullptr) freeReplyObject(reply);
        } catch (const std::exception &) {
        }
    }
    // The reader still uses the context, so the socket is only shut down, which wakes its blocked
    // read; freeing must wait until after the join.
    if (!server_.running()) {
        // No marker can arrive; the reader ends when the socket closes.
        shutdown(monitor_->fd, SHUT_RDWR);
    }
    // Only the reader writes seen_ and it takes no lock; the join is what makes reading it here
    // correct.
    reader_.join();
    return seen_;
}

}  // namespace testsupport
