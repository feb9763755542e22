// The handle owner every platform file holds its handles in: each handle is
// closed exactly once, by whichever owner has it last, and never by one it
// was moved out of. Checked with a handle type that records its closes.
#include "platform/unique_handle.h"

#include <gtest/gtest.h>

#include <utility>
#include <vector>

namespace kv::platform {
namespace {

// Handles are non-negative numbers; closing 13 reports a failure.
struct RecordingTraits {
  using Value = int;
  static Value Invalid() noexcept { return -1; }
  static bool IsValid(Value value) noexcept { return value >= 0; }
  static bool Close(Value value) noexcept {
    closed.push_back(value);
    return value != 13;
  }
  static inline std::vector<int> closed;
};
using Owner = UniqueResource<RecordingTraits>;

class HandleOwner : public testing::Test {
 protected:
  void SetUp() override { RecordingTraits::closed.clear(); }
  static const std::vector<int>& closed() { return RecordingTraits::closed; }
};

TEST_F(HandleOwner, TheLastOwnerClosesOnceAndMovedFromOwnersNothing) {
  {
    Owner first(3);
    Owner second(std::move(first));
    EXPECT_FALSE(first.valid());
    Owner third;
    third = std::move(second);
    EXPECT_FALSE(second.valid());
    EXPECT_EQ(third.get(), 3);
    EXPECT_TRUE(closed().empty());
  }
  EXPECT_EQ(closed(), std::vector<int>{3});
}

TEST_F(HandleOwner, AssigningOrResettingClosesTheHandleHeldBefore) {
  Owner owner(4);
  owner = Owner(5);
  EXPECT_EQ(closed(), std::vector<int>{4});
  owner.Reset(6);
  EXPECT_EQ(closed(), (std::vector<int>{4, 5}));
  Owner& same = owner;
  owner = std::move(same);  // a move onto itself keeps the handle
  EXPECT_EQ(owner.get(), 6);
  owner.Reset();
  EXPECT_EQ(closed(), (std::vector<int>{4, 5, 6}));
  EXPECT_FALSE(owner);
}

TEST_F(HandleOwner, ReleaseGivesTheHandleUpWithoutClosingIt) {
  Owner owner(7);
  EXPECT_EQ(owner.Release(), 7);
  EXPECT_FALSE(owner.valid());
  owner.Reset();
  EXPECT_TRUE(closed().empty());
}

TEST_F(HandleOwner, CloseReportsWhetherTheSystemClosedIt) {
  struct Case {
    Owner owner;
    bool closed;
  };
  Case cases[] = {{Owner(8), true}, {Owner(13), false}, {Owner(), true}};
  for (Case& c : cases) {
    EXPECT_EQ(c.owner.Close(), c.closed);
    EXPECT_FALSE(c.owner.valid());
  }
  EXPECT_EQ(closed(), (std::vector<int>{8, 13}));  // nothing for the empty owner
}

}  // namespace
}  // namespace kv::platform
