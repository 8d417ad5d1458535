#include "post/post.h"

#include <gtest/gtest.h>

#include "post/packet.h"

namespace vorlen {
namespace {

TEST(PostTest, Placeholder) { EXPECT_TRUE(parse_address("2:335/1")); }

}  // namespace
}  // namespace vorlen
