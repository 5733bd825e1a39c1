// SPDX-License-Identifier: Apache-2.0
// Test support: store snapshots (see store_snapshot.h).
#include "store_snapshot.h"

#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <stdexcept>

namespace testsupport {

namespace {

std::string text_of(const redisReply *reply) {
    // Built from the reply's length, so zero bytes inside a value survive. A null reply and one
    // without text, such as nil, both become an empty string.
    return reply != nullptr && reply->str != nullptr ? std::string(reply->str, reply->len) : "";
}

// The elements of an array reply as texts.
std::vector<std::string> texts_of(const redisReply *reply) {
    std::vector<std::string> out;
    if (reply == nullptr || reply->type != REDIS_REPLY_ARRAY) return out;
    for (std::size_t i = 0; i < reply->elements; ++i) out.push_back(text_of(reply->element[i]));
    return out;
}

std::string joined(const std::vector<std::string> &items) {
    std::string out;
    for (const std::string &item : items) out += (out.empty() ? "" : ", ") + item;
    return out;
}

// A 4-byte length in the machine's own byte order, then the raw bytes: "abc" takes 7 bytes. Both
// ends must therefore run on the same kind of machine.
void put_string(std::string &out, const std::string &text) {
    const uint32_t size = static_cast<uint32_t>(text.size());
    out.append(reinterpret_cast<const char *>(&size), sizeof size);
    out += text;
}

class Reader {
  public:
    // Takes in the whole stream up front and returns only at its end, so on a pipe every copy of
    // the write end must be closed first.
    explicit Reader(int fd) {
        char buffer[65536];
        for (;;) {
            const ssize_t got = read(fd, buffer, sizeof buffer);
            if (got <= 0) break;
            data_.append(buffer, static_cast<std::size_t>(got));
        }
    }
    bool done() const { return at_ == data_.size(); }
    uint32_t number() {
        uint32_t value = 0;
        take(reinterpret_cast<char *>(&value), sizeof value);
        return value;
    }
    std::string text() {
        std::string value(number(), '\0');
        take(value.data(), value.size());
        return value;
    }

  private:
    void take(char *out, std::size_t size) {
        // at_ never passes the end, so this subtraction cannot wrap, whereas at_ + size could.
        // With 10 bytes held and at_ at 8, asking for 4 throws because only 2 are left.
        if (data_.size() - at_ < size) throw std::runtime_error("snapshot stream truncated");
        std::copy_n(data_.data() + at_, size, out);
        at_ += size;
    }
    std::string data_;
    std::size_t at_ = 0;
};

}  // namespace

// Lists the keys first and then asks for each one separately, so the store must be quiet
// meanwhile: a key that vanishes in between is recorded with the type "none".
StoreContents snapshot(RedisServer &server) {
    StoreContents contents;
    for (const std::string &key : server.keys("*")) {
        const std::string type = text_of(server.command({"TYPE", key}).get());
        std::string value;
        if (type == "string") {
            value = server.get(key);
        } else if (type == "hash") {
            std::vector<std::string> fields;
            for (const auto &[field, text] : server.hgetall(key))
                fields.push_back(field + "=" + text);
            value = joined(fields);
        } else if (type == "set") {
            std::vector<std::string> members = server.smembers(key);
            // Redis returns set members in no fixed order, so equal sets could otherwise give
            // different texts.
            std::sort(members.begin(), members.end());
            value = joined(members);
        } else {
            // Other types, such as lists, are compared by key and type only; a change inside them
            // goes unnoticed.
            value = "(not compared)";
        }
        // The write epoch is a token of the writing process, different in
        // every run: only its presence and kind are compared.
        if (key == kEpochKey && type == "string") value = "(a token)";
        // The type is part of the text, so a string x, "string {x}", differs from a set with the
        // one member x, "set {x}".
        contents[key] = type + " {" + value + "}";
    }
    return contents;
}

std::string differences(const StoreContents &expected, const StoreContents &actual,
                        std::size_t limit) {
    std::vector<std::string> lines;
    for (const auto &[key, value] : expected) {
        const auto found = actual.find(key);
        if (found == actual.end()) {
            lines.push_back("missing " + key + " = " + value);
        } else if (found->second != value) {
            lines.push_back(key + ": expected " + value + ", found " + found->second);
        }
    }
    // Only keys missing from expected are left to report; shared keys were compared above and
    // would be listed twice.
    for (const auto &[key, value] : actual) {
        if (expected.count(key) == 0) lines.push_back("extra " + key + " = " + value);
    }
    std::string out;
    for (std::size_t i = 0; i < lines.size() && i < limit; ++i) out += lines[i] + "\n";
    // With 15 differences and a limit of 12, twelve lines are followed by "... 3 more". Even a
    // limit of 0 gives a text that is not empty when the stores differ.
    if (lines.size() > limit) out += "... " + std::to_string(lines.size() - limit) + " more\n";
    return out;
}

// Each snapshot is its key count followed by key and value texts; one holding only k = "string
// {v}" takes 4 + 5 + 14 = 23 bytes. The number of snapshots is not written, since the end of the
// stream marks it. An empty snapshot still takes 4 bytes and so is read back as one.
void write_snapshots(int fd, const std::vector<StoreContents> &snapshots) {
    std::string out;
    for (const StoreContents &contents : snapshots) {
        const uint32_t count = static_cast<uint32_t>(contents.size());
        out.append(reinterpret_cast<const char *>(&count), sizeof count);
        for (const auto &[key, value] : contents) {
            put_string(out, key);
            put_string(out, value);
        }
    }
    // write() may accept only part, as a pipe does when it fills up, so the rest is sent from
    // where it stopped.
    for (std::size_t sent = 0; sent < out.size();) {
        const ssize_t n = write(fd, out.data() + sent, out.size() - sent);
        if (n <= 0) throw std::runtime_error("cannot write snapshots");
        sent += static_cast<std::size_t>(n);
    }
}

std::vector<StoreContents> read_snapshots(int fd) {
    Reader reader(fd);
    std::vector<StoreContents> snapshots;
    while (!reader.done()) {
        StoreContents contents;
        for (uint32_t count = reader.number(); count > 0; --count) {
            // The key is read in a statement of its own because an assignment evaluates its right
            // side first since C++17; reading both in one expression would swap key and value.
            std::string key = reader.text();
            contents[key] = reader.text();
        }
        snapshots.push_back(std::move(contents));
    }
    return snapshots;
}

}  // namespace testsupport
