// StorageTableTest.java: the native library's table of open storages as Java
// sees it: indexes and generations of registrations, growth past 128
// entries, the resolution failures and their messages, stale objects that
// must never reach another storage, and the walk of StorageIterator.
package com.vandrel.tests;

import com.vandrel.Node;
import com.vandrel.Storage;
import com.vandrel.StorageIsNotOpenException;
import com.vandrel.StorageIterator;
import com.vandrel.Vertex;
import java.util.ArrayList;
import java.util.List;

public final class StorageTableTest {
  private static final String MK = Storage.METAKIT;
  private static final int STATE = Storage.VD_DEFAULTSTATE;

  public static void main(String[] args) {
    registrationsTakeLowestFreeEntryAndNewGeneration();
    tableGrowsPast128AndKeepsEarlierPairs();
    resolutionFailuresNameTheirCause();
    staleObjectsNeverReachAnotherStorage();
    closeClearsEntryOfStorageDeletedThroughAnother();
    iteratorWalksValidEntriesInIndexOrder();
    Check.finish();
  }

  static void closeAll() {
    for (Storage s = StorageIterator.computeNext(-1); s != null;
         s = StorageIterator.computeNext(s.index)) {
      Storage.close1(s.index, s.generation);
    }
  }

  static void registrationsTakeLowestFreeEntryAndNewGeneration() {
    Storage first = Storage.open(Check.file("first.db"), MK, STATE);
    Storage second = Storage.open(Check.file("second.db"), MK, STATE);
    Check.equal(0, first.index, "first index");
    Check.equal(0, first.generation, "first generation");
    Check.equal(1, second.index, "second index");
    Check.equal(1, second.generation, "second generation");
    Storage.close1(first.index, first.generation);
    Storage third = Storage.open(Check.file("third.db"), MK, STATE);
    Check.equal(0, third.index, "reused index");
    Check.equal(2, third.generation, "reused generation");
    Storage.initNativeIDs();  // a second call keeps the table
    Check.that(Storage.isValid1(third.index, third.generation), "table kept");
    closeAll();
  }

  static void tableGrowsPast128AndKeepsEarlierPairs() {
    String name = Check.file("shared.db");
    List<Storage> opened = new ArrayList<>();
    for (int i = 0; i < 200; i++) opened.add(Storage.open(name, MK, STATE));
    Check.equal(128, opened.get(128).index, "129th index");
    boolean allResolve = true;
    for (Storage s : opened) {
      allResolve &= name.equals(Storage.getNameOfStorage(s.index, s.generation));
    }
    Check.that(allResolve, "every pair resolves after growth");
    int walked = 0;
    for (StorageIterator it = new StorageIterator(); it.hasNext(); it.next()) walked++;
    Check.equal(200, walked, "storages walked");
    closeAll();
    Check.that(StorageIterator.computeNext(-1) == null, "all closed");
  }

  static void resolutionFailuresNameTheirCause() {
    Storage s = Storage.open(Check.file("r.db"), MK, STATE);
    Storage cleared = Storage.open(Check.file("cleared.db"), MK, STATE);
    Storage.close1(cleared.index, cleared.generation);
    Object[][] cases = {
        {-1, s.generation, "negative index"},
        {5000, s.generation, "index out of range"},
        {cleared.index, cleared.generation, "invalid storage"},
        {s.index, s.generation + 100, "incorrect generation counter"},
    };
    for (Object[] c : cases) {
      int index = (Integer) c[0];
      int generation = (Integer) c[1];
      String message = (String) c[2];
      Check.raises(StorageIsNotOpenException.class, message, "getState1 " + message,
                   () -> Storage.getState1(index, generation));
      Check.raises(StorageIsNotOpenException.class, message, "commit1 " + message,
                   () -> Storage.commit1(index, generation));
      Check.quiet("isValid1 " + message,
                  () -> Check.that(!Storage.isValid1(index, generation),
                                   "isValid1 false for " + message));
    }
    Check.raises(StorageIsNotOpenException.class, "invalid storage",
                 "generation of a free entry",
                 () -> Storage.getStorageGeneration(cleared.index));
    Check.raises(StorageIsNotOpenException.class, "negative index",
                 "generation of -1", () -> Storage.getStorageGeneration(-1));
    Check.raises(StorageIsNotOpenException.class, "index out of range",
                 "generation of 5000", () -> Storage.getStorageGeneration(5000));
    Check.equal(s.generation, Storage.getStorageGeneration(s.index),
                "the monitor was left on the failures");
    closeAll();
  }

  static void staleObjectsNeverReachAnotherStorage() {
    Storage old = Storage.open(Check.file("old.db"), MK, STATE);
    Node oldRoot = Storage.getRoot1(old.index, old.generation);
    Vertex oldVertex = Node.addIntVertex1(oldRoot.nodeIndex, old.index, old.generation,
                                          "v", 3, 0, 1);
    Storage.close1(old.index, old.generation);
    Check.raises(StorageIsNotOpenException.class, "invalid storage", "closed storage",
                 () -> Node.vertexCount1(oldRoot.nodeIndex, old.index, old.generation));
    Check.raises(StorageIsNotOpenException.class, "invalid storage",
                 "vertex of closed storage",
                 () -> Vertex.setInt1(oldVertex.vertexIndex, old.index,
                                      old.generation, 5));

    Storage reused = Storage.open(Check.file("new.db"), MK, STATE);
    Check.equal(old.index, reused.index, "entry reused");
    Node newRoot = Storage.getRoot1(reused.index, reused.generation);
    Check.raises(StorageIsNotOpenException.class, "incorrect generation counter",
                 "node of a reused entry",
                 () -> Node.addIntVertex1(oldRoot.nodeIndex, old.index, old.generation,
                                          "w", 3, 0, 2));
    Check.raises(StorageIsNotOpenException.class, "incorrect generation counter",
                 "vertex of a reused entry",
                 () -> Vertex.getInt1(oldVertex.vertexIndex, old.index,
                                      old.generation));
    Check.that(!Node.isValid1(oldRoot.nodeIndex, old.index, old.generation),
               "Node.isValid1 of a reused entry");
    Check.that(!Vertex.isValid1(oldVertex.vertexIndex, old.index, old.generation),
               "Vertex.isValid1 of a reused entry");
    Check.equal(0, Node.vertexCount1(newRoot.nodeIndex, reused.index, reused.generation),
                "the new storage is untouched");
    closeAll();
  }

  // Two entries share one storage; deleting through the first used to leave
  // the second unclearable, pinning the deleted storage under its name.
  static void closeClearsEntryOfStorageDeletedThroughAnother() {
    String name = Check.file("deleted.db");
    Storage a = Storage.open(name, MK, STATE);
    Storage b = Storage.open(name, MK, STATE);
    Check.that(Storage.Delete1(a.index, a.generation), "Delete1 answers true");
    Check.that(!Storage.isValid1(a.index, a.generation), "deleting entry is free");
    Check.quiet("the name opens a new storage while b holds the deleted one", () -> {
      Storage fresh = Storage.open(name, MK, STATE);
      Check.that(Storage.getRoot1(fresh.index, fresh.generation) != null, "root of the new one");
      Storage.close1(fresh.index, fresh.generation);
    });
    Check.quiet("close1 of the other entry", () -> Storage.close1(b.index, b.generation));
    Check.raises(StorageIsNotOpenException.class, "invalid storage", "second close1",
                 () -> Storage.close1(b.index, b.generation));
    Check.quiet("the name opens again", () -> {
      Storage again = Storage.open(name, MK, STATE);
      Check.that(Storage.getRoot1(again.index, again.generation) != null, "new root");
    });
    closeAll();
  }

  static void iteratorWalksValidEntriesInIndexOrder() {
    Storage[] s = new Storage[3];
    for (int i = 0; i < 3; i++) s[i] = Storage.open(Check.file("it" + i + ".db"), MK, STATE);
    Storage.close1(s[1].index, s[1].generation);
    Storage first = StorageIterator.computeNext(-1);
    Check.equal(s[0].index, first.index, "first walked");
    Check.equal(s[0].generation, first.generation, "first's generation");
    Check.equal(s[2].index, StorageIterator.computeNext(first.index).index, "closed skipped");
    Check.that(StorageIterator.computeNext(s[2].index) == null, "none after the last");
    int[] below = {-2, -100, Integer.MIN_VALUE};
    for (int last : below) {
      Storage got = StorageIterator.computeNext(last);
      Check.that(got != null && got.index == s[0].index, "computeNext(" + last + ")");
    }
    Check.that(StorageIterator.computeNext(Integer.MAX_VALUE) == null, "computeNext(max)");
    closeAll();
  }
}
