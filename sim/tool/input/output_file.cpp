// SPDX-License-Identifier: Apache-2.0
// The files the tool writes, made safely (see output_file.h).
#include "input/output_file.h"

#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <random>

#include "input/new_file.h"

namespace simtool {
namespace {

constexpr int kNameAttempts = 100;

std::string directory_of(const std::string &path) {
    const std::size_t slash = path.rfind('/');
    if (slash == std::string::npos) return ".";
    return slash == 0 ? "/" : path.substr(0, slash);
}

std::string base_of(const std::string &path) {
    const std::size_t slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// Nothing at path, or what check_output_target says of it.
std::string refusal(const std::string &path, Existing existing, const std::string &what,
                    const std::string &remedy) {
    struct stat st {};
    if (lstat(path.c_str(), &st) != 0) return "";
    if (S_ISLNK(st.st_mode))
        return what +
               ": is a symbolic link; the tool does not write through one (remove the "
               "link or name another file)";
    if (!S_ISREG(st.st_mode))
        return what +
               ": is not a regular file (a directory, device, socket or pipe); not "
               "replaced";
    if (existing == Existing::kRefuse) return what + ": the file exists" + remedy;
    return "";
}

}  // namespace

void check_output_target(const std::string &path, Existing existing, const std::string &what,
                         const std::string &remedy) {
    if (const std::string refused = refusal(path, existing, what, remedy); !refused.empty())
        throw OutputError(refused);
}

OutputFile::OutputFile(std::string path, Existing existing, std::string what, mode_t mode,
                       std::string remedy)
    : path_(std::move(path)),
      existing_(existing),
      what_(std::move(what)),
      remedy_(std::move(remedy)) {
    check_output_target(path_, existing_, what_, remedy_);
    if (path_.empty() || path_.back() == '/')
        throw OutputError(what_ + ": names a directory, not a file");
    // A name of the tool's own, never one given: O_EXCL and O_NOFOLLOW make
    // the file new, so whatever someone placed under that name (a link to
    // another user's file) is refused rather than written to.
    static std::minstd_rand random{std::random_device{}()};
    const std::string stem = directory_of(path_) + "/." + base_of(path_) + ".part-";
    for (int attempt = 0; attempt < kNameAttempts; ++attempt) {
        char suffix[16];
        std::snprintf(suffix, sizeof suffix, "%d-%06x", static_cast<int>(getpid()),
                      static_cast<unsigned>(random() & 0xFFFFFF));
        const std::string candidate = stem + suffix;
        fd_ = open(candidate.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode);
        if (fd_ >= 0) {
            temporary_ = candidate;
            return;
        }
        if (errno != EEXIST) break;
    }
    throw OutputError(what_ + ": cannot write there: " + std::strerror(errno));
}

OutputFile::~OutputFile() {
    if (fd_ >= 0) close(fd_);
    if (!committed_ && !temporary_.empty()) unlink(temporary_.c_str());
}

void OutputFile::fail(const std::string &doing, int error) {
    if (fd_ >= 0) close(fd_);
    fd_ = -1;
    unlink(temporary_.c_str());
    temporary_.clear();
    throw OutputError(what_ + ": " + doing + ": " + std::strerror(error));
}

void OutputFile::write(const std::string &bytes) {
    if (!write_all(fd_, bytes)) fail("cannot write", errno);
}

void OutputFile::commit(bool keep_open) {
    if (!keep_open) {
        const int fd = fd_;
        fd_ = -1;
        if (close(fd) != 0) {
            const int error = errno;
            unlink(temporary_.c_str());
            temporary_.clear();
            throw OutputError(what_ + ": cannot write: " + std::strerror(error));
        }
    }
    // Again: something may have been placed there while the file was made.
    if (const std::string refused = refusal(path_, existing_, what_, remedy_); !refused.empty()) {
        unlink(temporary_.c_str());
        temporary_.clear();
        throw OutputError(refused);
    }
    int renamed = 0;
    if (existing_ == Existing::kRefuse) {
        // Fails when the name was taken meanwhile, by anything; a file
        // system without the flag takes a hard link, which fails alike.
        renamed =
            renameat2(AT_FDCWD, temporary_.c_str(), AT_FDCWD, path_.c_str(), RENAME_NOREPLACE);
        if (renamed != 0 && errno == EINVAL) {
            renamed = link(temporary_.c_str(), path_.c_str());
            if (renamed == 0) unlink(temporary_.c_str());
        }
    } else {
        // rename never follows a link at the target: it replaces the name.
        renamed = std::rename(temporary_.c_str(), path_.c_str());
    }
    if (renamed != 0) {
        const int error = errno;
        unlink(temporary_.c_str());
        temporary_.clear();
        if (error == EEXIST) throw OutputError(what_ + ": the file exists" + remedy_);
        throw OutputError(what_ + ": cannot write: " + std::strerror(error));
    }
    committed_ = true;
}

int OutputFile::release() {
    const int fd = fd_;
    fd_ = -1;
    return fd;
}

void write_output_file(const std::string &path, const std::string &bytes, Existing existing,
                       const std::string &what, mode_t mode, const std::string &remedy) {
    OutputFile file(path, existing, what, mode, remedy);
    file.write(bytes);
    file.commit();
}

}  // namespace simtool
