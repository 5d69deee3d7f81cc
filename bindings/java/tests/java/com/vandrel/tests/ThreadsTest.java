// ThreadsTest.java: several Java threads at once opening, writing, reading,
// committing and closing storages, some of them shared, while others walk
// the table. The core has no locks; the binding serialises its natives, so
// every thread must see exactly its own writes and the JVM must not crash.
package com.vandrel.tests;

import com.vandrel.Node;
import com.vandrel.Storage;
import com.vandrel.StorageIterator;
import java.util.concurrent.atomic.AtomicInteger;

public final class ThreadsTest {
  private static final int LAST = 3;
  private static final int THREADS = 8;
  private static final int ROUNDS = 40;

  public static void main(String[] args) throws Exception {
    String shared = Check.file("shared.db");
    AtomicInteger errors = new AtomicInteger();
    Thread[] workers = new Thread[THREADS];
    for (int t = 0; t < THREADS; t++) {
      final int id = t;
      workers[t] = new Thread(() -> {
        try {
          work(id, shared);
        } catch (Throwable e) {
          errors.incrementAndGet();
          System.err.println("thread " + id + ": " + e);
        }
      });
    }
    Thread walker = new Thread(() -> {
      try {
        for (int round = 0; round < 200; round++) {
          for (StorageIterator it = new StorageIterator(); it.hasNext();) {
            Storage s = it.next();
            if (Storage.isValid1(s.index, s.generation)) {
              Storage.getNameOfStorage(s.index, s.generation);
            }
          }
        }
      } catch (com.vandrel.StorageIsNotOpenException closedMeanwhile) {
        // an entry closed between isValid1 and the next call: expected
      } catch (Throwable e) {
        errors.incrementAndGet();
        System.err.println("walker: " + e);
      }
    });
    for (Thread w : workers) w.start();
    walker.start();
    for (Thread w : workers) w.join();
    walker.join();
    Check.equal(0, errors.get(), "threads without errors");

    Storage s = Storage.open(shared, Storage.METAKIT, Storage.VD_DEFAULTSTATE);
    int root = Storage.getRoot1(s.index, s.generation).nodeIndex;
    Check.equal(THREADS * ROUNDS, Node.vertexCount1(root, s.index, s.generation),
                "every shared write kept");
    Storage.close1(s.index, s.generation);
    Check.finish();
  }

  static void work(int id, String shared) {
    Storage own = Storage.open(Check.file("own" + id + ".db"), Storage.METAKIT,
                               Storage.VD_DEFAULTSTATE);
    int oi = own.index, og = own.generation;
    int ownRoot = Storage.getRoot1(oi, og).nodeIndex;
    for (int round = 0; round < ROUNDS; round++) {
      Storage s = Storage.open(shared, Storage.METAKIT, Storage.VD_DEFAULTSTATE);
      int root = Storage.getRoot1(s.index, s.generation).nodeIndex;
      Node.addIntVertex1(root, s.index, s.generation, "t" + id, LAST, 0, round);
      Node.addIntVertex1(ownRoot, oi, og, "r", LAST, 0, round);
      if (round % 10 == 0) Storage.commit1(s.index, s.generation);
      Storage.close1(s.index, s.generation);
    }
    int count = Node.vertexCountWithName1(ownRoot, oi, og, "r");
    if (count != ROUNDS) throw new IllegalStateException("own writes: " + count);
    for (int round = 0; round < ROUNDS; round++) {
      int value = Node.getNthInt1(ownRoot, oi, og, "r", round + 1);
      if (value != round) throw new IllegalStateException("own value " + value);
    }
    Storage.close1(oi, og);
  }
}
