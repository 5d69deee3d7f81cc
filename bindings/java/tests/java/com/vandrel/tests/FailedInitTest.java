// FailedInitTest.java: run with classes that lack com.vandrel.Value, so that
// initialisation fails; the JVM's error reaches the caller, and every later
// native raises IllegalStateException instead of using missing IDs.
package com.vandrel.tests;

import com.vandrel.Node;
import com.vandrel.Storage;
import com.vandrel.Vertex;

public final class FailedInitTest {
  public static void main(String[] args) {
    try {
      Storage.load();
      Check.that(false, "initialisation without Value succeeded");
    } catch (NoClassDefFoundError expected) {
      Check.that(expected.getMessage().contains("com/vandrel/Value"),
                 "missing class named: " + expected.getMessage());
    }
    Check.raises(IllegalStateException.class, null, "Node native after a failed init",
                 () -> Node.getNthValue1(0, 0, 0, "x", 1));
    Check.raises(IllegalStateException.class, null, "Vertex native after a failed init",
                 () -> Vertex.getValue1(0, 0, 0));
    Check.finish();
  }
}
