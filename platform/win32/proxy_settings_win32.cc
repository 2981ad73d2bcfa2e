#include "platform/win32/proxy_settings_win32.h"

#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>

#include "platform/win32/windows_api.h"
// After windows.h:
#include <winhttp.h>

#include "platform/proxy_rules.h"
#include "platform/win32/wide_text.h"

namespace {

// How long a detection or a script may take before the settings that are
// written down count instead: both may involve the network.
constexpr std::chrono::seconds kAutomaticLimit(10);

// A string WinHTTP allocated, freed with it.
std::wstring TakeText(wchar_t* text) {
  if (!text) return {};
  std::wstring taken = text;
  GlobalFree(text);
  return taken;
}

// `work`'s result, run on a thread of its own so that a call that hangs
// ends at the limit (nullopt); the thread is then left to finish alone.
template <typename Result, typename Work>
std::optional<Result> WithinLimit(Work work) {
  struct Shared {
    std::mutex mutex;
    std::condition_variable done_signal;
    std::optional<Result> result;
  };
  auto shared = std::make_shared<Shared>();
  std::thread([shared, work = std::move(work)] {
    Result result = work();
    std::lock_guard<std::mutex> lock(shared->mutex);
    shared->result = std::move(result);
    shared->done_signal.notify_one();
  }).detach();
  std::unique_lock<std::mutex> lock(shared->mutex);
  shared->done_signal.wait_for(lock, kAutomaticLimit,
                               [&] { return shared->result.has_value(); });
  return shared->result;
}

// The configuration script that automatic detection (DHCP, then DNS) finds;
// empty when there is none.
std::wstring DetectScript() {
  wchar_t* found = nullptr;
  if (!WinHttpDetectAutoProxyConfigUrl(
          WINHTTP_AUTO_DETECT_TYPE_DHCP | WINHTTP_AUTO_DETECT_TYPE_DNS_A,
          &found))
    return {};
  return TakeText(found);
}

// What the script at `script` chooses for `url`.
struct ScriptAnswer {
  bool answered = false;  // false: the script could not be run
  std::wstring proxy;     // the proxy list; empty for a direct connection
  std::wstring bypass;
};

ScriptAnswer AskScript(const std::wstring& url, const std::wstring& script) {
  ScriptAnswer answer;
  HINTERNET session =
      WinHttpOpen(L"update", WINHTTP_ACCESS_TYPE_NO_PROXY,
                  WINHTTP_NO_PROXY_NAME, WINHTTP_NO_PROXY_BYPASS, 0);
  if (!session) return answer;
  WinHttpSetTimeouts(session, 5000, 5000, 5000, 5000);
  WINHTTP_AUTOPROXY_OPTIONS options{};
  options.dwFlags = WINHTTP_AUTOPROXY_CONFIG_URL;
  options.lpszAutoConfigUrl = script.c_str();
  options.fAutoLogonIfChallenged = TRUE;
  WINHTTP_PROXY_INFO info{};
  if (WinHttpGetProxyForUrl(session, url.c_str(), &options, &info)) {
    answer.answered = true;
    std::wstring proxy = TakeText(info.lpszProxy);
    answer.bypass = TakeText(info.lpszProxyBypass);
    if (info.dwAccessType == WINHTTP_ACCESS_TYPE_NAMED_PROXY)
      answer.proxy = std::move(proxy);
  }
  WinHttpCloseHandle(session);
  return answer;
}

}  // namespace

std::optional<TcpPeer> Win32ProxySettings::ProxyFor(const std::string& url,
                                                    const std::string& host,
                                                    bool tls) {
  WINHTTP_CURRENT_USER_IE_PROXY_CONFIG config{};
  if (!WinHttpGetIEProxyConfigForCurrentUser(&config)) return std::nullopt;
  std::wstring script = TakeText(config.lpszAutoConfigUrl);
  std::wstring proxy = TakeText(config.lpszProxy);
  std::wstring bypass = TakeText(config.lpszProxyBypass);

  // A detected script comes before the one written down, as in the
  // browser; the detection is asked once per run.
  if (config.fAutoDetect && !detected_) {
    detected_ = true;
    detected_script_ =
        WithinLimit<std::wstring>([] { return DetectScript(); })
            .value_or(L"");
  }
  if (config.fAutoDetect && !detected_script_.empty())
    script = detected_script_;
  if (!script.empty()) {
    const std::optional<ScriptAnswer> answer = WithinLimit<ScriptAnswer>(
        [url = Utf8ToWide(url), script] { return AskScript(url, script); });
    if (answer && answer->answered) {
      proxy = answer->proxy;
      bypass = answer->bypass;
    }
  }
  if (proxy.empty() || BypassListMatches(WideToUtf8(bypass), host))
    return std::nullopt;
  const std::string list = WideToUtf8(proxy);
  const std::string_view entry = WindowsProxyEntry(list, tls);
  if (entry.empty()) return std::nullopt;
  return ParseProxy(entry, 80);
}
