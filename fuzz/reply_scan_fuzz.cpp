// SPDX-License-Identifier: Apache-2.0
// Fuzz target: the scan of a reply's declarations against the client's own
// reader. The first input byte chooses how the rest arrives (in pieces of
// 1 to 16 bytes); the rest is what the store sent. Fed ever longer
// prefixes, the scan's verdict never changes once given; where the client
// makes a whole reply of the bytes, the scan has judged it too (complete at
// the same length, or refused); and where the scan lets the client parse,
// the client never waits for bytes the scan did not judge.
#include <hiredis/hiredis.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "store/reply_scan.h"

using ipmi_redis::store::detail::ReplyScan;
using Verdict = ReplyScan::Verdict;

namespace {

enum class Client { kReply, kWaiting, kError };

// What the client's reader makes of these bytes; *consumed is the length of
// its first reply.
Client client_view(const uint8_t *data, std::size_t size, std::size_t *consumed) {
    redisReader *reader = redisReaderCreate();
    if (reader == nullptr) std::abort();
    Client view = Client::kError;
    void *reply = nullptr;
    if (redisReaderFeed(reader, reinterpret_cast<const char *>(data), size) == REDIS_OK &&
        redisReaderGetReply(reader, &reply) == REDIS_OK) {
        view = reply != nullptr ? Client::kReply : Client::kWaiting;
        *consumed = size - (reader->len - reader->pos);
    }
    if (reply != nullptr) freeReplyObject(reply);
    redisReaderFree(reader);
    return view;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, std::size_t size) {
    if (size < 1) return 0;
    const std::size_t step = data[0] % 16 + 1;
    const uint8_t *bytes = data + 1;
    const std::size_t length = size - 1;
    const char *text = reinterpret_cast<const char *>(bytes);

    ReplyScan scan;
    Verdict last = Verdict::kIncomplete;
    for (std::size_t fed = 0;; fed = fed + step < length ? fed + step : length) {
        const Verdict verdict = scan.scan(text, fed);
        if (last != Verdict::kIncomplete && verdict != last) std::abort();
        last = verdict;
        if (fed == length) break;
    }
    if (last == Verdict::kRefused) {
        if (std::strncmp(scan.refusal(), "Protocol error", 14) != 0) std::abort();
        return 0;
    }

    std::size_t consumed = 0;
    const Client whole = client_view(bytes, length, &consumed);
    if (whole == Client::kReply && (last != Verdict::kComplete || consumed != scan.judged()))
        std::abort();
    if (last == Verdict::kComplete) {
        // The client is handed the bytes the scan judged (and the one byte
        // of a kind the scan leaves to the client): it never waits for more.
        const std::size_t judged = scan.judged();
        std::size_t ignored = 0;
        if (client_view(bytes, judged, &ignored) == Client::kWaiting &&
            (judged >= length || client_view(bytes, judged + 1, &ignored) == Client::kWaiting))
            std::abort();
    }
    return 0;
}
