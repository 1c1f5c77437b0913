#include "settings.h"

#include <gtest/gtest.h>

TEST(Settings, Placeholder) { SUCCEED(); }
