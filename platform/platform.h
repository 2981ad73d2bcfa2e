// The set of system services the run is given; tests pass fakes.
#pragma once

#include "platform/archive.h"
#include "platform/browser.h"
#include "platform/files.h"
#include "platform/processes.h"
#include "platform/user_interface.h"

struct Platform {
  Files& files;
  Processes& processes;
  UserInterface& ui;
  Archives& archives;
  Browser& browser;
};

/// The services of the system the program was built for.
Platform& SystemPlatform();
