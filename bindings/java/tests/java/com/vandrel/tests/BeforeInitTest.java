// BeforeInitTest.java: a native called before Storage is initialised (the
// Node class loads the library but does not initialise it) raises
// IllegalStateException instead of using IDs that were never looked up;
// after Storage is initialised the same call works.
package com.vandrel.tests;

import com.vandrel.Node;
import com.vandrel.Storage;
import com.vandrel.StorageIsNotOpenException;

public final class BeforeInitTest {
  public static void main(String[] args) {
    Check.raises(IllegalStateException.class, null, "vertexCount1 before init",
                 () -> Node.vertexCount1(0, 0, 0));
    Check.raises(IllegalStateException.class, null, "isValid1 before init",
                 () -> Node.isValid1(0, 0, 0));
    Storage.load();
    Check.raises(StorageIsNotOpenException.class, "invalid storage", "after init",
                 () -> Node.vertexCount1(0, 0, 0));
    Check.finish();
  }
}
