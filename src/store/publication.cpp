// Publications whose failed writes are taken back (see publication.h).
#include "store/publication.h"

namespace ipmi_redis::store {

namespace {

// The record of the open publication: the last one of the log.
detail::UndoRecord *open_record(detail::Pipeline *pipeline) {
    if (pipeline == nullptr || pipeline->undo == nullptr || pipeline->undo->empty()) return nullptr;
    detail::UndoRecord &last = pipeline->undo->back();
    return last.last == detail::UndoRecord::kOpen ? &last : nullptr;
}

}  // namespace

Publication::Publication(redisContext *context) noexcept : context_(context) {
    detail::Pipeline *pipeline = detail::tracked(context);
    if (pipeline == nullptr || pipeline->undo == nullptr) return;
    // Publications do not nest; an inner one would make the outer one's
    // record ambiguous, so it is simply not tracked.
    if (open_record(pipeline) != nullptr) return;
    detail::UndoRecord record{};
    record.first = pipeline->resolved + static_cast<uint32_t>(pipeline->pending);
    record.last = detail::UndoRecord::kOpen;
    try {
        pipeline->undo->push_back(record);
    } catch (...) {
        return;  // no memory for the record: the publication goes untracked
    }
    open_ = true;
}

Publication::~Publication() {
    if (!open_) return;
    detail::Pipeline *pipeline = detail::tracked(context_);
    if (open_record(pipeline) != nullptr) pipeline->undo->pop_back();
}

void Publication::close(void *target, const void *before, std::size_t size) noexcept {
    if (!open_) return;
    open_ = false;
    detail::Pipeline *pipeline = detail::tracked(context_);
    detail::UndoRecord *record = open_record(pipeline);
    if (record == nullptr) return;
    record->last = pipeline->resolved + static_cast<uint32_t>(pipeline->pending);
    record->target = target;
    record->size = size;
    std::memcpy(record->before, before, size);
    std::memcpy(record->after, target, size);
    // Sent nothing, or every reply already read: decide now.
    detail::settle_publications(*pipeline);
}

}  // namespace ipmi_redis::store
