#include <gtest/gtest.h>
TEST(Handle, Placeholder) {}
