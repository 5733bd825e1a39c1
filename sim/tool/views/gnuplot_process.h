// SPDX-License-Identifier: Apache-2.0
// gnuplot as the tool runs it: the program on its standard input, its
// standard output away from the terminal (an image written there by a
// program that lost its output file is bytes nobody should see), in a
// process group of its own, so a Ctrl-C at the terminal reaches the tool
// alone and the tool stops gnuplot, and with a word every ten seconds on
// standard error while a large plot takes its time.
#pragma once

#include <stdexcept>
#include <string>

namespace simtool {

// SIGINT or SIGTERM arrived while gnuplot drew; gnuplot has been stopped.
class PlotInterrupted : public std::runtime_error {
  public:
    explicit PlotInterrupted(int signal) : std::runtime_error("interrupted"), signal_(signal) {}
    int signal() const { return signal_; }

  private:
    int signal_;
};

// Where the program tells gnuplot to draw: the descriptor run_gnuplot hands
// it. No file name reaches gnuplot, so none can be read as a command.
inline constexpr const char *kGnuplotOutput = "/dev/fd/3";

// Runs gnuplot (from PATH) on program, with output_fd (a file open for
// writing) as its descriptor 3; throws std::runtime_error when it cannot be
// started or fails, PlotInterrupted when a signal stopped it. With
// progress, tells on standard error how long it has been drawing.
void run_gnuplot(const std::string &program, int output_fd, bool progress = false);

}  // namespace simtool
