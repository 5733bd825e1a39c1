// SPDX-License-Identifier: Apache-2.0
// Test support: whether a file is a well-formed PNG or SVG image, checked
// by parsing it, not by looking. A PNG must have its signature, an IHDR
// chunk first, an IEND chunk last, image data between, and a correct CRC on
// every chunk; an SVG must be well-formed XML (expat) whose root element
// is svg.
#pragma once

#include <expat.h>

#include <cstdint>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace imagecheck {

inline std::vector<unsigned char> read_bytes(const std::string &path) {
    std::ifstream in(path, std::ios::binary);
    return std::vector<unsigned char>((std::istreambuf_iterator<char>(in)),
                                      std::istreambuf_iterator<char>());
}

// CRC-32 as PNG defines it (ISO 3309, polynomial 0xEDB88320).
inline uint32_t crc32(const unsigned char *data, std::size_t size) {
    uint32_t crc = 0xFFFFFFFFu;
    for (std::size_t i = 0; i < size; ++i) {
        crc ^= data[i];
        for (int k = 0; k < 8; ++k) crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
    }
    return crc ^ 0xFFFFFFFFu;
}

inline uint32_t big_endian(const unsigned char *p) {
    return (uint32_t{p[0]} << 24) | (uint32_t{p[1]} << 16) | (uint32_t{p[2]} << 8) | p[3];
}

struct PngInfo {
    std::string error;  // empty for a well-formed file
    uint32_t width = 0, height = 0;
};

inline PngInfo check_png(const std::string &path) {
    static const unsigned char kSignature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    const std::vector<unsigned char> b = read_bytes(path);
    PngInfo info;
    if (b.size() < 8 || !std::equal(kSignature, kSignature + 8, b.begin())) {
        info.error = "no PNG signature";
        return info;
    }
    std::vector<std::string> chunks;
    for (std::size_t at = 8; at < b.size();) {
        if (b.size() - at < 12) {
            info.error = "a chunk is cut short at byte " + std::to_string(at);
            return info;
        }
        const uint32_t length = big_endian(&b[at]);
        if (length > b.size() - at - 12) {
            info.error = "a chunk runs past the end at byte " + std::to_string(at);
            return info;
        }
        const std::string type(reinterpret_cast<const char *>(&b[at + 4]), 4);
        if (crc32(&b[at + 4], length + 4) != big_endian(&b[at + 8 + length])) {
            info.error = "bad CRC on chunk " + type;
            return info;
        }
        if (type == "IHDR" && length == 13) {
            info.width = big_endian(&b[at + 8]);
            info.height = big_endian(&b[at + 12]);
        }
        chunks.push_back(type);
        at += 12 + length;
    }
    if (chunks.empty() || chunks.front() != "IHDR")
        info.error = "IHDR is not the first chunk";
    else if (chunks.back() != "IEND")
        info.error = "IEND is not the last chunk";
    else if (std::find(chunks.begin(), chunks.end(), "IDAT") == chunks.end())
        info.error = "no image data";
    return info;
}

struct SvgInfo {
    std::string error;  // empty for a well-formed SVG document
    std::string root;
    int elements = 0;
};

inline SvgInfo check_svg(const std::string &path) {
    const std::vector<unsigned char> b = read_bytes(path);
    SvgInfo info;
    XML_Parser parser = XML_ParserCreate(nullptr);
    XML_SetUserData(parser, &info);
    XML_SetStartElementHandler(parser, [](void *data, const XML_Char *name, const XML_Char **) {
        auto *i = static_cast<SvgInfo *>(data);
        if (i->elements++ == 0) i->root = name;
    });
    if (XML_Parse(parser, reinterpret_cast<const char *>(b.data()), static_cast<int>(b.size()),
                  1) == XML_STATUS_ERROR) {
        info.error = std::string(XML_ErrorString(XML_GetErrorCode(parser))) + " at line " +
                     std::to_string(XML_GetCurrentLineNumber(parser));
    } else if (info.root != "svg") {
        info.error = "the root element is <" + info.root + ">";
    }
    XML_ParserFree(parser);
    return info;
}

}  // namespace imagecheck
