// One attempt of an HTTP/1.0 GET, and the second through the fallback.
#include "net/http_get.h"

#include <exception>
#include <string_view>

#include "net/buffered_output.h"
#include "net/response_reader.h"
#include "platform/failure.h"

namespace {

// Closes the connection on every way out of an attempt.
struct CloseOnExit {
  TcpClient& socket;
  ~CloseOnExit() { socket.Close(); }
};

std::int32_t WrappingAdd(std::int32_t counter, std::size_t count) {
  return static_cast<std::int32_t>(static_cast<std::uint32_t>(counter) +
                                   static_cast<std::uint32_t>(count));
}

// The connection's part of an attempt: from opening to the end of the
// receive loop. Every failure is thrown.
void Transfer(DownloadContext& context, const std::string& host,
              const std::string& path, TcpClient& socket, int mode,
              BufferedOutput& file, std::string& text) {
  socket.Open();
  const std::string request =
      "GET " + path + "   HTTP/1.0\r\nHost: " + host + "\r\n\r\n";
  int sent;
  while ((sent = socket.Send(request)) == -1) {
  }
  if (sent <= 0) throw Failure("The request was not sent");

  ResponseReader reader;
  std::int32_t counter = 0;
  char buffer[kReceiveSize];
  for (;;) {
    const int received = socket.Receive(buffer, kReceiveSize);
    if (received < 0 || received > kReceiveSize)
      throw Failure("The connection gave an impossible count");
    const std::string_view body =
        reader.Take(std::string_view(buffer, received));
    if (reader.header_complete()) {
      if (mode == kFileMode) {
        counter = WrappingAdd(counter, body.size());
        file.Write(body);
        context.progress->Show(counter, reader.content_length(),
                               received == 0);
        if (received == 0 || counter == reader.content_length())
          socket.Close();
      } else {
        if (text.size() + body.size() > kTextCap)
          throw Failure("The document is too long");
        text.append(body);
        if (received == 0 || (!body.empty() && body.back() == '@'))
          socket.Close();
      }
    }
    if (received == 0) break;
  }
  if (mode == kFileMode) context.DownloadDone = 1;
  file.Close();
  socket.Close();
}

}  // namespace

void HttpGet(DownloadContext& context, const std::string& host,
             std::string path, const std::string& target, TcpClient& socket,
             int mode, std::string& text) {
  text.clear();
  if (path.empty() || path[0] != '/') path = "/" + path;
  // Outside the attempt's failure handling: this one reaches the caller.
  BufferedOutput file(target.empty()
                          ? nullptr
                          : context.platform.files.CreateOutputFile(target));
  CloseOnExit close_connection{socket};
  if (context.DownloadState == 3) {
    socket.SetHost("");
    socket.SetAddress(context.FallbackAddress);
  } else {
    socket.SetAddress("");
    socket.SetHost(host);
  }
  socket.SetPort(kHttpPort);
  socket.SetTimeLimits(kOpenTimeLimitMs, kReceiveTimeLimitMs);

  try {
    Transfer(context, host, path, socket, mode, file, text);
    return;
  } catch (const std::exception&) {
    // Every failure of the attempt is handled below.
  }
  // What was stored reaches the disk before anything else happens.
  try {
    file.Close();
  } catch (const std::exception&) {
  }
  switch (context.DownloadState) {
    case 1:
    case 2: {
      const bool file_mode = context.DownloadState == 1;
      context.DownloadState = 3;
      socket.Close();
      HttpGet(context, "", path,
              file_mode ? context.platform.files.ExecutableFolder() +
                              kPackageFile
                        : std::string(),
              socket, mode, text);
      break;
    }
    case 3:
      context.platform.ui.ShowMessageBox("Error", "Update Sever Error.",
                                         BoxIcon::kError);
      socket.Close();
      break;
  }
}
