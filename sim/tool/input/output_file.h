// SPDX-License-Identifier: Apache-2.0
// Every file the tool writes (a recording, a saved SDR repository, a
// starting scenario, the simulator's files, a plot) is made the one way:
// under a temporary name of its own in the target's directory, created
// with O_CREAT|O_EXCL|O_NOFOLLOW so nothing planted there is written
// through, and given the target's name only when it is complete. A target
// that is a symbolic link, or anything but a regular file, is refused: a
// link planted where the tool writes (a shared directory, a bug report's
// unpacked files) would otherwise send the bytes wherever it points.
#pragma once

#include <sys/types.h>

#include <stdexcept>
#include <string>

namespace simtool {

// What may already be at the target.
enum class Existing {
    kRefuse,          // nothing: the file is new (a name that is taken is refused)
    kReplaceRegular,  // a regular file, which is replaced; a link or anything else is refused
};

// An output file that cannot be made, named as the tool names it.
class OutputError : public std::runtime_error {
  public:
    using std::runtime_error::runtime_error;
};

// Throws OutputError when what is at path already rules the file out:
// before anything slow is done, so the user hears of it at once. `what`
// names the path as the command line gave it ("--record FILE"); `remedy`
// is added to the refusal of a regular file under kRefuse.
void check_output_target(const std::string &path, Existing existing, const std::string &what,
                         const std::string &remedy = "");

class OutputFile {
  public:
    // Creates the temporary file beside path (after check_output_target);
    // throws OutputError.
    OutputFile(std::string path, Existing existing, std::string what, mode_t mode = 0644,
               std::string remedy = "");
    // The temporary file goes unless commit() gave it the target's name.
    ~OutputFile();
    OutputFile(const OutputFile &) = delete;
    OutputFile &operator=(const OutputFile &) = delete;

    // The open temporary file, and its name (for a program that writes by
    // name, like gnuplot).
    int fd() const { return fd_; }
    const std::string &temporary_path() const { return temporary_; }

    // Appends bytes; throws OutputError.
    void write(const std::string &bytes);
    // Gives the file the target's name: checks the target again and renames
    // (kRefuse: without replacing anything that appeared meanwhile). Unless
    // keep_open, closes it first, so a write error the close reports is
    // told. Throws OutputError, the temporary file removed.
    void commit(bool keep_open = false);
    // After commit(true): the descriptor, now the caller's to close.
    int release();

  private:
    [[noreturn]] void fail(const std::string &doing, int error);

    std::string path_;
    Existing existing_;
    std::string what_;
    std::string remedy_;
    std::string temporary_;
    int fd_ = -1;
    bool committed_ = false;
};

// The whole file at once: check, create, write, commit.
void write_output_file(const std::string &path, const std::string &bytes, Existing existing,
                       const std::string &what, mode_t mode = 0644, const std::string &remedy = "");

}  // namespace simtool
