// Tests of vd_IntStack: last-in first-out order, the first array of 100 ints
// and its doubling, Reset keeping the array, refused pops, and deep copies.
#include "vd_intstack.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

// Pops until the stack refuses, so the items come out top first and the caller's stack ends up
// empty; x is read only after a Pop that succeeded.
std::vector<int> Drain(vd_IntStack* stack) {
  std::vector<int> items;
  int x;
  while (stack->Pop(&x)) items.push_back(x);
  return items;
}

TEST(IntStack, PopsInReverseOrderOfPushes) {
  vd_IntStack stack;
  for (int x : {3, -1, 7}) EXPECT_TRUE(stack.Push(x));
  EXPECT_EQ(stack.Count(), 3);
  EXPECT_EQ(Drain(&stack), (std::vector<int>{7, -1, 3}));
  EXPECT_EQ(stack.Count(), 0);
}

TEST(IntStack, EmptyStackRefusesPopsAndLeavesTheOutputAlone) {
  vd_IntStack stack;
  int out = 42;
  EXPECT_FALSE(stack.Pop(&out));
  EXPECT_EQ(out, 42);
  stack.Push(1);
  // A null output is refused before anything is removed, so the one item stays counted.
  EXPECT_FALSE(stack.Pop(nullptr));
  EXPECT_EQ(stack.Count(), 1);
}

TEST(IntStack, ArrayStartsAtAHundredAndDoubles) {
  vd_IntStack stack;
  EXPECT_EQ(stack.Capacity(), 0);
  // Each pushed value is a running total, not a further amount. The array grows only when a push
  // finds it full: 100 items still fit in 100, the 101st makes it 200, and 100000 items take ten
  // doublings, 100 * 1024 = 102400.
  struct Step {
    int pushed;
    int capacity;
  } steps[] = {{1, 100}, {100, 100}, {101, 200}, {200, 200}, {201, 400}, {100000, 102400}};
  int pushed = 0;
  for (const Step& step : steps) {
    while (pushed < step.pushed) EXPECT_TRUE(stack.Push(pushed++));
    EXPECT_EQ(stack.Capacity(), step.capacity) << step.pushed;
  }
  std::vector<int> items = Drain(&stack);
  ASSERT_EQ(items.size(), 100000u);
  for (int i = 0; i < 100000; ++i) ASSERT_EQ(items[i], 99999 - i);
}

TEST(IntStack, ResetEmptiesButKeepsTheArray) {
  vd_IntStack stack;
  // 150 items need the second array size, so a capacity of 200 after Reset tells a kept array from
  // a freed one or a fresh one of 100.
  for (int i = 0; i < 150; ++i) stack.Push(i);
  stack.Reset();
  EXPECT_EQ(stack.Count(), 0);
  EXPECT_EQ(stack.Capacity(), 200);
  int out = -5;
  EXPECT_FALSE(stack.Pop(&out));
  EXPECT_EQ(out, -5);
  stack.Push(9);
  EXPECT_EQ(Drain(&stack), std::vector<int>{9});
}

TEST(IntStack, CopiesOwnTheirArrays) {
  struct Case {
    int sourceCount;
    int targetCount;
  } cases[] = {{0, 0}, {0, 50}, {3, 0}, {3, 150}, {150, 3}, {150, 0}, {450, 150}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.sourceCount << " into " << c.targetCount);
    vd_IntStack* source = new vd_IntStack;
    std::vector<int> expected;
    for (int i = 0; i < c.sourceCount; ++i) {
      source->Push(i * 3);
      // Inserting at the front keeps the list in pop order: pushes of 0, 3 and 6 give 6, 3, 0.
      expected.insert(expected.begin(), i * 3);
    }
    vd_IntStack constructed(*source);
    vd_IntStack assigned;
    for (int i = 0; i < c.targetCount; ++i) assigned.Push(-i);
    assigned = *source;
    // Changing or destroying the source leaves the copies whole.
    source->Push(1000);
    delete source;
    EXPECT_EQ(constructed.Count(), c.sourceCount);
    EXPECT_EQ(assigned.Count(), c.sourceCount);
    constructed.Push(-7);
    std::vector<int> withPush = expected;
    withPush.insert(withPush.begin(), -7);
    EXPECT_EQ(Drain(&constructed), withPush);
    EXPECT_EQ(Drain(&assigned), expected);
  }
}

TEST(IntStack, SelfAssignmentKeepsTheItems) {
  vd_IntStack stack;
  for (int i = 0; i < 120; ++i) stack.Push(i);
  // Through the alias both sides of the assignment are one object; freeing the old array before
  // copying from it would lose the 120 items.
  vd_IntStack& alias = stack;
  stack = alias;
  EXPECT_EQ(stack.Count(), 120);
  int top = -1;
  EXPECT_TRUE(stack.Pop(&top));
  EXPECT_EQ(top, 119);
}

}  // namespace
