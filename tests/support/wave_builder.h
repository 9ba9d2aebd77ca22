#pragma once
// Test-only builder of RIFF WAVE bytes: chunks with true or deliberately
// wrong lengths, the bodies of the chunks the editor knows, and whole files.
// Header-only so that fuzz targets and benchmarks can seed with it too.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "tests/support/le_bytes.h"

namespace VadTest {

// A chunk: code, the body's length (or `declared` in its place), the body,
// and a zero pad byte after an odd body unless `pad` is false.
inline std::string Chunk(std::string_view code, std::string_view body, std::optional<std::uint32_t> declared = {},
                         bool pad = true) {
  std::string bytes(code.substr(0, 4));
  bytes.resize(4, ' ');
  bytes += Le32(declared ? *declared : static_cast<std::uint32_t>(body.size()));
  bytes += body;
  if (pad && body.size() % 2 != 0) bytes.push_back('\0');
  return bytes;
}

// "fmt " body of PCM-like formats: the byte rate and block align follow
// from channels, rate and bits; `extension` follows the 16 bytes.
inline std::string FormatBody(std::uint16_t channels, std::uint32_t rate, std::uint16_t bits,
                              std::string_view extension = {}, std::uint16_t tag = 1) {
  const std::uint16_t blockAlign = static_cast<std::uint16_t>(channels * ((bits + 7) / 8));
  return Le16(tag) + Le16(channels) + Le32(rate) + Le32(rate * blockAlign) + Le16(blockAlign) + Le16(bits) +
         std::string(extension);
}

struct CuePointSpec {
  std::uint32_t id = 1;
  std::uint32_t sampleOffset = 0;
  std::uint32_t position = 0;
  std::string chunk = "data";
  std::uint32_t chunkStart = 0;
  std::uint32_t blockStart = 0;
};

// "cue " body; `count` in place of the number of points when given.
inline std::string CueBody(const std::vector<CuePointSpec>& points, std::optional<std::uint32_t> count = {}) {
  std::string body = Le32(count ? *count : static_cast<std::uint32_t>(points.size()));
  for (const CuePointSpec& p : points) {
    body += Le32(p.id) + Le32(p.position) + p.chunk.substr(0, 4) + Le32(p.chunkStart) + Le32(p.blockStart) +
            Le32(p.sampleOffset);
  }
  return body;
}

struct SegmentSpec {
  std::uint32_t cueId = 1;
  std::uint32_t length = 0;
  std::uint32_t loops = 1;
};

inline std::string PlaylistBody(const std::vector<SegmentSpec>& segments, std::optional<std::uint32_t> count = {}) {
  std::string body = Le32(count ? *count : static_cast<std::uint32_t>(segments.size()));
  for (const SegmentSpec& s : segments) body += Le32(s.cueId) + Le32(s.length) + Le32(s.loops);
  return body;
}

// voza body: the texts are cut or padded to their widths.
inline std::string VozaBody(std::string date, std::string time, std::string comment, std::uint32_t version = 1) {
  date.resize(10, '\0');
  time.resize(8, '\0');
  comment.resize(32, '\0');
  return Le32(version) + date + time + comment;
}

// "labl"/"note" body as the editor writes it: cue id, text, one zero byte
// (none for an empty text).
inline std::string LabelBody(std::uint32_t cueId, std::string_view text) {
  std::string body = Le32(cueId) + std::string(text);
  if (!text.empty()) body.push_back('\0');
  return body;
}

inline std::string LtxtBody(std::uint32_t cueId, std::uint32_t sampleLength, std::string_view purpose,
                            std::string_view text, std::uint16_t country = 0, std::uint16_t language = 0,
                            std::uint16_t dialect = 0, std::uint16_t codePage = 0) {
  return Le32(cueId) + Le32(sampleLength) + std::string(purpose.substr(0, 4)) + Le16(country) + Le16(language) +
         Le16(dialect) + Le16(codePage) + std::string(text);
}

// "file" body: `line` is written as given (add "\r\n" yourself).
inline std::string FileBody(std::uint32_t cueId, std::uint32_t mediaType, std::string_view line,
                            std::string_view data) {
  return Le32(cueId) + Le32(mediaType) + std::string(line) + std::string(data);
}

// A "LIST" chunk of `type` holding `chunks` (already framed).
inline std::string List(std::string_view type, std::string_view chunks, std::optional<std::uint32_t> declared = {}) {
  return Chunk("LIST", std::string(type) + std::string(chunks), declared);
}

// A whole file: "RIFF", its size (the true one unless `declared`), the form
// type, then the chunks as given.
inline std::string Riff(std::string_view chunks, std::optional<std::uint32_t> declared = {},
                        std::string_view form = "WAVE") {
  const std::string body = std::string(form) + std::string(chunks);
  return "RIFF" + Le32(declared ? *declared : static_cast<std::uint32_t>(body.size())) + body;
}

// The simplest valid file: 16-bit PCM with `samples` as its data bytes.
inline std::string PcmWave(std::uint16_t channels, std::uint32_t rate, std::string_view samples,
                           std::string_view more = {}) {
  return Riff(Chunk("fmt ", FormatBody(channels, rate, 16)) + Chunk("data", samples) + std::string(more));
}

// The 44-byte head of a 16-bit PCM file whose data chunk declares `dataBytes`
// that are not there: the caller appends them, or leaves a hole or a short end.
inline std::string PcmWaveHead(std::uint16_t channels, std::uint32_t rate, std::uint32_t dataBytes) {
  return Riff(Chunk("fmt ", FormatBody(channels, rate, 16)) + Chunk("data", {}, dataBytes), 36 + dataBytes);
}

}  // namespace VadTest
