// Watches the top-level windows of the other programs in its Wine prefix
// for the tests: writes one line to the log file each time a window appears,
// changes or goes, and answers message boxes.
//
//   box_watcher LOGFILE
//
// Log lines (texts hex-encoded UTF-8, handles in hex):
//   window hwnd=H class=T caption=T visible=0|1 iconic=0|1 topmost=0|1
//          owner=H style=H exstyle=H rect=L,T,R,B client=W,H
//          [text=T icon=none|error|warning|information|other buttons=T]
//          [bar=POS,MIN,MAX,L,T,W,H marquee=0|1 label=T,L,T]
//   busy hwnd=H      the window did not answer a question about it in
//                    two seconds; it is reported once it answers again
//   gone hwnd=H
//   foreground hwnd=H
//   answered hwnd=H how=ok|esc|close
//   done COMMAND
// Commands, one per line on standard input:
//   answer ok|esc|close|none   how to answer boxes from now on (default ok)
//   minimize TITLE             ShowWindow(SW_MINIMIZE) on that window
//   close TITLE                WM_CLOSE to it
//   syscommand-close TITLE     WM_SYSCOMMAND SC_CLOSE, as the taskbar does
//   escape TITLE               the Esc key's WM_KEYDOWN to it
//   alt-f4 TITLE               Alt+F4's WM_SYSKEYDOWN to it
//   foreground-self            a window of its own, made the foreground one
//   end-session TITLE          WM_QUERYENDSESSION, then WM_ENDSESSION, to
//                              the application window (class TApplication)
//                              of that title, as a log-off sends them
//   screenshot PATH            the whole screen as a PNG file
//   quit
#include <windows.h>
#include <commctrl.h>
#include <zlib.h>

#include <cstdio>
#include <iterator>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "tests/wine/test_text.h"

namespace {

std::string Handle(HWND window) {
  char text[32];
  std::snprintf(text, sizeof text, "%llx",
                static_cast<unsigned long long>(
                    reinterpret_cast<ULONG_PTR>(window)));
  return text;
}

std::string Number(long long value) { return std::to_string(value); }

std::string HexNumber(unsigned long long value) {
  char text[32];
  std::snprintf(text, sizeof text, "%llx", value);
  return text;
}

// Window texts of other processes, through WM_GETTEXT (which the system
// carries across processes).
std::string Text(HWND window) {
  wchar_t text[4096];
  LRESULT n = SendMessageTimeoutW(window, WM_GETTEXT, 4096,
                                  reinterpret_cast<LPARAM>(text),
                                  SMTO_ABORTIFHUNG, 1000, nullptr)
                  ? static_cast<LRESULT>(wcslen(text))
                  : 0;
  return Utf8(std::wstring(text, n));
}

std::string ClassOf(HWND window) {
  wchar_t name[256];
  int n = GetClassNameW(window, name, 256);
  return Utf8(std::wstring(name, n > 0 ? n : 0));
}

BOOL CALLBACK Collect(HWND window, LPARAM list) {
  reinterpret_cast<std::vector<HWND>*>(list)->push_back(window);
  return TRUE;
}

std::vector<HWND> Children(HWND parent) {
  std::vector<HWND> children;
  EnumChildWindows(parent, Collect, reinterpret_cast<LPARAM>(&children));
  return children;
}

// The kind of icon a message box shows, told by the colours on the screen:
// the error icon is red, the warning icon yellow, the information and
// question icons blue. "unpainted" while its place shows one colour only:
// a box is on the screen a moment before it is drawn.
std::string IconKind(HWND icon) {
  RECT r;
  GetWindowRect(icon, &r);
  int width = r.right - r.left, height = r.bottom - r.top;
  if (width <= 0 || height <= 0) return "other";
  HDC screen = GetDC(nullptr);
  HDC memory = CreateCompatibleDC(screen);
  BITMAPINFO info = {};
  info.bmiHeader.biSize = sizeof info.bmiHeader;
  info.bmiHeader.biWidth = width;
  info.bmiHeader.biHeight = -height;
  info.bmiHeader.biPlanes = 1;
  info.bmiHeader.biBitCount = 32;
  void* bits = nullptr;
  HBITMAP bitmap =
      CreateDIBSection(memory, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
  HGDIOBJ old = SelectObject(memory, bitmap);
  BitBlt(memory, 0, 0, width, height, screen, r.left, r.top, SRCCOPY);
  GdiFlush();
  int red = 0, yellow = 0, blue = 0;
  bool uniform = true;
  const auto* pixels = static_cast<const unsigned char*>(bits);
  for (int i = 0; i < width * height; ++i) {
    int b = pixels[4 * i], g = pixels[4 * i + 1], rr = pixels[4 * i + 2];
    uniform = uniform && b == pixels[0] && g == pixels[1] && rr == pixels[2];
    if (rr > 150 && g < 110 && b < 110) ++red;
    else if (rr > 150 && g > 150 && b < 110) ++yellow;
    else if (b > 150 && rr < 110) ++blue;
  }
  SelectObject(memory, old);
  DeleteObject(bitmap);
  DeleteDC(memory);
  ReleaseDC(nullptr, screen);
  if (uniform) return "unpainted";
  int enough = width * height / 10;
  if (red > enough && red > yellow && red > blue) return "error";
  if (yellow > enough && yellow > blue) return "warning";
  if (blue > enough) return "information";
  return "other";
}

// A child's place in its parent's client area: L,T,W,H.
std::string PlaceInParent(HWND child) {
  RECT r;
  GetWindowRect(child, &r);
  MapWindowPoints(nullptr, GetParent(child), reinterpret_cast<POINT*>(&r), 2);
  return Number(r.left) + "," + Number(r.top) + "," +
         Number(r.right - r.left) + "," + Number(r.bottom - r.top);
}

// Asks another program's window something. Its program may be busy for a
// while, and a watcher that waited for it would report nothing else in the
// meantime: false when it did not answer in two seconds.
bool Ask(HWND window, UINT message, WPARAM wparam, LPARAM lparam,
         LRESULT& answer) {
  DWORD_PTR result = 0;
  if (!SendMessageTimeoutW(window, message, wparam, lparam, SMTO_ABORTIFHUNG,
                           2000, &result))
    return false;
  answer = static_cast<LRESULT>(result);
  return true;
}

// The window's log line; nullopt when it did not answer.
std::optional<std::string> Describe(HWND window) {
  std::string cls = ClassOf(window);
  LONG_PTR style = GetWindowLongPtrW(window, GWL_STYLE);
  LONG_PTR ex_style = GetWindowLongPtrW(window, GWL_EXSTYLE);
  RECT r, client;
  GetWindowRect(window, &r);
  GetClientRect(window, &client);
  std::string line = "window hwnd=" + Handle(window) + " class=" + Hex(cls) +
                     " caption=" + Hex(Text(window)) +
                     " visible=" + Number(IsWindowVisible(window) ? 1 : 0) +
                     " iconic=" + Number(IsIconic(window) ? 1 : 0) +
                     " topmost=" + Number(ex_style & WS_EX_TOPMOST ? 1 : 0) +
                     " owner=" + Handle(GetWindow(window, GW_OWNER)) +
                     " style=" + HexNumber(static_cast<ULONG>(style)) +
                     " exstyle=" + HexNumber(static_cast<ULONG>(ex_style)) +
                     " rect=" + Number(r.left) + "," + Number(r.top) + "," +
                     Number(r.right) + "," + Number(r.bottom) +
                     " client=" + Number(client.right) + "," +
                     Number(client.bottom);
  if (cls == "#32770") {
    std::string icon = "none", buttons;
    for (HWND child : Children(window)) {
      if (!IsWindowVisible(child)) continue;
      std::string child_class = ClassOf(child);
      LONG_PTR child_style = GetWindowLongPtrW(child, GWL_STYLE);
      LRESULT has_icon = 0;
      if (child_class == "Static" && (child_style & SS_TYPEMASK) == SS_ICON) {
        if (!Ask(child, STM_GETICON, 0, 0, has_icon)) return std::nullopt;
        if (has_icon) icon = IconKind(child);
      }
      if (child_class == "Button") {
        if (!buttons.empty()) buttons += '|';
        buttons += Text(child);
      }
    }
    HWND text = GetDlgItem(window, 0xFFFF);
    line += " text=" + Hex(text ? Text(text) : "") + " icon=" + icon +
            " buttons=" + Hex(buttons);
  }
  for (HWND child : Children(window)) {
    std::string child_class = ClassOf(child);
    if (child_class == "msctls_progress32") {
      LRESULT position = 0, low = 0, high = 0;
      if (!Ask(child, PBM_GETPOS, 0, 0, position) ||
          !Ask(child, PBM_GETRANGE, TRUE, 0, low) ||
          !Ask(child, PBM_GETRANGE, FALSE, 0, high))
        return std::nullopt;
      line += " bar=" + Number(position) + "," + Number(low) + "," +
              Number(high) + "," + PlaceInParent(child) + " marquee=" +
              ((GetWindowLongPtrW(child, GWL_STYLE) & PBS_MARQUEE) ? "1"
                                                                   : "0");
    } else if (child_class == "Static" && cls != "#32770") {
      line += " label=" + Hex(Text(child)) + "," + PlaceInParent(child);
    }
  }
  return line;
}

void PutBigEndian32(std::string& out, unsigned long value) {
  for (int shift = 24; shift >= 0; shift -= 8)
    out += static_cast<char>((value >> shift) & 0xFF);
}

// Appends one PNG chunk: length, type, data and the CRC of type and data.
void PutChunk(std::string& png, const char* type, const std::string& data) {
  PutBigEndian32(png, data.size());
  const std::string body = type + data;
  png += body;
  PutBigEndian32(png, crc32(0, reinterpret_cast<const Bytef*>(body.data()),
                            body.size()));
}

// The whole screen as an 8-bit RGB PNG file: each row a filter byte (none)
// and its pixels, all compressed with zlib into one IDAT chunk.
bool WriteScreenshot(const std::wstring& path) {
  const int width = GetSystemMetrics(SM_CXSCREEN);
  const int height = GetSystemMetrics(SM_CYSCREEN);
  BITMAPINFOHEADER header = {};
  header.biSize = sizeof header;
  header.biWidth = width;
  header.biHeight = -height;  // top-down, as PNG rows go
  header.biPlanes = 1;
  header.biBitCount = 32;
  header.biCompression = BI_RGB;
  std::vector<unsigned char> pixels(4 * width * height);

  HDC screen = GetDC(nullptr);
  HDC memory = CreateCompatibleDC(screen);
  HBITMAP bitmap = CreateCompatibleBitmap(screen, width, height);
  HGDIOBJ old = SelectObject(memory, bitmap);
  BitBlt(memory, 0, 0, width, height, screen, 0, 0, SRCCOPY);
  SelectObject(memory, old);
  int rows = GetDIBits(memory, bitmap, 0, height, pixels.data(),
                       reinterpret_cast<BITMAPINFO*>(&header),
                       DIB_RGB_COLORS);
  DeleteObject(bitmap);
  DeleteDC(memory);
  ReleaseDC(nullptr, screen);
  if (rows != height) return false;

  std::string raw;
  raw.reserve((3 * width + 1) * height);
  for (int y = 0; y < height; ++y) {
    raw += '\0';
    const unsigned char* p = &pixels[4 * width * y];
    for (int x = 0; x < width; ++x, p += 4) {  // B, G, R, unused
      raw += static_cast<char>(p[2]);
      raw += static_cast<char>(p[1]);
      raw += static_cast<char>(p[0]);
    }
  }
  uLongf packed_size = compressBound(raw.size());
  std::string packed(packed_size, '\0');
  if (compress2(reinterpret_cast<Bytef*>(&packed[0]), &packed_size,
                reinterpret_cast<const Bytef*>(raw.data()), raw.size(),
                Z_BEST_SPEED) != Z_OK)
    return false;
  packed.resize(packed_size);

  std::string ihdr;
  PutBigEndian32(ihdr, width);
  PutBigEndian32(ihdr, height);
  ihdr += std::string("\x08\x02\x00\x00\x00", 5);  // 8 bits, RGB
  std::string png("\x89PNG\r\n\x1a\n", 8);
  PutChunk(png, "IHDR", ihdr);
  PutChunk(png, "IDAT", packed);
  PutChunk(png, "IEND", "");

  FILE* file = _wfopen(path.c_str(), L"wb");
  if (!file) return false;
  bool written = std::fwrite(png.data(), 1, png.size(), file) == png.size();
  return std::fclose(file) == 0 && written;
}

struct Watcher {
  FILE* log = nullptr;
  std::string answer = "ok";
  std::map<HWND, std::string> seen;
  std::set<HWND> answered;
  std::set<HWND> busy;  // reported as not answering, until they answer
  HWND foreground = nullptr;
  HWND own_window = nullptr;

  void Write(const std::string& line) {
    std::fputs((line + "\n").c_str(), log);
    std::fflush(log);
  }

  std::vector<HWND> TopLevelWindows() {
    std::vector<HWND> windows;
    EnumWindows(Collect, reinterpret_cast<LPARAM>(&windows));
    return windows;
  }

  void Scan() {
    std::set<HWND> present;
    const DWORD self = GetCurrentProcessId();
    for (HWND window : TopLevelWindows()) {
      DWORD process = 0;
      GetWindowThreadProcessId(window, &process);
      if (process == self) continue;
      std::string cls = ClassOf(window);
      if (cls == "IME" || cls == "MSCTFIME UI") continue;
      if (!IsWindowVisible(window) && Text(window).empty()) continue;
      present.insert(window);
      const std::optional<std::string> described = Describe(window);
      if (!described) {
        if (busy.insert(window).second) Write("busy hwnd=" + Handle(window));
        continue;
      }
      busy.erase(window);
      const std::string& line = *described;
      // A box is reported once it is drawn, so that what the tests read of
      // it is what the user sees.
      if (line.find(" icon=unpainted ") != std::string::npos) continue;
      auto known = seen.find(window);
      const bool unchanged = known != seen.end() && known->second == line;
      // An answered box is on its way out: its controls go before the box
      // does, and a state without its text is not what the user saw.
      if (answered.count(window)) continue;
      if (!unchanged) {
        seen[window] = line;
        Write(line);
      }
      // A box is answered once it has been reported as it stays, so that
      // its text is in the log even when it is filled in after it shows.
      if (cls == "#32770" && IsWindowVisible(window) && unchanged)
        Answer(window);
    }
    for (auto it = seen.begin(); it != seen.end();) {
      if (present.count(it->first)) {
        ++it;
      } else {
        Write("gone hwnd=" + Handle(it->first));
        answered.erase(it->first);
        it = seen.erase(it);
      }
    }
    for (auto it = busy.begin(); it != busy.end();)
      it = present.count(*it) ? std::next(it) : busy.erase(it);
    HWND now = GetForegroundWindow();
    if (now != foreground) {
      foreground = now;
      Write("foreground hwnd=" + Handle(now));
    }
  }

  void Answer(HWND box) {
    if (answer == "none" || answered.count(box)) return;
    answered.insert(box);
    if (answer == "ok") {
      PostMessageW(box, WM_COMMAND, IDOK, 0);
    } else if (answer == "esc") {
      // The key goes where the box has its keyboard focus, as a key
      // pressed by the user would.
      GUITHREADINFO gui = {};
      gui.cbSize = sizeof gui;
      HWND target = box;
      if (GetGUIThreadInfo(GetWindowThreadProcessId(box, nullptr), &gui) &&
          gui.hwndFocus)
        target = gui.hwndFocus;
      PostMessageW(target, WM_KEYDOWN, VK_ESCAPE, 0x00010001);
      PostMessageW(target, WM_KEYUP, VK_ESCAPE, 0xC0010001);
    } else if (answer == "close") {
      PostMessageW(box, WM_SYSCOMMAND, SC_CLOSE, 0);
    }
    Write("answered hwnd=" + Handle(box) + " how=" + answer);
  }

  // Returns false on "quit".
  bool Run(const std::string& command) {
    std::string verb = command.substr(0, command.find(' '));
    std::string argument =
        command.find(' ') == std::string::npos
            ? ""
            : command.substr(command.find(' ') + 1);
    if (verb == "quit") return false;
    HWND target = argument.empty()
                      ? nullptr
                      : FindWindowW(nullptr, Wide(argument).c_str());
    if (verb == "answer") {
      answer = argument;
    } else if (verb == "minimize" && target) {
      ShowWindow(target, SW_MINIMIZE);
    } else if (verb == "close" && target) {
      PostMessageW(target, WM_CLOSE, 0, 0);
    } else if (verb == "syscommand-close" && target) {
      PostMessageW(target, WM_SYSCOMMAND, SC_CLOSE, 0);
    } else if (verb == "escape" && target) {
      PostMessageW(target, WM_KEYDOWN, VK_ESCAPE, 1);
    } else if (verb == "alt-f4" && target) {
      // As the keyboard brings it: F4 with the context (Alt) bit set.
      PostMessageW(target, WM_SYSKEYDOWN, VK_F4, 1 | (1L << 29));
    } else if (verb == "screenshot") {
      if (!WriteScreenshot(Wide(argument))) {
        Write("failed " + command);
        return true;
      }
    } else if (verb == "end-session") {
      HWND application = FindWindowW(L"TApplication", Wide(argument).c_str());
      if (!application) {
        Write("failed " + command);
        return true;
      }
      DWORD_PTR result = 0;
      SendMessageTimeoutW(application, WM_QUERYENDSESSION, 0, ENDSESSION_LOGOFF,
                          SMTO_ABORTIFHUNG, 5000, &result);
      SendMessageTimeoutW(application, WM_ENDSESSION, TRUE, ENDSESSION_LOGOFF,
                          SMTO_ABORTIFHUNG, 5000, &result);
    } else if (verb == "foreground-self") {
      if (!own_window)
        own_window = CreateWindowExW(0, L"STATIC", L"box watcher",
                                     WS_OVERLAPPED | WS_VISIBLE, 0, 0, 200,
                                     100, nullptr, nullptr, nullptr, nullptr);
      SetForegroundWindow(own_window);
    } else {
      Write("failed " + command);
      return true;
    }
    Write("done " + command);
    return true;
  }
};

std::mutex commands_mutex;
std::vector<std::string> commands;
bool input_closed = false;

void ReadCommands() {
  char line[4096];
  while (std::fgets(line, sizeof line, stdin)) {
    std::string command(line);
    while (!command.empty() &&
           (command.back() == '\n' || command.back() == '\r'))
      command.pop_back();
    std::lock_guard<std::mutex> lock(commands_mutex);
    commands.push_back(command);
  }
  std::lock_guard<std::mutex> lock(commands_mutex);
  input_closed = true;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fputs("usage: box_watcher LOGFILE\n", stderr);
    return 2;
  }
  Watcher watcher;
  watcher.log = std::fopen(argv[1], "ab");
  if (!watcher.log) return 1;
  std::thread(ReadCommands).detach();
  watcher.Write("started");
  for (;;) {
    std::vector<std::string> pending;
    bool closed;
    {
      std::lock_guard<std::mutex> lock(commands_mutex);
      pending.swap(commands);
      closed = input_closed;
    }
    for (const std::string& command : pending)
      if (!watcher.Run(command)) return 0;
    if (closed) return 0;
    watcher.Scan();
    MSG message;
    while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE))
      DispatchMessageW(&message);
    Sleep(25);
  }
}
