// SPDX-License-Identifier: Apache-2.0
// Building the JSON array of an event's MessageArgs in a fixed buffer.
#pragma once

#include <cstddef>

namespace ipmi_redis::publisher::events {

// Appends to a caller's buffer; whatever does not fit is left out, and the
// array is always closed (an element that does not fit whole is not added).
class JsonArray {
  public:
    JsonArray(char *buffer, std::size_t size) noexcept;
    // A JSON string, escaped.
    void add_string(const char *text) noexcept;
    // Writes the closing bracket.
    void close() noexcept;

  private:
    bool begin_element() noexcept;
    bool put(const char *text, std::size_t length) noexcept;

    char *buffer_;
    std::size_t size_;
    std::size_t used_ = 0;
    std::size_t count_ = 0;
};

}  // namespace ipmi_redis::publisher::events
