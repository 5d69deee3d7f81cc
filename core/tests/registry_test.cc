// Tests of the storage driver registry: the built-in "Metakit 2.4" entry,
// registering twice, unregistering and registering again, names that differ in
// case or are unknown, NULL and empty names, and a registration whose record
// cannot be allocated.
#include <new>
#include <set>
#include <string>

#include <gtest/gtest.h>

#include "vandrel.h"
#include "vandrel_impl.h"

namespace {

// While set, the next nothrow allocation fails: the registry's records are
// its only such allocations, so a test can make exactly one record fail.
bool failNextNothrowAllocation = false;

}  // namespace

void* operator new(std::size_t size, const std::nothrow_t&) noexcept {
  if (failNextNothrowAllocation) {
    failNextNothrowAllocation = false;
    return nullptr;
  }
  try {
    return ::operator new(size);  // the allocator that operator delete matches
  } catch (...) {
    return nullptr;
  }
}

namespace {

// Distinct functions whose addresses tell registrations apart; the registry
// never calls them.
vd_StorageImpl* ConstructorA(const char*, int, int) {
  return reinterpret_cast<vd_StorageImpl*>(0xA);
}
vd_StorageImpl* ConstructorB(const char*, int, int) {
  return reinterpret_cast<vd_StorageImpl*>(0xB);
}
bool VersionGetterA(const char*, int& major, int&, vd_ReleaseStatus&, int&) {
  major = 1;
  return true;
}
bool VersionGetterB(const char*, int& major, int&, vd_ReleaseStatus&, int&) {
  major = 2;
  return true;
}

// Every test leaves the process-wide registry as it found it: the built-in
// driver in place and the names it registered gone.
class Registry : public ::testing::Test {
 protected:
  bool Register(vd_StorageConstructor constructor, vd_StorageVersionGetter getter,
                const char* name) {
    if (name) registeredNames_.insert(name);
    return vd_RegisterStorageFunctions(constructor, getter, name);
  }
  void TearDown() override {
    failNextNothrowAllocation = false;
    for (const std::string& name : registeredNames_) {
      if (name != VD_METAKIT) vd_UnregisterStorageFunctions(name.c_str());
    }
    if (vd_GetStorageConstructor(VD_METAKIT) != &vd_MetakitStorageConstructor) {
      vd_UnregisterStorageFunctions(VD_METAKIT);
      vd_RegisterStorageFunctions(vd_MetakitStorageConstructor, vd_MetakitStorageVersionInfo,
                                  VD_METAKIT);
    }
  }
  std::set<std::string> registeredNames_;
};

TEST_F(Registry, BuiltInDriverIsThereFromFirstUseAndCannotBeRegisteredOver) {
  EXPECT_TRUE(vd_NamedDriverExists("Metakit 2.4"));
  EXPECT_EQ(vd_GetStorageConstructor("Metakit 2.4"), &vd_MetakitStorageConstructor);
  EXPECT_EQ(vd_GetStorageVersionGetter("Metakit 2.4"), &vd_MetakitStorageVersionInfo);
  EXPECT_FALSE(Register(ConstructorA, VersionGetterA, "Metakit 2.4"));
  EXPECT_EQ(vd_GetStorageConstructor(VD_METAKIT), &vd_MetakitStorageConstructor);
  EXPECT_EQ(vd_GetStorageVersionGetter(VD_METAKIT), &vd_MetakitStorageVersionInfo);
}

TEST_F(Registry, RegisteringANameTwiceKeepsTheFirstPair) {
  EXPECT_FALSE(vd_NamedDriverExists("Memory"));
  EXPECT_TRUE(Register(ConstructorA, VersionGetterA, "Memory"));
  EXPECT_FALSE(Register(ConstructorB, VersionGetterB, "Memory"));
  EXPECT_TRUE(vd_NamedDriverExists("Memory"));
  EXPECT_EQ(vd_GetStorageConstructor("Memory"), &ConstructorA);
  EXPECT_EQ(vd_GetStorageVersionGetter("Memory"), &VersionGetterA);
}

TEST_F(Registry, UnregisteredNamesCanBeRegisteredAgain) {
  for (const char* name : {"Memory", VD_METAKIT}) {
    SCOPED_TRACE(name);
    if (std::string(name) != VD_METAKIT) {
      ASSERT_TRUE(Register(ConstructorA, VersionGetterA, name));
    }
    EXPECT_TRUE(vd_UnregisterStorageFunctions(name));
    EXPECT_FALSE(vd_NamedDriverExists(name));
    EXPECT_EQ(vd_GetStorageConstructor(name), nullptr);
    EXPECT_EQ(vd_GetStorageVersionGetter(name), nullptr);
    EXPECT_FALSE(vd_UnregisterStorageFunctions(name));

    EXPECT_TRUE(Register(ConstructorB, VersionGetterB, name));
    EXPECT_EQ(vd_GetStorageConstructor(name), &ConstructorB);
    EXPECT_EQ(vd_GetStorageVersionGetter(name), &VersionGetterB);
  }
}

TEST_F(Registry, RegistryIsMadeOnlyOnce) {
  ASSERT_TRUE(vd_UnregisterStorageFunctions(VD_METAKIT));
  ASSERT_TRUE(Register(ConstructorA, VersionGetterA, "Memory"));
  vd_InitializeStorageRegistry();
  EXPECT_FALSE(vd_NamedDriverExists(VD_METAKIT));
  EXPECT_EQ(vd_GetStorageConstructor("Memory"), &ConstructorA);
}

TEST_F(Registry, NamesDifferingInCaseAreDifferentDrivers) {
  ASSERT_TRUE(Register(ConstructorA, VersionGetterA, "Memory"));
  EXPECT_TRUE(Register(ConstructorB, VersionGetterB, "memory"));
  EXPECT_TRUE(Register(ConstructorB, VersionGetterA, "metakit 2.4"));
  EXPECT_EQ(vd_GetStorageConstructor("Memory"), &ConstructorA);
  EXPECT_EQ(vd_GetStorageConstructor("memory"), &ConstructorB);
  EXPECT_EQ(vd_GetStorageVersionGetter("metakit 2.4"), &VersionGetterA);
  EXPECT_EQ(vd_GetStorageConstructor(VD_METAKIT), &vd_MetakitStorageConstructor);
  EXPECT_TRUE(vd_UnregisterStorageFunctions("memory"));
  EXPECT_TRUE(vd_NamedDriverExists("Memory"));
}

TEST_F(Registry, UnknownNullAndEmptyNamesFindNothing) {
  const char* names[] = {nullptr,        "",           "Metakit", "METAKIT 2.4", "Metakit 2.4 ",
                         " Metakit 2.4", "Metakit 2.", "Nothing"};
  for (const char* name : names) {
    SCOPED_TRACE(name ? name : "NULL");
    EXPECT_FALSE(vd_NamedDriverExists(name));
    EXPECT_EQ(vd_GetStorageConstructor(name), nullptr);
    EXPECT_EQ(vd_GetStorageVersionGetter(name), nullptr);
    EXPECT_FALSE(vd_UnregisterStorageFunctions(name));
  }
  EXPECT_TRUE(vd_NamedDriverExists(VD_METAKIT));
}

TEST_F(Registry, RegistrationsWithoutANameOrConstructorAreRefused) {
  EXPECT_FALSE(Register(ConstructorA, VersionGetterA, nullptr));
  EXPECT_FALSE(Register(ConstructorA, VersionGetterA, ""));
  EXPECT_FALSE(vd_NamedDriverExists(""));
  EXPECT_FALSE(Register(nullptr, VersionGetterA, "NoConstructor"));
  EXPECT_FALSE(vd_NamedDriverExists("NoConstructor"));
  // A driver may lack a version getter.
  EXPECT_TRUE(Register(ConstructorA, nullptr, "NoVersions"));
  EXPECT_EQ(vd_GetStorageConstructor("NoVersions"), &ConstructorA);
  EXPECT_EQ(vd_GetStorageVersionGetter("NoVersions"), nullptr);
}

TEST_F(Registry, FailedRecordAllocationLeavesTheNameFreeForARetry) {
  vd_InitializeStorageRegistry();  // so that the built-in record is not the one refused
  failNextNothrowAllocation = true;
  EXPECT_FALSE(Register(ConstructorA, VersionGetterA, "Memory"));
  EXPECT_FALSE(failNextNothrowAllocation);  // the record was asked for, and refused
  EXPECT_FALSE(vd_NamedDriverExists("Memory"));
  EXPECT_EQ(vd_GetStorageConstructor("Memory"), nullptr);

  EXPECT_TRUE(Register(ConstructorB, VersionGetterB, "Memory"));
  EXPECT_EQ(vd_GetStorageConstructor("Memory"), &ConstructorB);
  EXPECT_EQ(vd_GetStorageVersionGetter("Memory"), &VersionGetterB);
}

TEST_F(Registry, ManyDriversLiveSideBySide) {
  // Enough names to grow the registry's table several times.
  for (int i = 0; i < 300; ++i) {
    std::string name = "driver " + std::to_string(i);
    ASSERT_TRUE(Register(i % 2 ? ConstructorA : ConstructorB, VersionGetterA, name.c_str()));
  }
  for (int i = 0; i < 300; i += 2)
    vd_UnregisterStorageFunctions(("driver " + std::to_string(i)).c_str());
  for (int i = 0; i < 300; ++i) {
    std::string name = "driver " + std::to_string(i);
    EXPECT_EQ(vd_GetStorageConstructor(name.c_str()), i % 2 ? &ConstructorA : nullptr) << name;
  }
  EXPECT_EQ(vd_GetStorageConstructor(VD_METAKIT), &vd_MetakitStorageConstructor);
}

}  // namespace
