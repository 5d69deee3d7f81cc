// Check.java: the small harness of the Java test programs: named checks that
// count failures, expected exceptions with their class and message, and a
// scratch directory that is removed at the end. A program's exit status is
// the number of failed checks (0: all passed).
package com.vandrel.tests;

import java.io.IOException;
import java.nio.file.Files;
import java.nio.file.Path;
import java.util.Comparator;
import java.util.stream.Stream;

final class Check {
  private static int failures = 0;
  private static Path scratch;

  private Check() {}

  interface Body {
    void run() throws Exception;
  }

  static void that(boolean condition, String what) {
    if (!condition) {
      failures++;
      System.err.println("FAILED: " + what);
    }
  }

  static void equal(Object expected, Object actual, String what) {
    boolean same = expected == null ? actual == null : expected.equals(actual);
    that(same, what + ": expected <" + expected + "> got <" + actual + ">");
  }

  // Runs body, which must raise exactly kind with exactly message (a null
  // message is not compared).
  static void raises(Class<? extends Throwable> kind, String message, String what,
                     Body body) {
    try {
      body.run();
      that(false, what + ": no " + kind.getSimpleName() + " raised");
    } catch (Throwable raised) {
      that(raised.getClass() == kind,
           what + ": raised " + raised.getClass().getName() + " (" + raised.getMessage()
               + "), expected " + kind.getName());
      if (message != null) equal(message, raised.getMessage(), what + ": message");
    }
  }

  // Runs body, which must not raise.
  static void quiet(String what, Body body) {
    try {
      body.run();
    } catch (Throwable raised) {
      that(false, what + ": raised " + raised);
    }
  }

  // A storage file name in the scratch directory, made on first use.
  static String file(String name) {
    try {
      if (scratch == null) scratch = Files.createTempDirectory("vdjava");
    } catch (IOException e) {
      throw new RuntimeException(e);
    }
    return scratch.resolve(name).toString();
  }

  // Removes the scratch directory and exits with the number of failures.
  static void finish() {
    if (scratch != null) {
      try (Stream<Path> walk = Files.walk(scratch)) {
        walk.sorted(Comparator.reverseOrder()).forEach(p -> p.toFile().delete());
      } catch (IOException e) {
        System.err.println("cannot remove " + scratch + ": " + e);
      }
    }
    if (failures > 0) System.err.println(failures + " check(s) failed");
    System.exit(Math.min(failures, 125));
  }
}
