#include "base/command_line.h"

#include <gtest/gtest.h>

TEST(CommandLineTest, SplitsAsTheUpdaterReadsItsOwn) {
  struct Case {
    const char* command_line;
    std::vector<std::string> arguments;
    const char* after_program_name;
  } cases[] = {
      {"update.exe -open \"report 1.txt\"", {"update.exe", "-open", "report 1.txt"},
       "-open \"report 1.txt\""},
      // A backslash is an ordinary character, also before a quote.
      {"update.exe \"C:\\My Dir\\\" next", {"update.exe", "C:\\My Dir\\", "next"},
       "\"C:\\My Dir\\\" next"},
      {"\"C:\\Program Files\\Velto\\update.exe\"   a  b ",
       {"C:\\Program Files\\Velto\\update.exe", "a", "b"}, "a  b "},
      // Empty quotes are an empty argument; tabs and other control
      // characters separate like blanks.
      {"update.exe a \"\" b", {"update.exe", "a", "", "b"}, "a \"\" b"},
      {"update.exe\ta\x01" "b", {"update.exe", "a", "b"}, "a\x01" "b"},
      {"update.exe \" \"", {"update.exe", " "}, "\" \""},
      // A quote opens a stretch in the middle of an argument too, and one
      // left open runs to the end.
      {"update.exe a\"b c\"d \"e f", {"update.exe", "ab cd", "e f"},
       "a\"b c\"d \"e f"},
      {"update.exe r\xC3\xA9sum\xC3\xA9.txt", {"update.exe", "r\xC3\xA9sum\xC3\xA9.txt"},
       "r\xC3\xA9sum\xC3\xA9.txt"},
      {"update.exe   ", {"update.exe"}, ""},
      {"", {}, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.command_line);
    EXPECT_EQ(SplitCommandLine(c.command_line), c.arguments);
    EXPECT_EQ(AfterProgramName(c.command_line), c.after_program_name);
  }
}
