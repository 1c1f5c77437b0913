// Simulator rotation: turns the booted simulator between portrait and landscape by sending one
// 108-byte message (base/port_message.h) to the device's "PurpleWorkspacePort", and records the new
// code in the orientation state (orientation.h) only after the send succeeded.
//
// Calls block for the device lookup and, in developerDir, for `xcode-select -p`. Any thread may
// call them, several at once: each call does its own lookup and send, and the state is written
// with one atomic store. The platform routine sim_set_orientation lives in rotate_darwin.cpp
// (CoreSimulator and Mach) or rotate_linux.cpp (the stand-in device set of tools/devsim).
#pragma once

#include <cstdint>
#include <string>

#include "base/error.h"

namespace vistrel {

// Results of sim_set_orientation: 0, or the step that failed.
enum RotateStep : int32_t {
  rotateOK = 0,
  rotateNoFramework = -1,  // CoreSimulator could not be loaded (stand-in: no device set folder)
  rotateNoContextClass = -2,
  rotateNoDeviceSet = -3,
  rotateNoDevice = -4,  // no device in the set has the UDID (letter case ignored)
  rotateNoPort = -5,    // the device has no "PurpleWorkspacePort"
  rotateSendFailed = -6,
};

// The output of `xcode-select -p`, trimmed; the default Xcode location when the command fails
// or prints nothing.
std::string developerDir();

// Runs sim_set_orientation with the UDID and developerDir(); returns its step code.
int32_t simSetOrientation(const std::string& udid, int32_t o);

// Turns the device to o (1 portrait, 4 landscape) and, on success, stores o as the orientation
// state. Fails with "rotate failed (step N)", leaving the state as it was.
base::Result<void> setOrientation(const std::string& udid, int32_t o);

// The platform routine: finds the device by UDID in the device set of the given developer
// directory and sends it the orientation message. Returns a RotateStep.
extern "C" int32_t sim_set_orientation(const char* udid, const char* developerDir, int32_t o);

}  // namespace vistrel
