// SPDX-License-Identifier: Apache-2.0
// QOR_PDK_CalcCurrentPlatformMD5Hash: the inventory digest run.
//
// Under CalcPlatformMD5HashMutex one run at a time rewrites the report,
// reads it back whole through the descriptor it was written to, hashes it
// with MD5, hands the raw digest to the caller, writes the digest text to
// the digest file and stores digest and report text in the store; a store
// that refuses either write fails the run. The report file lock is held
// from the writing to the end of the reading back, so a direct report run
// of the host on another thread cannot change the file under the digest.
#include <openssl/evp.h>
#include <pthread.h>

#include <cstdio>
#include <memory>

#include "host/boundary.h"
#include "host/log.h"
#include "host/mutex_lock.h"
#include "host/paths.h"
#include "host/signal_guard.h"
#include "inventory/digest_text.h"
#include "inventory/keys.h"
#include "inventory/report_file.h"
#include "inventory/report_lock.h"
#include "inventory/report_readback.h"
#include "inventory/sections.h"
#include "ipmi_redis.h"
#include "store/command.h"
#include "store/connection.h"

extern "C" {
pthread_mutex_t CalcPlatformMD5HashMutex = PTHREAD_MUTEX_INITIALIZER;
}

namespace ipmi_redis::inventory {

namespace {

struct DigestContextFree {
    void operator()(EVP_MD_CTX *context) const noexcept { EVP_MD_CTX_free(context); }
};

bool compute_md5(const ReportText &text, unsigned char *digest) {
    const std::unique_ptr<EVP_MD_CTX, DigestContextFree> context(EVP_MD_CTX_new());
    if (!context) {
        std::printf("[Platform Integrity] Failed to create MD context\n");
        return false;
    }
    EVP_DigestInit_ex(context.get(), EVP_md5(), nullptr);
    EVP_DigestUpdate(context.get(), text.bytes.get(), text.size);
    EVP_DigestFinal_ex(context.get(), digest, nullptr);
    return true;
}

// A digest file that cannot be written is reported but does not fail the run.
void write_digest_file(const char (&digest_text)[kDigestTextSize]) {
    const host::FileSizeGuard guard;  // a write past the file size limit fails, not the host
    const paths::Path path = paths::resolve(paths::kDigest);
    const char *refused = nullptr;
    const File file = create_file(path.c_str(), &refused);
    if (!file) {
        std::printf("[Platform Integrity][%s:%d] Failed to open file for writing: %s\n",
                    log::kModule, log::msg::kDigestFileOpenFailed, path.c_str());
        print_refusal(path.c_str(), refused);
        return;
    }
    // The 32 bytes sit in the stream's buffer until flushed; only the flush
    // tells whether they reached the file.
    if (std::fprintf(file.get(), "%s", digest_text) < 0 || std::fflush(file.get()) != 0) {
        std::printf("[Platform Integrity][%s:%d] Failed to write MD5 to file: %s\n", log::kModule,
                    log::msg::kDigestFileWriteFailed, path.c_str());
    }
}

// True when the store took the write: a reply came back and it is not an
// error (a store out of memory, a key of another type). Otherwise the
// failure is printed with the store's own words.
bool stored(redisContext *store, const store::Reply &reply, const char *key) {
    if (reply && !store::is_kind(reply.get(), store::Kind::kError)) return true;
    const std::string_view why =
        reply ? store::error_text(reply.get()) : std::string_view(store::error_text(store));
    std::printf("[Platform Integrity] Redis DB write of %s failed:%.*s\n", key,
                static_cast<int>(why.size()), why.data());
    return false;
}

// The lock's unlock message tells where a locked run ended: in the report,
// in the digest, or done.
int digest_locked(unsigned char *digest, host::MutexLock &hold) {
    ReportText text;
    {
        const ReportFileLock file_lock;
        // The report is read back through the descriptor it was written to:
        // reopening the path would hash whatever file stands there by then.
        File report;
        const int written = write_report(&report);
        if (written != INVENTORY_OK) return written;
        hold.ends_at(log::msg::kDigestUnlockDigestFailed);
        const int read = read_report_text(report.get(), text);
        if (read != INVENTORY_OK) return read;
    }
    if (!compute_md5(text, digest)) return INVENTORY_OTHER;

    const store::Connection connection = store::connect();
    if (!store::usable(connection.get())) {
        std::printf("[Platform Integrity] Redis DB Connect Failed:%s\n",
                    store::error_text(connection.get()));
        return INVENTORY_NO_STORE;
    }
    char digest_text[kDigestTextSize];
    format_digest_text(digest, digest_text);
    write_digest_file(digest_text);
    // A result of 0 tells the host that the store holds this digest and this
    // report: a write the store refused, or that got no reply, fails the
    // run. Both writes are sent whatever the first one gave.
    redisContext *store = connection.get();
    const bool checksum_stored =
        stored(store, store::query(store, "HSET %s Current %s", keys::kChecksum, digest_text),
               keys::kChecksum);
    // The report holds no NUL (values end at their first one), so the
    // terminated text is the whole file.
    const bool report_stored =
        stored(store, store::query(store, "SET %s %s", keys::kPlatformInfo, text.bytes.get()),
               keys::kPlatformInfo);
    if (!checksum_stored || !report_stored) return INVENTORY_NO_STORE;
    hold.ends_at(log::msg::kDigestUnlockDone);
    return INVENTORY_OK;
}

}  // namespace

}  // namespace ipmi_redis::inventory

extern "C" int QOR_PDK_CalcCurrentPlatformMD5Hash(unsigned char *digest) {
    using namespace ipmi_redis;
    return guarded(static_cast<int>(INVENTORY_OTHER), [digest] {
        // Without a buffer for the digest there is no run to make.
        if (digest == nullptr) {
            std::printf("[Platform Integrity] No buffer for the digest\n");
            return static_cast<int>(INVENTORY_OTHER);
        }
        host::MutexLock hold(CalcPlatformMD5HashMutex, log::msg::kDigestLockFailed,
                             log::msg::kDigestUnlockReportFailed);
        if (!hold.held()) {
            std::printf("Fail to lock ResetEventMutex!\n");
            return static_cast<int>(INVENTORY_MUTEX);
        }
        return inventory::digest_locked(digest, hold);
    });
}
