// The set of system services the run is given; tests pass fakes.
#pragma once

#include "platform/browser.h"
#include "platform/cancellation.h"
#include "platform/clock.h"
#include "platform/files.h"
#include "platform/processes.h"
#include "platform/proxy_settings.h"
#include "platform/tcp_client.h"
#include "platform/user_interface.h"

struct Platform {
  Files& files;
  Processes& processes;
  UserInterface& ui;
  TcpClient& tcp;  // the one connection of the run
  Clock& clock;
  Browser& browser;
  Cancellation& cancellation;
  ProxySettings& proxies;
};

/// The services of the system the program was built for.
Platform& SystemPlatform();
