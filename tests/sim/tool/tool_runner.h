// SPDX-License-Identifier: Apache-2.0
// Test support: runs the ipmi-redis-sim program and collects what it wrote.
#pragma once

#include <dlfcn.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <sstream>
#include <string>
#include <vector>

namespace tooltest {

struct Result {
    int exit_code = -1;  // -1: killed or timed out
    std::string out, err;
};

// The program, started with args; its output is read as it comes.
class Tool {
  public:
    explicit Tool(const std::vector<std::string> &args) : Tool(IPMI_REDIS_SIM_TOOL, args) {}
    // Another program (a script of the project).
    Tool(const std::string &program, const std::vector<std::string> &args) {
        int out[2], err[2];
        if (pipe2(out, O_CLOEXEC) != 0 || pipe2(err, O_CLOEXEC) != 0) return;
        pid_ = fork();
        if (pid_ == 0) {
            dup2(out[1], STDOUT_FILENO);
            dup2(err[1], STDERR_FILENO);
            std::vector<char *> argv;
            argv.push_back(const_cast<char *>(program.c_str()));
            for (const std::string &a : args) argv.push_back(const_cast<char *>(a.c_str()));
            argv.push_back(nullptr);
            execv(program.c_str(), argv.data());
            _exit(127);
        }
        close(out[1]);
        close(err[1]);
        out_fd_ = out[0];
        err_fd_ = err[0];
    }
    ~Tool() {
        if (pid_ > 0 && !reaped_) {
            kill(pid_, SIGKILL);
            waitpid(pid_, nullptr, 0);
        }
        if (out_fd_ >= 0) close(out_fd_);
        if (err_fd_ >= 0) close(err_fd_);
    }
    Tool(const Tool &) = delete;
    Tool &operator=(const Tool &) = delete;

    // Reads until standard output holds text, or the time is up.
    bool wait_for_output(const std::string &text, std::chrono::milliseconds limit) {
        const auto end = std::chrono::steady_clock::now() + limit;
        while (result_.out.find(text) == std::string::npos) {
            if (std::chrono::steady_clock::now() >= end || !read_some(end)) return false;
        }
        return true;
    }
    // The same for standard error.
    bool wait_for_error(const std::string &text, std::chrono::milliseconds limit) {
        const auto end = std::chrono::steady_clock::now() + limit;
        while (result_.err.find(text) == std::string::npos) {
            if (std::chrono::steady_clock::now() >= end || !read_some(end)) return false;
        }
        return true;
    }
    // What the program wrote so far.
    const Result &so_far() const { return result_; }
    void signal(int sig) { kill(pid_, sig); }

    // Reads to the end and reaps the program (killing it after limit).
    Result finish(std::chrono::milliseconds limit = std::chrono::seconds(60)) {
        const auto end = std::chrono::steady_clock::now() + limit;
        while (read_some(end)) {
        }
        if (std::chrono::steady_clock::now() >= end) kill(pid_, SIGKILL);
        int status = 0;
        waitpid(pid_, &status, 0);
        reaped_ = true;
        result_.exit_code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        return result_;
    }

  private:
    // False once both pipes are at their end or the time is up.
    bool read_some(std::chrono::steady_clock::time_point end) {
        pollfd fds[2] = {{out_fd_, POLLIN, 0}, {err_fd_, POLLIN, 0}};
        if (out_fd_ < 0 && err_fd_ < 0) return false;
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            end - std::chrono::steady_clock::now());
        if (left.count() <= 0) return false;
        if (poll(fds, 2, static_cast<int>(left.count())) <= 0) return false;
        drain(out_fd_, fds[0].revents, result_.out);
        drain(err_fd_, fds[1].revents, result_.err);
        return true;
    }
    static void drain(int &fd, short revents, std::string &into) {
        if (fd < 0 || revents == 0) return;
        char buffer[4096];
        const ssize_t n = read(fd, buffer, sizeof buffer);
        if (n > 0) {
            into.append(buffer, static_cast<std::size_t>(n));
        } else {
            close(fd);
            fd = -1;
        }
    }

    pid_t pid_ = -1;
    int out_fd_ = -1, err_fd_ = -1;
    bool reaped_ = false;
    Result result_;
};

// Whether the library the tool loads (the one built beside it, or
// $IPMI_REDIS_LIBRARY) exports symbol: commands whose library functions
// have not landed yet are skipped, not failed.
inline bool library_has(const char *symbol) {
    const char *env = std::getenv("IPMI_REDIS_LIBRARY");
    void *handle = dlopen(env != nullptr && *env != '\0' ? env : IPMI_REDIS_LIBRARY_PATH,
                          RTLD_LAZY | RTLD_LOCAL);
    return handle != nullptr && dlsym(handle, symbol) != nullptr;
}

// The lines of a program's output, without their line ends.
inline std::vector<std::string> lines_of(const std::string &text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

inline Result run(const std::vector<std::string> &args,
                  std::chrono::milliseconds limit = std::chrono::seconds(60)) {
    Tool tool(args);
    return tool.finish(limit);
}

}  // namespace tooltest
