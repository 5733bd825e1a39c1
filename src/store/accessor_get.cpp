// SPDX-License-Identifier: Apache-2.0
// GetredisConnectonipmi: runs one command for another module of the host and
// reads its reply as a decimal integer, on a connection of its own.
//
// The command text is split into words at its blanks and sent as an argument
// vector, never as a client format, so a '%' in it is an ordinary character.
// Text with no words sends nothing and gives 0, the result for a reply
// without text, without opening a connection; no text at all (a null
// pointer) is refused with 1, the result of a failed call.
#include "host/boundary.h"
#include "ipmi_redis.h"
#include "store/command_words.h"
#include "store/connection.h"
#include "store/decimal.h"

namespace {

constexpr int kNoText = 0;
constexpr int kFailed = 1;  // also what a stored 1 gives

int get_value(const char *command) {
    namespace store = ipmi_redis::store;
    if (command == nullptr) return kFailed;
    const store::Words words = store::split_words(command);
    if (words.empty()) return kNoText;

    const store::Connection connection = store::connect();
    if (!store::usable(connection.get())) return kFailed;
    const store::Reply reply = store::query_words(connection.get(), words);
    // No reply at all means the connection broke after it opened: a failed
    // connection, not a value.
    if (!reply) return kFailed;
    return store::is_value(reply.get()) ? store::parse_decimal(store::text(reply.get())) : kNoText;
}

}  // namespace

extern "C" int GetredisConnectonipmi(const char *command) {
    return ipmi_redis::guarded(kFailed, [&] { return get_value(command); });
}
