// SPDX-License-Identifier: Apache-2.0
// ipmi-redis-sim redfish: a read-only Redfish service over what the store
// holds, for Redfish clients and their authors (redfish/service.h). Built
// only where cpp-httplib is (IPMI_REDIS_SIM_REDFISH).
#ifdef IPMI_REDIS_SIM_REDFISH
#include <atomic>
#include <csignal>
#include <cstdio>

#include "cli/commands.h"
#include "cli/common_options.h"
#include "input/sdr_repository.h"
#include "redfish/credentials.h"
#include "redfish/service.h"
#include "store/store_client.h"
#include "views/event_log.h"

namespace simtool {
namespace {

// Set by the handler on whichever thread takes the signal and read by the
// service's watcher thread: an atomic (lock-free, so a handler may set it),
// not a volatile flag, which only holds within one thread.
std::atomic<bool> stop_signal{false};
static_assert(std::atomic<bool>::is_always_lock_free);
extern "C" void on_stop_signal(int) {
    stop_signal = true;
}

// "ADDR:PORT" or "[ADDR]:PORT" (an IPv6 address).
void parse_listen(const std::string &text, redfish::ServiceSettings &settings) {
    // The last colon parts host from port, because an IPv6 host has colons of its own:
    // "[::1]:8000" splits into "[::1]" and "8000". A missing colon, an empty host (":8000") and an
    // empty port ("host:") are refused.
    const std::size_t colon = text.rfind(':');
    if (colon == std::string::npos || colon == 0 || colon + 1 == text.size())
        throw UsageError("--listen wants ADDR:PORT, not \"" + text + "\"");
    std::string host = text.substr(0, colon);
    // Brackets are dropped so that settings.host holds the bare address, "::1" for "[::1]". The
    // size test leaves "[]" as it is instead of making an empty host of it.
    if (host.size() > 2 && host.front() == '[' && host.back() == ']')
        host = host.substr(1, host.size() - 2);
    const std::string port = text.substr(colon + 1);
    // The order matters: std::stoul runs only on one to five digits, so it can neither throw nor
    // overflow. "70000" passes the first two tests and fails the last.
    if (port.size() > 5 || port.find_first_not_of("0123456789") != std::string::npos ||
        std::stoul(port) > 65535)
        throw UsageError("--listen: \"" + port + "\" is not a port (0 to 65535)");
    settings.host = host;
    settings.port = static_cast<int>(std::stoul(port));
}

// apply_root runs before the store's socket path and the stream's key are resolved, since the
// socket lies below --root. The listen address is settled before the credentials, because whether
// they are required depends on the host.
int redfish_command(const Options &options) {
    apply_root(options);
    redfish::ServiceSettings settings;
    if (auto listen = options.value("listen")) parse_listen(*listen, settings);
    settings.credentials = redfish::Credentials::load(options.value("credentials"));
    if (!settings.credentials && !redfish::loopback_address(settings.host))
        throw UsageError("listening on " + settings.host +
                         " reaches other machines: give a user and password in "
                         "IPMI_REDIS_REDFISH_USER and IPMI_REDIS_REDFISH_PASSWORD, or "
                         "--credentials FILE");
    // The SDRs are optional: without either option the catalog and thresholds keep their
    // default-constructed state.
    if (options.value("sdr") || options.value("platform")) {
        const SdrRepository repository = load_sdr_file(sdr_path_from(options));
        settings.platform.catalog = SensorCatalog(repository);
        settings.platform.thresholds = redfish::ThresholdTable(repository);
    }
    settings.store_socket = store_socket_path();
    settings.events_key = key_option(options, "IPMI_REDIS_EVENTS_KEY", kDefaultEventsKey);

    // Installed before serve is entered, so a signal during its start sets the flag that the last
    // lambda reads instead of ending the process at once.
    std::signal(SIGINT, on_stop_signal);
    std::signal(SIGTERM, on_stop_signal);
    // A client that goes away mid-response must not end the service.
    std::signal(SIGPIPE, SIG_IGN);
    // The first lambda prints the port it is handed rather than settings.port, which may be 0 for
    // any port. The second is how serve learns that it must stop. Both run while settings and this
    // frame are still alive.
    redfish::serve(
        settings,
        [&](const std::string &host, int port) {
            const bool v6 = host.find(':') != std::string::npos;
            std::printf("serving http://%s%s%s:%d/redfish/v1/ from the store at %s%s\n",
                        v6 ? "[" : "", host.c_str(), v6 ? "]" : "", port,
                        settings.store_socket.c_str(),
                        settings.credentials ? " (Basic authentication)" : "");
            // Standard output is fully buffered when it is a pipe or a file; without the flush a
            // script waiting for this line would not see it while the service runs.
            std::fflush(stdout);
        },
        [] { return stop_signal.load(); });
    return 0;
}

}  // namespace

// Unlike ipmi-sim-setup there is no OneOf here, as the service also runs with neither --platform
// nor --sdr.
const Command kRedfishCommand{
    "redfish",
    "serve the store as a read-only Redfish service",
    "Serves what the store holds as Redfish resources over HTTP, read at every request:\n"
    "the service root, the chassis with its sensors, power subsystem, supplies and power\n"
    "metrics, the system, and the event service, whose Server-Sent Events\n"
    "(/redfish/v1/EventService/SSE) follow the library's event stream\n"
    "($IPMI_REDIS_EVENTS_KEY) and resume from Last-Event-ID. Listens on 127.0.0.1:8000\n"
    "unless --listen says otherwise; any address other than loopback needs a user and\n"
    "password, from IPMI_REDIS_REDFISH_USER and IPMI_REDIS_REDFISH_PASSWORD or from\n"
    "--credentials FILE (\"user:password\", readable by its owner only), checked on every\n"
    "request with Basic authentication. Only GET and HEAD are served (405 otherwise).\n"
    "With the platform's SDRs (--platform or --sdr) sensors get their SDR names and units.\n"
    "Stops on SIGINT or SIGTERM.",
    {{{"listen", "ADDR:PORT", "the address to serve on (default 127.0.0.1:8000; port 0: any)"},
      {"credentials", "FILE", "the user and password clients must give (\"user:password\")"},
      {"key", "KEY",
       "the event stream's key (default: $IPMI_REDIS_EVENTS_KEY, else PLATFORM:IpmiRedis:Events)"},
      {"platform", "DIR", "name the sensors with the platform's SDRs (DIR/sdr.bin)"},
      {"sdr", "FILE", "name the sensors with this SDR repository dump"},
      kRootOption,
      kHelpOption},
     {kPlatformOrSdr}},
    redfish_command};

}  // namespace simtool

#endif  // IPMI_REDIS_SIM_REDFISH
