/*
 * Imitates a TLS session with a fixed hello and answer, followed by records of one length byte and
 * up to 255 bytes XORed with a mask; a zero length marks the close. Handshake has to return true
 * before Open is used, because both consume the same buffer of received bytes.
 */
#include "platform/testing/framing_tls.h"

#include <algorithm>

#include "base/failure.h"

namespace {

class FramingSession : public TlsSession {
 public:
  explicit FramingSession(std::string name) : name_(std::move(name)) {}

  bool Handshake(std::string_view received, std::string& to_send) override {
    if (!said_hello_) {
      said_hello_ = true;
      to_send.append(FramingTls::kHello);
    }
    pending_.append(received);
    const std::size_t size = FramingTls::kAccept.size();
    const std::string_view answer = std::string_view(pending_).substr(0, size);
    if (answer == FramingTls::kRefuse)
      throw Failure(ErrorKind::kUntrusted, "The peer is not trusted", "tls",
                    name_);
    // Compares only what has arrived, so a partial acceptance waits for more.
    if (answer != FramingTls::kAccept.substr(0, answer.size()))
      throw Failure(ErrorKind::kDamaged, "The peer does not speak framing",
                    "tls", name_);
    if (answer.size() < size) return false;
    // Bytes behind the answer stay buffered for Open.
    pending_.erase(0, size);
    return true;
  }

  void Seal(std::string_view plain, std::string& to_send) override {
    to_send += FramingTls::Records(plain);
  }

  bool Open(std::string_view received, std::string& plain) override {
    pending_.append(received);
    std::size_t at = 0;
    bool open = true;
    while (at < pending_.size()) {
      // Without the unsigned cast, a length above 127 could turn negative and become a huge size.
      const std::size_t length = static_cast<unsigned char>(pending_[at]);
      if (length == 0) {
        open = false;
        at = pending_.size();
        break;
      }
      // An incomplete record waits for the next call: length 5 with 3 bytes behind it gives 3 < 5.
      if (pending_.size() - at - 1 < length) break;
      for (std::size_t i = 0; i < length; ++i)
        plain.push_back(
            static_cast<char>(pending_[at + 1 + i] ^ FramingTls::kMask));
      at += 1 + length;
    }
    pending_.erase(0, at);
    if (!open) closed_ = true;
    return !closed_;
  }

 private:
  std::string name_;
  bool said_hello_ = false;
  bool closed_ = false;
  std::string pending_;
};

}  // namespace

std::string FramingTls::Records(std::string_view bytes, std::size_t most) {
  // Zero would never shorten the input, and more than 255 would not fit the length byte. With 255,
  // 600 bytes become records of 255, 255 and 90.
  most = std::clamp<std::size_t>(most, 1, 255);
  std::string records;
  while (!bytes.empty()) {
    const std::size_t length = std::min(most, bytes.size());
    records.push_back(static_cast<char>(length));
    for (char c : bytes.substr(0, length))
      records.push_back(static_cast<char>(c ^ kMask));
    bytes.remove_prefix(length);
  }
  return records;
}

std::unique_ptr<TlsSession> FramingTls::Connect(
    const std::string& server_name) {
  names.push_back(server_name);
  return std::make_unique<FramingSession>(server_name);
}
