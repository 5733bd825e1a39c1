// The telemetry start marker: "echo <stage> > /tmp/telemetry-start", run
// through the host's shell once per stage in the life of the process.
//
// On the BMC the command is exactly the fixed text. When the files live
// below IPMI_REDIS_ROOT, the relocated path comes from the environment, so
// it is single-quoted (each ' written as '\'') and can only ever be a path,
// never more shell.
#include <cstdio>
#include <cstring>

#include "host/log.h"
#include "host/paths.h"
#include "publisher/sensor_stages.h"

namespace ipmi_redis::publisher {

namespace {

// Appends text single-quoted for the shell; false when out does not hold it.
bool append_quoted(char *out, std::size_t size, std::size_t &used, const char *text) {
    auto put = [&](const char *piece) {
        const std::size_t n = std::strlen(piece);
        if (used + n >= size) return false;
        std::memcpy(out + used, piece, n);
        used += n;
        out[used] = '\0';
        return true;
    };
    if (!put("'")) return false;
    for (const char *p = text; *p != '\0'; ++p) {
        const char one[2] = {*p, '\0'};
        if (!put(*p == '\'' ? "'\\''" : one)) return false;
    }
    return put("'");
}

}  // namespace

void start_telemetry(int stage) {
    if (!paths::relocated()) {
        if (stage == 3) {
            safe_system("echo 3 > /tmp/telemetry-start");
        } else {
            safe_system("echo 4 > /tmp/telemetry-start");
        }
        return;
    }
    const paths::Path target = paths::resolve(paths::kTelemetryStart);
    char command[sizeof target.text * 4 + 16];
    int used = std::snprintf(command, sizeof command, "echo %d > ", stage);
    std::size_t length = used > 0 ? static_cast<std::size_t>(used) : 0;
    if (!target.ok || used <= 0 ||
        !append_quoted(command, sizeof command, length, target.c_str())) {
        IDBG_LINUXAPP_DbgOut(log::kError, "[%s:%d]!!-- Buffer OverFlow --!!", log::kModule, 1590);
        return;
    }
    safe_system(command);
}

}  // namespace ipmi_redis::publisher
