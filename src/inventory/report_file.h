// Owning handles for the report's files.
#pragma once

#include <cstdio>
#include <memory>

namespace ipmi_redis::inventory {

struct FileCloser {
    void operator()(std::FILE *file) const noexcept { std::fclose(file); }
};
using File = std::unique_ptr<std::FILE, FileCloser>;

}  // namespace ipmi_redis::inventory
