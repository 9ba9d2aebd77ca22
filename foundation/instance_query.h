#pragma once
// Which running instance has a file open: the asking side, which any program
// that writes recordings uses (the editor before it opens a file, vad_marks
// before it saves one). Every editor instance listens on a Unix-domain
// socket "<pid>.sock" in a folder private to the user (the answering side is
// the editor's, app/instance_query.h). Only processes of the same user are
// asked or answered, and the asker waits a bounded time: an instance that
// does not answer in time counts as not having the file.
//
// Request: "VADQ", a 32-bit little-endian data word (0), a 32-bit
// little-endian byte count (at most kMaxPathBytes) and the path's bytes.
// Answer: a 32-bit little-endian 1 (the file is open there) or 0.

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <string>

namespace InstanceQuery {

constexpr std::uint32_t kMaxPathBytes = 4096;
constexpr std::chrono::milliseconds kDefaultTimeout{2000};
// "VADQ", the data word and the byte count.
constexpr std::size_t kRequestHeaderBytes = 12;

// "$XDG_RUNTIME_DIR/VAD/" when XDG_RUNTIME_DIR is an absolute path, else
// "VADInstances/" in the private temporary folder; made private to the user
// (0700, not a symlink, owned by the user). "" when it cannot be.
std::string GetDefaultFolder();

// The bytes of a request.
std::string EncodeRequest(std::uint32_t data, const std::string& path);
// The data word and the path's byte count from the first kRequestHeaderBytes
// bytes of a request; false when they are not a request's (another magic, a
// path longer than kMaxPathBytes).
bool DecodeRequestHeader(const char* bytes, std::uint32_t& data, std::uint32_t& length);
// The bytes of an answer.
std::string EncodeAnswer(bool open);
// The process at the other end of the connected socket `fd` is of our user.
bool IsPeerOurUser(int fd);

// Asks every instance with a socket in `folder` except `ownSocketPath`
// whether it has `path` open; true at the first that answers 1. Sockets
// nobody listens on any more are removed. Waits at most `timeout` in all.
// Any thread.
bool AskOtherInstances(const std::string& folder, const std::string& path,
                       std::chrono::milliseconds timeout = kDefaultTimeout, const std::string& ownSocketPath = {});

}  // namespace InstanceQuery
