#include "foundation/testing/VirtualSlot.h"

#include <cstdint>

#include <gtest/gtest.h>

namespace {

// Shapes of the host interfaces: a chain of abstract classes, a class with a virtual
// destructor in front, and a second base with const and by-value operations.
struct First {
  virtual int32_t A() = 0;
  virtual int32_t B(uint32_t) = 0;
};

struct Chained : First {
  virtual int32_t C(double) = 0;
};

struct WithDestructor {
  virtual ~WithDestructor() = default;
  virtual int32_t D() = 0;
  int32_t Plain() { return 0; }
};

struct Second {
  virtual void E() const = 0;
  virtual void F(const wchar_t*, int32_t*) = 0;
};

struct Both : Chained, Second {
  virtual int32_t G() = 0;
};

TEST(VirtualSlotTest, CountsSlotsAlongTheChain) {
  EXPECT_EQ(0, zu::testing::VirtualSlot(&First::A));
  EXPECT_EQ(1, zu::testing::VirtualSlot(&First::B));
  EXPECT_EQ(2, zu::testing::VirtualSlot(&Chained::C));
  // A derived class's new function follows its primary base's.
  EXPECT_EQ(3, zu::testing::VirtualSlot(&Both::G));
}

TEST(VirtualSlotTest, VirtualDestructorTakesTwoSlots) {
  EXPECT_EQ(2, zu::testing::VirtualSlot(&WithDestructor::D));
}

TEST(VirtualSlotTest, SecondBaseCountsFromItsOwnTable) {
  EXPECT_EQ(0, zu::testing::VirtualSlot(&Second::E));
  EXPECT_EQ(1, zu::testing::VirtualSlot(&Second::F));
}

TEST(VirtualSlotTest, NonVirtualFunctionHasNoSlot) {
  EXPECT_EQ(-1, zu::testing::VirtualSlot(&WithDestructor::Plain));
}

}  // namespace
