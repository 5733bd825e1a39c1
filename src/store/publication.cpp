// SPDX-License-Identifier: Apache-2.0
// Publications whose failed writes leave their record unknown (see
// publication.h).
#include "store/publication.h"

namespace ipmi_redis::store {

namespace {

// The record of the open publication: the last one of the log.
detail::PublicationRecord *open_record(detail::Pipeline *pipeline) {
    if (pipeline == nullptr || pipeline->publications == nullptr ||
        pipeline->publications->empty()) {
        return nullptr;
    }
    detail::PublicationRecord &last = pipeline->publications->back();
    return last.last == detail::PublicationRecord::kOpen ? &last : nullptr;
}

// Targets whose publication failed with WRONGTYPE. Plain data, zero at load
// and at the start of every thread.
constexpr int kWrongTypeTargets = 16;
thread_local const void *t_wrong_type[kWrongTypeTargets];
thread_local int t_wrong_types;

}  // namespace

namespace detail {

void note_wrong_type(const void *target) noexcept {
    for (int i = 0; i < t_wrong_types; ++i) {
        if (t_wrong_type[i] == target) return;
    }
    // Full: the oldest goes; its publication fails again and is noted again.
    if (t_wrong_types == kWrongTypeTargets) {
        for (int i = 1; i < kWrongTypeTargets; ++i) t_wrong_type[i - 1] = t_wrong_type[i];
        --t_wrong_types;
    }
    t_wrong_type[t_wrong_types++] = target;
}

}  // namespace detail

bool Publication::take_wrong_type(const void *target) noexcept {
    for (int i = 0; i < t_wrong_types; ++i) {
        if (t_wrong_type[i] != target) continue;
        t_wrong_type[i] = t_wrong_type[--t_wrong_types];
        return true;
    }
    return false;
}

Publication::Publication(redisContext *context, Tally tally) noexcept : context_(context) {
    detail::Pipeline *pipeline = detail::tracked(context);
    if (pipeline == nullptr || pipeline->publications == nullptr) return;
    // Publications do not nest; an inner one would make the outer one's
    // record ambiguous, so it is simply not tracked.
    if (open_record(pipeline) != nullptr) return;
    detail::PublicationRecord record{};
    record.first = pipeline->resolved + static_cast<uint32_t>(pipeline->pending);
    record.last = detail::PublicationRecord::kOpen;
    record.tallied = tally == Tally::kCounted;
    try {
        pipeline->publications->push_back(record);
    } catch (...) {
        return;  // no memory for the record: the publication goes untracked
    }
    open_ = true;
}

Publication::~Publication() {
    if (!open_) return;
    detail::Pipeline *pipeline = detail::tracked(context_);
    if (open_record(pipeline) != nullptr) pipeline->publications->pop_back();
}

void Publication::close(void *target, const void *unknown, std::size_t size) noexcept {
    if (!open_) return;
    open_ = false;
    detail::Pipeline *pipeline = detail::tracked(context_);
    detail::PublicationRecord *record = open_record(pipeline);
    if (record == nullptr) return;
    record->last = pipeline->resolved + static_cast<uint32_t>(pipeline->pending);
    record->target = target;
    record->size = size;
    std::memcpy(record->unknown, unknown, size);
    // Sent nothing and nothing failed: there is nothing to decide, and
    // nothing is kept for it (most publications of a steady pass are these).
    if (record->first == record->last && !record->failed) {
        pipeline->publications->pop_back();
        return;
    }
    // Every reply already read: decide now. While replies are outstanding
    // the record waits for the drain that reads them, which settles all the
    // records of the pass in one walk.
    if (pipeline->pending == 0) detail::settle_publications(*pipeline);
}

}  // namespace ipmi_redis::store
