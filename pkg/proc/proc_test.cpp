#include "proc.h"
#include <gtest/gtest.h>
TEST(Proc, Placeholder) {}
