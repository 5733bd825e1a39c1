// SPDX-License-Identifier: Apache-2.0
// Running gnuplot (see gnuplot_process.h).
#include "views/gnuplot_process.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstring>

// Runs gnuplot as a child process, feeds it the program through a pipe and polls until it ends.
// The signal handler and run_gnuplot share two globals: the child's pid and the signal that
// arrived. The handler records the signal and kills the child; the normal flow then notices
// g_signal, reaps the child and throws PlotInterrupted. The handlers have to be in place before
// the child starts, and the earlier ones come back when the scope ends, by return or by exception.
extern char **environ;

namespace simtool {
namespace {

// Of type sig_atomic_t and volatile because a signal handler reads or writes them while the normal
// flow is running.
volatile std::sig_atomic_t g_child = 0;
volatile std::sig_atomic_t g_signal = 0;

// Stops gnuplot at once; the tool then cleans up and ends.
extern "C" void stop_gnuplot(int signal) {
    g_signal = signal;
    // Zero means no child yet; kill with pid 0 would hit the tool's own process group.
    if (g_child > 0) kill(static_cast<pid_t>(g_child), SIGKILL);
}

// The handlers of SIGINT and SIGTERM while gnuplot runs, and SIGPIPE
// ignored: gnuplot may end before it has read everything, which is an
// error of the write, not a signal that ends the tool.
class WhileGnuplotRuns {
  public:
    // Keeps the previous actions, which the destructor puts back.
    WhileGnuplotRuns() {
        struct sigaction stop {};
        stop.sa_handler = stop_gnuplot;
        sigemptyset(&stop.sa_mask);
        sigaction(SIGINT, &stop, &int_);
        sigaction(SIGTERM, &stop, &term_);
        struct sigaction ignore {};
        ignore.sa_handler = SIG_IGN;
        sigaction(SIGPIPE, &ignore, &pipe_);
    }
    ~WhileGnuplotRuns() {
        g_child = 0;
        sigaction(SIGINT, &int_, nullptr);
        sigaction(SIGTERM, &term_, nullptr);
        sigaction(SIGPIPE, &pipe_, nullptr);
    }
    WhileGnuplotRuns(const WhileGnuplotRuns &) = delete;
    WhileGnuplotRuns &operator=(const WhileGnuplotRuns &) = delete;

  private:
    struct sigaction int_ {
    }, term_{}, pipe_{};
};

}  // namespace

void run_gnuplot(const std::string &program, int output_fd, bool progress) {
    // A copy above the descriptors the child gets, so that the dup2 to 3
    // always makes a new descriptor (one without close-on-exec).
    const int output = fcntl(output_fd, F_DUPFD_CLOEXEC, 10);
    if (output < 0) throw std::runtime_error(std::string("dup: ") + std::strerror(errno));
    struct CloseOutput {
        int fd;
        ~CloseOutput() { close(fd); }
    } close_output{output};
    int input[2];
    // Close-on-exec keeps the pipe's own descriptors out of gnuplot. If it held the write end, it
    // would not see the end of its input.
    if (pipe2(input, O_CLOEXEC) != 0)
        throw std::runtime_error(std::string("pipe: ") + std::strerror(errno));
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, input[0], STDIN_FILENO);
    posix_spawn_file_actions_adddup2(&actions, output, 3);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETPGROUP);
    posix_spawnattr_setpgroup(&attributes, 0);
    char name[] = "gnuplot";
    char *argv[] = {name, nullptr};
    pid_t pid = -1;
    // Clears what an earlier run left, before the handlers can record a new signal.
    g_signal = 0;
    const WhileGnuplotRuns handlers;
    const int failed = posix_spawnp(&pid, name, &actions, &attributes, argv, environ);
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attributes);
    // With the parent's read end closed, a write after gnuplot has gone fails with EPIPE.
    close(input[0]);
    if (failed != 0) {
        close(input[1]);
        throw std::runtime_error(std::string("cannot run gnuplot (") + std::strerror(failed) +
                                 "); it is Debian's gnuplot-nox, which scripts/deps installs");
    }
    g_child = pid;
    // A signal that came before g_child was set found nothing to kill, so the kill is made up for
    // here.
    if (g_signal != 0) kill(pid, SIGKILL);
    std::size_t written = 0;
    // A pipe may take less than was offered, so written carries the position on. Any error but
    // EINTR ends the loop and is judged after the wait.
    while (written < program.size() && g_signal == 0) {
        const ssize_t n = write(input[1], program.data() + written, program.size() - written);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        written += static_cast<std::size_t>(n);
    }
    // The end of input is what lets gnuplot finish, so this comes before the wait.
    close(input[1]);
    if (progress && g_signal == 0)
        std::fprintf(stderr,
                     "ipmi-redis-sim: plot: gnuplot is drawing; a recording this large "
                     "takes it a while\n");
    const auto start = std::chrono::steady_clock::now();
    auto next_word = start + std::chrono::seconds(10);
    int status = 0;
    for (;;) {
        // WNOHANG returns at once, which leaves room for the progress messages between the 50 ms
        // sleeps.
        const pid_t done = waitpid(pid, &status, WNOHANG);
        if (done == pid || (done < 0 && errno != EINTR)) break;
        if (progress && std::chrono::steady_clock::now() >= next_word) {
            std::fprintf(stderr, "ipmi-redis-sim: plot: gnuplot still drawing, %lld s\n",
                         static_cast<long long>(std::chrono::duration_cast<std::chrono::seconds>(
                                                    std::chrono::steady_clock::now() - start)
                                                    .count()));
            next_word += std::chrono::seconds(10);
        }
        usleep(50 * 1000);
    }
    // Tested before the exit status, since a killed gnuplot would otherwise be reported as a
    // failure.
    if (g_signal != 0) throw PlotInterrupted(g_signal);
    // An exit status of 0 is not enough: a program not written in full counts as failed too.
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0 || written < program.size())
        throw std::runtime_error("gnuplot failed; its messages are above");
}

}  // namespace simtool
