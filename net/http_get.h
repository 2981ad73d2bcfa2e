// One attempt of an HTTP/1.0 GET over the form's client socket, with the
// second attempt through the fallback address when the first fails.
#pragma once

#include <cstdint>
#include <string>

#include "net/progress_display.h"
#include "platform/platform.h"

inline constexpr int kHttpPort = 80;
inline constexpr int kOpenTimeLimitMs = 15 * 1000;
inline constexpr int kReceiveTimeLimitMs = 30 * 1000;
/// The most a single receive asks for.
inline constexpr int kReceiveSize = 128;
/// A text-mode body may not grow past this.
inline constexpr std::size_t kTextCap = 1024 * 1024;
/// Mode 1 stores the body in the package file; every other mode collects it.
inline constexpr int kFileMode = 1;
inline constexpr int kTextMode = 2;
/// The package file in the executable's folder, the target of both modes.
inline constexpr char kPackageFile[] = "u.zip";

/// What a download works with besides its arguments: the system services
/// and the form's fields, all of which outlive it.
struct DownloadContext {
  Platform& platform;
  std::int32_t& DownloadState;  // 1 or 2 for the first attempt, then 3
  std::int32_t& DownloadDone;   // set to 1 when a file-mode receive loop ends
  const std::string& FallbackAddress;
  ProgressDisplay* progress = nullptr;  // required in file mode
};

/// One attempt: opens `target` (created or emptied; none when empty), sends
/// "GET path   HTTP/1.0" with the Host `host` (the address FallbackAddress
/// instead when DownloadState is 3) to port 80, and stores the body in the
/// file (file mode, up to Content-Length or the server's close) or in
/// `text` (text mode, up to a receive that ends in "@" or the close).
/// A failure of the connection, of the response or of the file leads to
/// the second attempt, or after a second attempt to the one "Update Sever
/// Error." box; the attempt then returns normally. Only a target that
/// cannot be opened throws, as Failure.
void HttpGet(DownloadContext& context, const std::string& host,
             std::string path, const std::string& target, TcpClient& socket,
             int mode, std::string& text);
