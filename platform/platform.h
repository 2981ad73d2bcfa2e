// The set of system services the run is given; tests pass fakes.
#pragma once

#include "platform/archive.h"
#include "platform/browser.h"
#include "platform/clock.h"
#include "platform/files.h"
#include "platform/processes.h"
#include "platform/tcp_client.h"
#include "platform/user_interface.h"

struct Platform {
  Files& files;
  Processes& processes;
  UserInterface& ui;
  TcpClient& tcp;  // the form's one client socket, `ClientSocket1`
  Clock& clock;
  Archives& archives;
  Browser& browser;
};

/// The services of the system the program was built for.
Platform& SystemPlatform();
