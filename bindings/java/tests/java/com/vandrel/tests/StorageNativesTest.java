// StorageNativesTest.java: the natives of com.vandrel.Storage on real files:
// opening and refused opening, names, state, commit and commit at close,
// copy, delete, the root node, detached nodes and vertices of every type,
// collection, and NullPointerException for null arguments.
package com.vandrel.tests;

import com.vandrel.NoSuchNodeException;
import com.vandrel.Node;
import com.vandrel.Storage;
import com.vandrel.StorageCreationException;
import com.vandrel.StorageIsNotOpenException;
import com.vandrel.StorageIterator;
import com.vandrel.Vertex;
import java.io.File;

public final class StorageNativesTest {
  private static final String MK = Storage.METAKIT;
  private static final int STATE = Storage.VD_DEFAULTSTATE;
  private static final int LAST = 3;

  public static void main(String[] args) {
    Check.equal("1.0a11", Storage.version(), "version with no storage open");
    refusedOpeningsUseNoEntry();
    namesStateAndCommit();
    commitAtCloseKeepsWhatJavaWrote();
    rootNodeAndItsReplacement();
    detachedNodesAndVerticesOfEveryType();
    copyToAnotherStorage();
    deleteRemovesFileAndFreesEntry();
    collectionRuns();
    Check.finish();
  }

  static Storage open(String name) {
    return Storage.open(Check.file(name), MK, STATE);
  }

  static void closeAll() {
    for (Storage s = StorageIterator.computeNext(-1); s != null;
         s = StorageIterator.computeNext(s.index)) {
      Storage.close1(s.index, s.generation);
    }
  }

  static void refusedOpeningsUseNoEntry() {
    Check.raises(StorageCreationException.class, "invalid storage", "unknown driver",
                 () -> Storage.createStorage(Check.file("x.db"), "No Such Driver", STATE));
    Check.raises(NullPointerException.class, null, "null name",
                 () -> Storage.createStorage(null, MK, STATE));
    Check.raises(NullPointerException.class, null, "null driver",
                 () -> Storage.createStorage(Check.file("x.db"), null, STATE));
    Storage s = open("first.db");
    Check.equal(0, s.index, "refusals used no entry");
    closeAll();
  }

  static void namesStateAndCommit() {
    String name = Check.file("names.db");
    Storage s = Storage.open(name, MK, STATE);
    Check.equal(name, Storage.getNameOfStorage(s.index, s.generation), "name");
    Check.equal(MK, Storage.getDriverOfStorage(s.index, s.generation), "driver");
    Storage same = Storage.getStorage(s.index, s.generation);
    Check.that(same.index == s.index && same.generation == s.generation, "getStorage");
    Check.equal(STATE, Storage.setState1(s.index, s.generation, 5), "previous state");
    Check.equal(5, Storage.getState1(s.index, s.generation), "state set");
    Storage.markUnstable1(s.index, s.generation);
    Check.that(!Storage.isStable1(s.index, s.generation), "unstable after mark");
    Check.that(Storage.commit1(s.index, s.generation), "commit1");
    Check.that(Storage.isStable1(s.index, s.generation), "stable after commit");
    closeAll();
  }

  static void commitAtCloseKeepsWhatJavaWrote() {
    String name = Check.file("kept.db");
    Storage s = Storage.open(name, MK, STATE);
    Node root = Storage.getRoot1(s.index, s.generation);
    Node.addStringVertex1(root.nodeIndex, s.index, s.generation, "greeting", LAST, 0, "hi");
    Storage.close1(s.index, s.generation);
    Storage again = Storage.open(name, MK, STATE);
    Node root2 = Storage.getRoot1(again.index, again.generation);
    Check.equal("hi", Node.getNthString1(root2.nodeIndex, again.index, again.generation,
                                         "greeting", 1), "committed at close");
    closeAll();
  }

  static void rootNodeAndItsReplacement() {
    Storage s = open("root.db");
    Storage other = open("other.db");
    Node root = Storage.getRoot1(s.index, s.generation);
    Check.that(Node.isRoot1(root.nodeIndex, s.index, s.generation), "root isRoot1");
    Check.equal(s.index, root.storageIndex, "root's storage index");
    Node child = Node.addVertexNode1(root.nodeIndex, s.index, s.generation, "c", LAST, 0);
    Check.raises(NoSuchNodeException.class, "new root node not in same storage",
                 "root from another storage index",
                 () -> Storage.setRoot1(s.index, s.generation, child.nodeIndex,
                                        other.index));
    Check.raises(NoSuchNodeException.class, "invalid node ID", "unknown root ID",
                 () -> Storage.setRoot1(s.index, s.generation, 99999, s.index));
    Check.that(Storage.setRoot1(s.index, s.generation, child.nodeIndex, s.index),
               "setRoot1");
    Check.equal(child.nodeIndex, Storage.getRoot1(s.index, s.generation).nodeIndex,
                "the new root");
    Check.raises(StorageIsNotOpenException.class, "negative index", "getRoot1 of -1",
                 () -> Storage.getRoot1(-1, 0));
    closeAll();
  }

  // Java objects hold numbers only: a detached node or vertex that nothing
  // holds is gone as soon as its native returns, so only what comes back is
  // checked here.
  static void detachedNodesAndVerticesOfEveryType() {
    Storage s = open("detached.db");
    Storage other = open("other2.db");
    int i = s.index, g = s.generation;
    Node root = Storage.getRoot1(i, g);
    Node node = Storage.getNode1(i, g);
    Check.that(node != null && node.storageIndex == i && node.generation == g,
               "detached node object");
    Vertex[] made = {
        Storage.getIntVertex1(i, g, "i", 4),
        Storage.getDoubleVertex1(i, g, "d", 0.25),
        Storage.getStringVertex1(i, g, "s", "text"),
        Storage.getBytesVertex1(i, g, "b", new byte[] {1, 0, -1}),
        Storage.getNodeVertex1(i, g, "n", root.nodeIndex, i),
    };
    for (Vertex v : made) {
      Check.that(v != null && v.storageIndex == i && v.generation == g,
                 "detached vertex object");
    }
    Check.raises(NoSuchNodeException.class, "node not in same storage",
                 "node vertex from another storage index",
                 () -> Storage.getNodeVertex1(i, g, "n", root.nodeIndex, other.index));
    Check.raises(NoSuchNodeException.class, "invalid node", "node vertex of unknown ID",
                 () -> Storage.getNodeVertex1(i, g, "n", 99999, i));
    Check.raises(NullPointerException.class, null, "null vertex name",
                 () -> Storage.getIntVertex1(i, g, null, 1));
    Check.raises(NullPointerException.class, null, "null string value",
                 () -> Storage.getStringVertex1(i, g, "s", null));
    Check.raises(NullPointerException.class, null, "null bytes value",
                 () -> Storage.getBytesVertex1(i, g, "b", null));
    closeAll();
  }

  static void copyToAnotherStorage() {
    Storage source = open("source.db");
    Storage target = open("target.db");
    Node root = Storage.getRoot1(source.index, source.generation);
    Node.addIntVertex1(root.nodeIndex, source.index, source.generation, "copied", LAST, 0, 9);
    Check.raises(StorageIsNotOpenException.class, "index out of range", "bad target",
                 () -> Storage.copyTo1(source.index, source.generation, 5000, 0, false));
    Check.that(Storage.copyTo1(source.index, source.generation, target.index,
                               target.generation, true), "copyTo1");
    Node targetRoot = Storage.getRoot1(target.index, target.generation);
    Check.equal(9, Node.getNthInt1(targetRoot.nodeIndex, target.index, target.generation,
                                   "copied", 1), "copied value");
    closeAll();
  }

  static void deleteRemovesFileAndFreesEntry() {
    String name = Check.file("gone.db");
    Storage s = Storage.open(name, MK, STATE);
    Storage.commit1(s.index, s.generation);
    Check.that(new File(name).exists(), "file made");
    Check.that(Storage.Delete1(s.index, s.generation), "Delete1");
    Check.that(!new File(name).exists(), "file removed");
    Check.raises(StorageIsNotOpenException.class, "invalid storage", "entry free",
                 () -> Storage.getStorageGeneration(s.index));
    closeAll();
  }

  static void collectionRuns() {
    Storage s = open("gc.db");
    Node root = Storage.getRoot1(s.index, s.generation);
    Node child = Node.addVertexNode1(root.nodeIndex, s.index, s.generation, "c", LAST, 0);
    Node.detach1(child.nodeIndex, s.index, s.generation);
    Check.quiet("needsGC1", () -> Storage.needsGC1(s.index, s.generation));
    Check.quiet("doGC1", () -> Storage.doGC1(s.index, s.generation));
    Check.equal(0, Node.vertexCount1(root.nodeIndex, s.index, s.generation),
                "root after collection");
    closeAll();
  }
}
