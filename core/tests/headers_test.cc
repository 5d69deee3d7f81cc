// The public and implementation headers compile on their own, and the
// constants that files and bindings depend on keep their values.
#include "vandrel_impl.h"

#include <cstring>
#include <type_traits>

#include <gtest/gtest.h>

namespace {

// Compares constants with literal values and checks class relations through type traits, so a
// changed number, string or base class in the headers fails here.
TEST(HeadersTest, ConstantsKeepTheirPublishedValues) {
  EXPECT_EQ(-1, VD_RKINVALID);
  EXPECT_EQ(2, VD_RKNODE);
  EXPECT_EQ(-1, VD_VTUNKNOWN);
  EXPECT_EQ(4, VD_VTBINARY);
  EXPECT_EQ(5, VD_IOAFTER);
  EXPECT_EQ(4, VD_VMPARENTVERTEX);
  EXPECT_EQ(-2, VD_NODENOTFOUND);
  EXPECT_EQ(VD_COMMITATCLOSE | VD_OPENGC | VD_AUTOGC, VD_DEFAULTSTATE);
  EXPECT_EQ(63, VD_PERMALL);
  EXPECT_EQ(256, VD_ECCHANGESTG);
  EXPECT_EQ(14, VD_FIRSTUSERDEFINEDEVENTCODE);
  EXPECT_EQ(31, VD_LASTUSERDEFINEDEVENTCODE);
  EXPECT_EQ(6, VD_SPBINARY);
  EXPECT_EQ(4, VD_SSLAST);
  // EXPECT_STREQ compares the characters; EXPECT_EQ would compare addresses.
  EXPECT_STREQ("Metakit 2.4", VD_METAKIT);
  EXPECT_STREQ("1.0a11", VD_VERSION);
}

// The inner parentheses keep the comma between the template arguments from splitting the macro
// argument. is_abstract holds while vd_StorageImpl has a pure virtual function left for a derived
// class to define.
TEST(HeadersTest, ImplementationClassesDeriveFromTheirBases) {
  EXPECT_TRUE((std::is_base_of<vd_RefCounter, vd_StorageImpl>::value));
  EXPECT_TRUE((std::is_base_of<vd_RefCounter, vd_NodeImpl>::value));
  EXPECT_TRUE((std::is_base_of<vd_RefCounter, vd_VertexImpl>::value));
  EXPECT_TRUE((std::is_abstract<vd_StorageImpl>::value));
  EXPECT_TRUE((std::is_base_of<vd_RefCount, vd_Storage>::value));
  EXPECT_TRUE((std::is_base_of<vd_CommonUniqueID, vd_NodeUniqueID>::value));
}

}  // namespace
