// SPDX-License-Identifier: Apache-2.0
// Reporting the passes of `run` (see pass_report.h).
#include "views/pass_report.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <map>
#include <stdexcept>

#include "input/output_file.h"
#include "publisher/fields.h"
#include "views/csv.h"
#include "views/pass_status_report.h"
#include "views/text_escape.h"

namespace simtool {

namespace pass_field = ipmi_redis::publisher::fields::pass;
namespace {

std::optional<long long> whole(const std::map<std::string, std::string> &fields, const char *name) {
    const auto found = fields.find(name);
    if (found == fields.end() || found->second.empty() || found->second[0] == '-')
        return std::nullopt;
    char *end = nullptr;
    const long long value = std::strtoll(found->second.c_str(), &end, 10);
    if (*end != '\0') return std::nullopt;
    return value;
}

}  // namespace

PassReporter::PassReporter(ReportSettings settings, SensorCatalog catalog,
                           const std::string &socket)
    : settings_(std::move(settings)), catalog_(std::move(catalog)), socket_(socket) {
    store_ = std::make_unique<StoreClient>(socket);
    // The store's count of error replies before the first pass.
    if (!settings_.status_key) error_replies_ = error_replies();
    record_ = settings_.record_file;
    if (settings_.record_path && !record_) record_ = create_recording(*settings_.record_path, true);
    // A store that an earlier run left readings in shows them until this
    // run publishes its own (threshold sensors from its second pass on):
    // they are recorded as pass 0, before the run, so that nobody takes
    // them for what the run's first pass did.
    if (record_) {
        std::string error;
        std::vector<SensorView> before;
        if (with_store(
                [&](StoreClient &store) {
                    before = read_sensor_views(store, read_chassis_id(store), catalog_);
                },
                error) &&
            !before.empty()) {
            PassEnd start{};
            start.time = std::chrono::system_clock::now();
            std::string rows;
            for (const auto &row : record_rows(start, before)) rows += csv_line(row);
            if (std::fwrite(rows.data(), 1, rows.size(), record_.get()) != rows.size() ||
                std::fflush(record_.get()) != 0)
                throw std::runtime_error("--record " + *settings_.record_path + ": " +
                                         std::strerror(errno));
        }
    }
}

std::shared_ptr<std::FILE> create_recording(const std::string &path, bool replace) {
    // The recording grows pass by pass, so it takes its name once its
    // header is written, and the passes are appended to it there.
    OutputFile made(path, replace ? Existing::kReplaceRegular : Existing::kRefuse,
                    "--record " + printable(path), 0644, " (give --force to replace it)");
    made.write(csv_line(kRecordColumns));
    made.commit(true);
    const int fd = made.release();
    std::shared_ptr<std::FILE> file(fdopen(fd, "w"), [](std::FILE *f) {
        if (f != nullptr) std::fclose(f);
    });
    if (!file) {
        close(fd);
        throw std::runtime_error("--record " + printable(path) + ": " + std::strerror(errno));
    }
    return file;
}

ChassisState read_chassis_state(StoreClient &store) {
    ViewParts parts;
    parts.chassis_state = true;
    const StoreView view = read_store_view(store, SensorCatalog(), parts);
    return {view.chassis_power, view.chassis_led};
}

ChassisChanges PassReporter::chassis_changes(const std::optional<ChassisState> &now) {
    ChassisChanges changes;
    if (!now) return changes;  // unknown this pass: compared at the next that is read
    const auto compare = [&](const char *what, const std::optional<std::string> &before,
                             const std::optional<std::string> &after) {
        if (before == after || !after) return;
        changes.changes.push_back(std::string(what) + " " + printable(before.value_or("none")) +
                                  " → " + printable(*after));
    };
    if (seen_chassis_) {
        compare("power", chassis_.power, now->power);
        compare("LED", chassis_.led, now->led);
    }
    chassis_ = *now;
    seen_chassis_ = true;
    return changes;
}

template <typename Read>
bool PassReporter::with_store(Read read, std::string &error) {
    // A store that did not answer within the timeout in this pass would
    // keep every later read of the pass waiting as long: the pass's report
    // costs one timeout, as the library's pass does, and the next pass asks
    // again.
    if (!hung_.empty()) {
        error = hung_;
        return false;
    }
    // A connection the store closed fails its first command; the second
    // try is on a new one.
    for (int attempt = 0; attempt < 2; ++attempt) {
        try {
            if (!store_) store_ = std::make_unique<StoreClient>(socket_);
            read(*store_);
            return true;
        } catch (const StoreReplyError &refused) {
            // The connection is fine; asking again would get the same answer.
            error = refused.what();
            return false;
        } catch (const StoreTimeout &hung) {
            // The reply may still come: the connection is out of step.
            store_.reset();
            error = hung_ = hung.what();
            return false;
        } catch (const std::runtime_error &failure) {
            store_.reset();
            error = failure.what();
        }
    }
    return false;
}

std::optional<std::vector<SensorView>> PassReporter::read_back(const PassEnd &end,
                                                               std::string &error,
                                                               ChassisState &chassis) {
    std::vector<SensorView> sensors;
    const bool read = with_store(
        [&](StoreClient &store) {
            // One view reading: the chassis id once, the chassis's state
            // and the sensor listing together.
            ViewParts parts;
            parts.chassis_state = true;
            parts.sensors = Members::kAll;
            StoreView view = read_store_view(store, catalog_, parts);
            chassis = {view.chassis_power, view.chassis_led};
            sensors = std::move(view.sensors);
        },
        error);
    if (!read) {
        if (gap_since_ == 0) {
            gap_since_ = end.pass;
            std::fprintf(stderr,
                         "ipmi-redis-sim: pass %u: cannot read the readings back (%s); trying "
                         "again every pass, the passes until then have no readings\n",
                         end.pass, printable(error).c_str());
        }
        return std::nullopt;
    }
    if (gap_since_ != 0) {
        const unsigned last = end.pass - 1;
        const std::string missed = last == gap_since_ ? "pass " + std::to_string(last) + " has"
                                                      : "passes " + std::to_string(gap_since_) +
                                                            "-" + std::to_string(last) + " have";
        std::fprintf(stderr, "ipmi-redis-sim: pass %u: the store answers again; %s no readings\n",
                     end.pass, missed.c_str());
        gap_since_ = 0;
    }
    return sensors;
}

std::optional<StoreTally> PassReporter::tally(const PassEnd &end) {
    if (settings_.status_key) return status_tally(end);
    return error_reply_tally();
}

std::optional<long long> PassReporter::error_replies() {
    std::optional<long long> count;
    std::string error;
    with_store(
        [&](StoreClient &store) {
            count = info_number(store.info("stats"), "total_error_replies");
        },
        error);
    return count;
}

StoreTally PassReporter::error_reply_tally() {
    StoreTally tally;
    const std::optional<long long> now = error_replies();
    if (!now) {
        error_replies_.reset();
        return tally;
    }
    // A store that restarted counts from 0 again; its refusals since are all new.
    tally.arrived = true;
    tally.failed = error_replies_ && *now >= *error_replies_ ? *now - *error_replies_ : *now;
    error_replies_ = now;
    return tally;
}

std::optional<StoreTally> PassReporter::status_tally(const PassEnd &end) {
    std::map<std::string, std::string> fields;
    std::string error;
    if (!with_store([&](StoreClient &store) { fields = store.hgetall(*settings_.status_key); },
                    error)) {
        StoreTally tally;
        tally.from_status = true;
        return tally;
    }
    // The library writes the status as its pass ends, so a Time older than
    // the pass's start is one of an earlier pass (or run): this pass's
    // status did not get through.
    const std::optional<long long> time =
        fields.count(pass_field::kTime) ? parse_utc_ms(fields.at(pass_field::kTime)) : std::nullopt;
    const long long started =
        std::chrono::duration_cast<std::chrono::milliseconds>(end.started.time_since_epoch())
            .count();
    const std::optional<long long> made = whole(fields, pass_field::kPublications);
    const std::optional<long long> failed = whole(fields, pass_field::kFailedPublications);
    StoreTally tally;
    tally.from_status = true;
    if (!time || *time < started || !made || !failed) return tally;
    tally.arrived = true;
    tally.publications = std::max(0LL, *made - publications_);
    tally.failed = std::max(0LL, *failed - failed_);
    publications_ = *made;
    failed_ = *failed;
    // The passes whose statuses did not get through are in these counts.
    if (const std::optional<long long> pass = whole(fields, pass_field::kPass)) {
        if (status_pass_ != 0 && *pass > status_pass_ + 1 &&
            *pass - status_pass_ - 1 < static_cast<long long>(end.pass))
            tally.first_pass = end.pass - static_cast<unsigned>(*pass - status_pass_ - 1);
        status_pass_ = static_cast<unsigned>(std::min<long long>(*pass, 4000000000LL));
    }
    return tally;
}

void PassReporter::operator()(const PassEnd &end) {
    hung_.clear();
    const bool reads = (settings_.json && settings_.readings) || record_;
    // What the store took is read before the read-back, whose own error
    // replies are then left out of the next pass's count.
    const std::optional<StoreTally> took = tally(end);
    std::string error;
    std::optional<std::vector<SensorView>> sensors;
    ChassisState chassis;
    if (reads) sensors = read_back(end, error, chassis);
    if (!settings_.status_key && reads) error_replies_ = error_replies();
    // The chassis's power and LED: read with the readings, or alone.
    std::optional<ChassisState> now;
    if (reads && sensors) {
        now = chassis;
    } else if (!reads) {
        ChassisState read;
        std::string ignored;
        if (with_store([&](StoreClient &store) { read = read_chassis_state(store); }, ignored))
            now = read;
    }
    const ChassisChanges changed = chassis_changes(now);
    if (settings_.json) {
        const bool with = settings_.readings;
        const std::string *failed = reads && !sensors ? &error : nullptr;
        std::printf("%s\n", pass_json(end, with && sensors ? &*sensors : nullptr,
                                      with ? failed : nullptr, took, now)
                                .dump()
                                .c_str());
    } else {
        std::printf("%s\n", pass_line(end, took, changed, settings_.timestamps).c_str());
    }
    if (record_) {
        std::string rows;
        if (sensors) {
            for (const auto &row : record_rows(end, *sensors, chassis)) rows += csv_line(row);
        } else {
            rows = csv_line(gap_row(end));
        }
        if (std::fwrite(rows.data(), 1, rows.size(), record_.get()) != rows.size() ||
            std::fflush(record_.get()) != 0) {
            throw std::runtime_error("--record " + *settings_.record_path + ": " +
                                     std::strerror(errno));
        }
    }
}

}  // namespace simtool
