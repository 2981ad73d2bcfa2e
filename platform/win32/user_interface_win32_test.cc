#include "platform/win32/user_interface_win32.h"

#include <gtest/gtest.h>

TEST(Win32UserInterfaceTest, QuitRequestOutlastsLettingMessagesRun) {
  Win32UserInterface ui;
  const UINT kEarlier = WM_APP + 1;
  PostThreadMessageA(GetCurrentThreadId(), kEarlier, 0, 0);
  ui.PostQuit();
  ui.ProcessMessages();
  MSG message;
  // What was queued before the request has run; the request is still there
  // for the message loop.
  ASSERT_TRUE(PeekMessageA(&message, nullptr, 0, 0, PM_REMOVE));
  EXPECT_EQ(message.message, static_cast<UINT>(WM_QUIT));
  EXPECT_FALSE(PeekMessageA(&message, nullptr, 0, 0, PM_REMOVE));
}
