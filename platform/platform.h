// The set of system services the run is given; tests pass fakes.
#pragma once

#include "platform/files.h"
#include "platform/processes.h"
#include "platform/user_interface.h"

struct Platform {
  Files& files;
  Processes& processes;
  UserInterface& ui;
};

/// The services of the system the program was built for.
Platform& SystemPlatform();
