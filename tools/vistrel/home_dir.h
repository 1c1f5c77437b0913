// The user's home directory as the tools vistrel runs would see it. Thread-safe.
#pragma once

#include <string>

// $HOME when set and not empty, else the password database's entry; empty when neither knows.
std::string homeDir();
