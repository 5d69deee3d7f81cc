// Tests of what node and vertex objects share: the flag word's bit tests and
// the object freeing itself when its last handle goes.
#include "vandrel_impl.h"

#include <gtest/gtest.h>

namespace {

class TestEntity : public vd_EntityImpl {
 public:
  explicit TestEntity(bool* destroyed) : destroyed(destroyed) {}
  ~TestEntity() override { *destroyed = true; }
  bool IsValid() const override { return true; }
  vd_RefKind Kind() const override { return VD_RKVERTEX; }

  bool* destroyed;
};

TEST(EntityTest, HasFlagsNeedsEveryBitAsked) {
  bool destroyed = false;
  TestEntity* entity = new TestEntity(&destroyed);
  vd_Vertex handle{vd_RefCount(entity)};
  EXPECT_TRUE(entity->HasFlags(0));
  EXPECT_FALSE(entity->HasFlags(VD_FLAGDETACHREPORTED));
  entity->SetFlags(1);
  EXPECT_TRUE(entity->HasFlags(1));
  EXPECT_FALSE(entity->HasFlags(3));
  entity->SetFlags(2);
  EXPECT_TRUE(entity->HasFlags(3));
  entity->ClearFlags(1);
  EXPECT_TRUE(entity->HasFlags(2));
  EXPECT_FALSE(entity->HasFlags(1));
  entity->ClearFlags(1);  // clearing a clear bit changes nothing
  EXPECT_TRUE(entity->HasFlags(2));
}

TEST(EntityTest, TheLastHandleFreesTheObject) {
  bool destroyed = false;
  {
    vd_Vertex first{vd_RefCount(new TestEntity(&destroyed))};
    {
      vd_Vertex second(first);
      EXPECT_EQ(first.RefCount(), 2);
    }
    EXPECT_FALSE(destroyed);
  }
  EXPECT_TRUE(destroyed);
}

}  // namespace
