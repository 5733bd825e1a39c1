// The demo's background save step (see background_save.h).
#include "background_save.h"

#include <sys/stat.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <ctime>
#include <fstream>
#include <string>
#include <thread>

#include "demo_store.h"

namespace demo {

namespace {

// Runs the save function it is given against the demo store's dump file and reports what changed
// on disk. It asks the store where it saves, writes a first checksum file, stamps the dump and
// marker files, and starts a thread that renews the checksum once the dump's stamp changes. The
// save runs on the calling thread meanwhile, and the helper is joined before its result is read.
// Stamps compare existence, inode, time and size together, so a dump replaced by rename can be
// noticed even when its size stays the same.
struct FileStamp {
    bool exists = false;
    ino_t inode = 0;
    timespec modified{};
    off_t size = 0;
    bool operator==(const FileStamp &o) const {
        return exists == o.exists && inode == o.inode && modified.tv_sec == o.modified.tv_sec &&
               modified.tv_nsec == o.modified.tv_nsec && size == o.size;
    }
};

// A failed stat leaves the default stamp, so two missing files compare equal and a missing file
// differs from an existing one.
FileStamp stamp_of(const std::string &path) {
    struct stat info {};
    FileStamp stamp;
    if (stat(path.c_str(), &info) != 0) return stamp;
    stamp.exists = true;
    stamp.inode = info.st_ino;
    stamp.modified = info.st_mtim;
    stamp.size = info.st_size;
    return stamp;
}

std::string time_of(const FileStamp &stamp) {
    if (!stamp.exists) return "absent";
    char text[32];
    std::tm local{};
    localtime_r(&stamp.modified.tv_sec, &local);
    std::strftime(text, sizeof text, "%H:%M:%S", &local);
    char out[64];
    // Nanoseconds are cut down to whole milliseconds: 45000000 prints as .045.
    std::snprintf(out, sizeof out, "touched at %s.%03ld", text, stamp.modified.tv_nsec / 1000000);
    return out;
}

// The checksum word: FNV-1a over the dump file, in hexadecimal. Any word
// that changes with the file's content serves the library's wait.
std::string checksum_of(const std::string &path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return "none";
    uint64_t hash = 1469598103934665603ull;
    char byte;
    while (in.get(byte)) {
        // The cast keeps a byte of 0x80 or above from being sign-extended into the upper bits of
        // the hash.
        hash ^= static_cast<unsigned char>(byte);
        hash *= 1099511628211ull;
    }
    char text[17];
    std::snprintf(text, sizeof text, "%016llx", static_cast<unsigned long long>(hash));
    return text;
}

// Replaces the checksum file whole, so a reader never sees half of it.
void write_checksum(const std::string &path, const std::string &word, const std::string &file) {
    const std::string temporary = path + ".new";
    {
        // The inner scope closes and flushes the stream before the rename below, so the file is
        // complete when it takes its final name.
        std::ofstream out(temporary, std::ios::trunc);
        out << word << ' ' << file << '\n';
    }
    std::rename(temporary.c_str(), path.c_str());
}

std::string config(redisContext *c, const char *name) {
    const std::vector<std::string> pair = strings_of(command(c, {"CONFIG", "GET", name}).get());
    // The store answers with the setting's name followed by its value; a failed command or any
    // other shape gives an empty string, which the caller treats as unknown.
    return pair.size() == 2 ? pair[1] : "";
}

}  // namespace

bool run_background_save(void (*bgsave)()) {
    std::printf("\n== Background save\n");
    Client store = connect_store();
    const std::string dir = store ? config(store.get(), "dir") : "";
    const std::string file = store ? config(store.get(), "dbfilename") : "";
    if (dir.empty() || file.empty()) {
        std::printf("  the store does not say where it saves\n");
        return false;
    }
    const std::string dump = dir + "/" + file;
    const std::string checksum_path = root_path("/conf/RedisdbChecksum");
    const std::string marker = root_path("/var/_rediscoldreset");
    // A dump that does not exist yet gives the word "none", so the first save still changes the
    // word.
    const std::string old_word = checksum_of(dump);
    write_checksum(checksum_path, old_word, file);
    // Both stamps must be taken before the thread and the save start, or a change could already be
    // part of the baseline.
    const FileStamp dump_before = stamp_of(dump);
    const FileStamp marker_before = stamp_of(marker);

    // The stand-in checksum writer: renews the word once the dump file has
    // been replaced, as the firmware does after a save; gives up after 10 s.
    std::atomic<bool> done{false};
    // Shared with the thread without a lock: the thread may write it, and this function reads it
    // only after the join.
    std::string new_word = old_word;
    std::thread writer([&] {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (!done && std::chrono::steady_clock::now() < deadline) {
            if (!(stamp_of(dump) == dump_before)) {
                new_word = checksum_of(dump);
                write_checksum(checksum_path, new_word, file);
                return;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
    });

    std::printf("  checksum file %s: %s\n", checksum_path.c_str(), old_word.c_str());
    std::printf("  marker file %s: %s\n", marker.c_str(), time_of(marker_before).c_str());
    std::printf("  BGSAVE ...\n");
    const auto start = std::chrono::steady_clock::now();
    bgsave();
    const double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    // Ends the polling early when the dump was never replaced; the join then waits for at most
    // about one 20 ms sleep or a checksum write in progress.
    done = true;
    writer.join();

    const FileStamp dump_after = stamp_of(dump);
    const FileStamp marker_after = stamp_of(marker);
    std::printf("  BGSAVE returned after %.1f s (it pauses 1 s after touching the marker)\n",
                seconds);
    std::printf("  dump file %s: %s, %lld bytes\n", dump.c_str(),
                dump_after == dump_before ? "unchanged" : "written",
                static_cast<long long>(dump_after.size));
    std::printf("  checksum file: %s -> %s\n", old_word.c_str(), new_word.c_str());
    std::printf("  marker file: %s\n", time_of(marker_after).c_str());
    // A marker that was absent before and exists now counts as touched, while an unchanged dump
    // file is only printed and does not make the step fail.
    return marker_after.exists && !(marker_after == marker_before);
}

}  // namespace demo
