// NodeNativesTest.java: the natives of com.vandrel.Node on a real file:
// counts, setters, adders and getters of every value type by name and by
// rank, moves, names, ranks, parents, root, detaching and user data, with
// the exception class and message of each refusal.
package com.vandrel.tests;

import com.vandrel.IncorrectVertexTypeException;
import com.vandrel.NoSuchNodeException;
import com.vandrel.NoSuchVertexException;
import com.vandrel.Node;
import com.vandrel.Storage;
import com.vandrel.StorageIsNotOpenException;
import com.vandrel.Value;
import com.vandrel.Vertex;
import java.util.Arrays;

public final class NodeNativesTest {
  private static final int AT = 1, FIRST = 2, LAST = 3;
  private static int i, g, root;

  public static void main(String[] args) {
    Storage s = Storage.open(Check.file("nodes.db"), Storage.METAKIT,
                             Storage.VD_DEFAULTSTATE);
    Storage other = Storage.open(Check.file("other.db"), Storage.METAKIT,
                                 Storage.VD_DEFAULTSTATE);
    i = s.index;
    g = s.generation;
    root = Storage.getRoot1(i, g).nodeIndex;
    addersAndGettersOfEveryType();
    settersByNameAndRank();
    wrongTypesAndMissingVertices(other);
    namesRanksAndMoves(other);
    parentsRootAndDetaching(other);
    userDataAndNullArguments();
    Storage.close1(s.index, s.generation);
    Storage.close1(other.index, other.generation);
    Check.finish();
  }

  static void addersAndGettersOfEveryType() {
    Vertex vi = Node.addIntVertex1(root, i, g, "int", LAST, 0, 7);
    Check.equal(1, Vertex.rank1(vi.vertexIndex, i, g), "IOLAST rank is the count");
    Node.addDoubleVertex1(root, i, g, "double", LAST, 0, 1.5);
    Node.addStringVertex1(root, i, g, "string", LAST, 0, "text");
    Node.addBytesVertex1(root, i, g, "bytes", LAST, 0, new byte[] {3, 2, 1});
    Node child = Node.addVertexNode1(root, i, g, "child", LAST, 0);
    Vertex vn = Node.addNodeVertex1(root, i, g, "again", LAST, 0, child.nodeIndex, i, g);
    Check.equal(6, Node.vertexCount1(root, i, g), "count");
    Check.equal(6, Vertex.rank1(vn.vertexIndex, i, g), "last rank");
    Node.addIntVertex1(root, i, g, "first", FIRST, 0, 0);
    Check.equal(1, Node.vertexRank1(root, i, g, "first", 1), "IOFIRST");
    Node.addIntVertex1(root, i, g, "int", AT, 3, 8);  // second "int" at rank 3
    Check.equal(2, Node.vertexCountWithName1(root, i, g, "int"), "count with name");

    Check.equal(7, Node.getNthInt1(root, i, g, "int", 1), "getNthInt1");
    Check.equal(8, Node.getNthInt1(root, i, g, "int", 2), "getNthInt1 second");
    Check.equal(1.5, Node.getNthDouble1(root, i, g, "double", 1), "getNthDouble1");
    Check.equal("text", Node.getNthString1(root, i, g, "string", 1), "getNthString1");
    Check.that(Arrays.equals(new byte[] {3, 2, 1},
                             Node.getNthBytes1(root, i, g, "bytes", 1)), "getNthBytes1");
    Check.equal(child.nodeIndex, Node.getNthNode1(root, i, g, "child", 1).nodeIndex,
                "getNthNode1");
    int rInt = Node.vertexRank1(root, i, g, "int", 1);
    int rString = Node.vertexRank1(root, i, g, "string", 1);
    Check.equal(7, Node.getIntByRank1(root, i, g, rInt), "getIntByRank1");
    Check.equal("text", Node.getStringByRank1(root, i, g, rString), "getStringByRank1");
    Check.equal(1.5, Node.getDoubleByRank1(root, i, g,
                                           Node.vertexRank1(root, i, g, "double", 1)),
                "getDoubleByRank1");
    Check.that(Arrays.equals(new byte[] {3, 2, 1}, Node.getBytesByRank1(
                   root, i, g, Node.vertexRank1(root, i, g, "bytes", 1))),
               "getBytesByRank1");
    Check.equal(child.nodeIndex, Node.getNodeByRank1(
                    root, i, g, Node.vertexRank1(root, i, g, "child", 1)).nodeIndex,
                "getNodeByRank1");

    Value node = Node.getNthValue1(root, i, g, "again", 1);
    Check.equal(0, node.vertexType, "node Value type");
    Check.that(node.nodeValue != null && node.nodeValue.nodeIndex == child.nodeIndex
                   && node.nodeValue.storageIndex == i && node.nodeValue.generation == g,
               "node Value's node");
    Value text = Node.getValueByRank1(root, i, g, rString);
    Check.equal(3, text.vertexType, "string Value type");
    Check.equal("text", text.stringValue, "string Value");
    Value bytes = Node.getNthValue1(root, i, g, "bytes", 1);
    Check.that(bytes.vertexType == 4 && Arrays.equals(new byte[] {3, 2, 1}, bytes.bytesValue),
               "bytes Value");
    Value number = Node.getNthValue1(root, i, g, "double", 1);
    Check.that(number.vertexType == 2 && number.doubleValue == 1.5, "double Value");

    Check.equal(1, Node.vertexType1(root, i, g, "int", 1), "core type of int");
    Check.equal(0, Node.vertexTypeByRank1(root, i, g,
                                          Node.vertexRank1(root, i, g, "child", 1)),
                "core type of node");
    Check.equal(2, Node.vertexCountWithType1(root, i, g, 0), "node-valued count");
    Check.quiet("type -1 reaches the core", () -> Node.vertexCountWithType1(root, i, g, -1));
    Check.raises(IncorrectVertexTypeException.class, "Illegal vertex type", "type 5",
                 () -> Node.vertexCountWithType1(root, i, g, 5));
  }

  static void settersByNameAndRank() {
    Node.setIntNthVertex1(root, i, g, "int", 2, 80);
    Check.equal(80, Node.getNthInt1(root, i, g, "int", 2), "setIntNthVertex1");
    Node.setDoubleNthVertex1(root, i, g, "double", 1, 2.5);
    Check.equal(2.5, Node.getNthDouble1(root, i, g, "double", 1), "setDoubleNthVertex1");
    Node.setStringNthVertex1(root, i, g, "string", 1, "new");
    Check.equal("new", Node.getNthString1(root, i, g, "string", 1), "setStringNthVertex1");
    Node.setBytesNthVertex1(root, i, g, "bytes", 1, new byte[0]);
    Check.equal(0, Node.getNthBytes1(root, i, g, "bytes", 1).length, "empty bytes");
    int rank = Node.vertexRank1(root, i, g, "first", 1);
    Node.setDoubleVertexByRank1(root, i, g, rank, 0.5);
    Check.equal(0.5, Node.getDoubleByRank1(root, i, g, rank), "setDoubleVertexByRank1");
    Node.setStringVertexByRank1(root, i, g, rank, "s");
    Check.equal("s", Node.getStringByRank1(root, i, g, rank), "setStringVertexByRank1");
    Node.setBytesVertexByRank1(root, i, g, rank, new byte[] {5});
    Check.equal(5, (int) Node.getBytesByRank1(root, i, g, rank)[0], "setBytesVertexByRank1");
    Node.setIntVertexByRank1(root, i, g, rank, 9);
    Check.equal(9, Node.getIntByRank1(root, i, g, rank), "setIntVertexByRank1");
    Node made = Node.setNodeByRankNode1(root, i, g, rank);
    Check.equal(made.nodeIndex, Node.getNodeByRank1(root, i, g, rank).nodeIndex,
                "setNodeByRankNode1");
    Node other = Node.setNthNodeNode1(root, i, g, "int", 2);
    Check.equal(other.nodeIndex, Node.getNthNode1(root, i, g, "int", 2).nodeIndex,
                "setNthNodeNode1");
    Node.setNodeNthVertex1(root, i, g, "int", 2, made.nodeIndex, i, g);
    Check.equal(made.nodeIndex, Node.getNthNode1(root, i, g, "int", 2).nodeIndex,
                "setNodeNthVertex1");
    Node child = Node.getNthNode1(root, i, g, "child", 1);  // "other" went: held no more
    Node.setNodeVertexByRank1(root, i, g, rank, child.nodeIndex, i, g);
    Check.equal(child.nodeIndex, Node.getNodeByRank1(root, i, g, rank).nodeIndex,
                "setNodeVertexByRank1");

    Check.raises(NoSuchVertexException.class, "invalid vertex name", "set missing name",
                 () -> Node.setIntNthVertex1(root, i, g, "missing", 1, 1));
    Check.raises(NoSuchVertexException.class, "invalid vertex rank", "set missing rank",
                 () -> Node.setIntVertexByRank1(root, i, g, 999, 1));
    Check.raises(NoSuchVertexException.class, "invalid vertex name", "new node by name",
                 () -> Node.setNthNodeNode1(root, i, g, "missing", 1));
    Check.raises(NoSuchVertexException.class, "invalid vertex rank", "new node by rank",
                 () -> Node.setNodeByRankNode1(root, i, g, 999));
  }

  static void wrongTypesAndMissingVertices(Storage other) {
    Object[][] byName = {
        {"not integer valued", (Check.Body) () -> Node.getNthInt1(root, i, g, "string", 1)},
        {"not double valued", (Check.Body) () -> Node.getNthDouble1(root, i, g, "string", 1)},
        {"not string valued", (Check.Body) () -> Node.getNthString1(root, i, g, "double", 1)},
        {"not binary valued", (Check.Body) () -> Node.getNthBytes1(root, i, g, "missing", 1)},
        {"not node valued", (Check.Body) () -> Node.getNthNode1(root, i, g, "string", 1)},
    };
    for (Object[] c : byName) {
      Check.raises(IncorrectVertexTypeException.class, (String) c[0], "by name " + c[0],
                   (Check.Body) c[1]);
    }
    int rString = Node.vertexRank1(root, i, g, "string", 1);
    Object[][] byRank = {
        {"not integer valued", (Check.Body) () -> Node.getIntByRank1(root, i, g, rString)},
        {"not double valued", (Check.Body) () -> Node.getDoubleByRank1(root, i, g, rString)},
        {"not string valued", (Check.Body) () -> Node.getStringByRank1(root, i, g, 999)},
        {"not binary valued", (Check.Body) () -> Node.getBytesByRank1(root, i, g, rString)},
        {"not node valued", (Check.Body) () -> Node.getNodeByRank1(root, i, g, rString)},
        {"no such vertex", (Check.Body) () -> Node.getValueByRank1(root, i, g, 999)},
        {"no such vertex", (Check.Body) () -> Node.getNthValue1(root, i, g, "missing", 1)},
        {"no such vertex", (Check.Body) () -> Node.getVertex1(root, i, g, "missing", 1)},
        {"no such vertex", (Check.Body) () -> Node.getVertexByRank1(root, i, g, 0)},
        {"no such vertex", (Check.Body) () -> Node.vertexType1(root, i, g, "missing", 1)},
        {"no such vertex", (Check.Body) () -> Node.vertexTypeByRank1(root, i, g, 999)},
        {"no vertex with that rank", (Check.Body) () -> Node.vertexName1(root, i, g, 999)},
        {"no vertex with that rank",
         (Check.Body) () -> Node.renameVertex1(root, i, g, 999, "x")},
        {"no vertex with that name",
         (Check.Body) () -> Node.vertexRank1(root, i, g, "missing", 1)},
        {"could not add vertex",
         (Check.Body) () -> Node.addIntVertex1(root, i, g, "x", 0, 0, 1)},
        {"could not add vertex",
         (Check.Body) () -> Node.addStringVertex1(root, i, g, "x", AT, 999, "v")},
        {"could not add vertex",
         (Check.Body) () -> Node.addVertexNode1(root, i, g, "x", 42, 0)},
    };
    for (Object[] c : byRank) {
      Check.raises(NoSuchVertexException.class, (String) c[0], "NoSuchVertex " + c[0],
                   (Check.Body) c[1]);
    }
    Check.that(!Node.exists1(root, i, g, "missing", 1), "exists1 of a missing vertex");
    Check.that(Node.exists1(root, i, g, "string", 1), "exists1");

    int count = Node.vertexCount1(root, i, g);
    Node foreign = Storage.getRoot1(other.index, other.generation);
    Check.raises(NoSuchNodeException.class, "node not in same storage as this node",
                 "node value from another storage",
                 () -> Node.setNodeNthVertex1(root, i, g, "string", 1, foreign.nodeIndex,
                                              other.index, other.generation));
    Check.raises(NoSuchNodeException.class, "node not in same storage as this node",
                 "node added from another storage",
                 () -> Node.addNodeVertex1(root, i, g, "x", LAST, 0, foreign.nodeIndex,
                                           other.index, other.generation));
    Check.raises(StorageIsNotOpenException.class, "incorrect generation counter",
                 "node of the same index, stale generation",
                 () -> Node.setNodeVertexByRank1(root, i, g, rString, root, i, g + 1));
    Check.equal("new", Node.getNthString1(root, i, g, "string", 1), "value unchanged");
    Check.equal(count, Node.vertexCount1(root, i, g), "nothing added");
    Check.raises(NoSuchNodeException.class, "invalid node ID", "unknown node",
                 () -> Node.vertexCount1(99999, i, g));
    Check.that(!Node.isValid1(99999, i, g), "isValid1 of an unknown node");
  }

  static void namesRanksAndMoves(Storage other) {
    Node box = Node.addVertexNode1(root, i, g, "box", LAST, 0);
    int b = box.nodeIndex;
    Vertex a1 = Node.addIntVertex1(b, i, g, "a", LAST, 0, 1);
    Node.addIntVertex1(b, i, g, "b", LAST, 0, 2);
    Node.addIntVertex1(b, i, g, "c", LAST, 0, 3);
    Check.equal("b", Node.vertexName1(b, i, g, 2), "vertexName1");
    Node.renameVertex1(b, i, g, 2, "bee");
    Check.equal("bee", Node.vertexName1(b, i, g, 2), "renameVertex1");
    Check.equal(a1.vertexIndex, Node.getVertex1(b, i, g, "a", 1).vertexIndex, "getVertex1");
    Check.equal(a1.vertexIndex, Node.getVertexByRank1(b, i, g, 1).vertexIndex,
                "getVertexByRank1");
    Node.moveVertex1(b, i, g, a1.vertexIndex, i, g, LAST, 0);
    Check.equal(3, Vertex.rank1(a1.vertexIndex, i, g), "moved last");
    Node.moveVertex1(b, i, g, a1.vertexIndex, i, g, AT, 1);
    Check.equal(1, Vertex.rank1(a1.vertexIndex, i, g), "moved first");
    Check.raises(NoSuchVertexException.class, "vertex not in same storage as this node",
                 "move from another storage index",
                 () -> Node.moveVertex1(b, i, g, a1.vertexIndex, other.index, g, LAST, 0));
    Check.raises(NoSuchVertexException.class, "could not move vertex", "move refused",
                 () -> Node.moveVertex1(b, i, g, a1.vertexIndex, i, g, 0, 0));
    Check.raises(NoSuchVertexException.class, "invalid vertex ID", "move unknown vertex",
                 () -> Node.moveVertex1(b, i, g, 99999, i, g, LAST, 0));
  }

  static void parentsRootAndDetaching(Storage other) {
    Node p1 = Node.addVertexNode1(root, i, g, "p1", LAST, 0);
    Node p2 = Node.addVertexNode1(root, i, g, "p2", LAST, 0);
    Node kid = Node.addVertexNode1(p1.nodeIndex, i, g, "k", LAST, 0);
    int k = kid.nodeIndex;
    Node.addIntVertex1(p2.nodeIndex, i, g, "pad", LAST, 0, 0);
    Node.addNodeVertex1(p2.nodeIndex, i, g, "k2", LAST, 0, k, i, g);
    Node.addNodeVertex1(p2.nodeIndex, i, g, "k3", LAST, 0, k, i, g);
    Check.equal(2, Node.parentCount1(k, i, g), "parentCount1");
    Check.equal(3, Node.occurrenceCount1(k, i, g), "occurrenceCount1");
    Check.equal(2, Node.nodeOccurrenceCount1(k, i, g, p2.nodeIndex, i, g),
                "nodeOccurrenceCount1");
    Check.equal(2, Node.parentRank1(k, i, g, p2.nodeIndex, i, g), "parentRank1");
    Check.equal(p2.nodeIndex, Node.parent1(k, i, g, 2).nodeIndex, "parent1");
    Check.equal(2, Node.rankInParent1(k, i, g, 2), "rankInParent1 of the second parent");
    Check.equal("k2", Node.nameInParent1(k, i, g, 2), "nameInParent1");
    Check.raises(NoSuchNodeException.class, "no parent with that rank", "parent1(3)",
                 () -> Node.parent1(k, i, g, 3));
    Check.raises(NoSuchNodeException.class, "no such parent", "nameInParent1(3)",
                 () -> Node.nameInParent1(k, i, g, 3));
    Node foreign = Storage.getRoot1(other.index, other.generation);
    Check.raises(NoSuchNodeException.class, "parent not in same storage as this node",
                 "parent from another storage",
                 () -> Node.parentRank1(k, i, g, foreign.nodeIndex, other.index,
                                        other.generation));
    Check.raises(NoSuchNodeException.class, "parent not in same storage as this node",
                 "occurrences in another storage",
                 () -> Node.nodeOccurrenceCount1(k, i, g, foreign.nodeIndex, other.index,
                                                 other.generation));
    Check.that(!Node.isRoot1(k, i, g), "kid is no root");
    Check.that(Node.isRoot1(root, i, g), "root is root");
    Check.equal(root, Node.getRootNode1(k, i, g).nodeIndex, "getRootNode1");
    Check.that(!Node.isDetached1(k, i, g), "attached");
    Node.detach1(k, i, g);
    Check.equal(0, Node.vertexCountWithName1(p2.nodeIndex, i, g, "k2"), "holders detached");
  }

  static void userDataAndNullArguments() {
    Node.setUserData1(root, i, g, 1234);
    Check.equal(1234, Node.getUserData1(root, i, g), "user data");
    Check.raises(NullPointerException.class, null, "null name",
                 () -> Node.getNthInt1(root, i, g, null, 1));
    Check.raises(NullPointerException.class, null, "null string value",
                 () -> Node.addStringVertex1(root, i, g, "x", LAST, 0, null));
    Check.raises(NullPointerException.class, null, "null bytes value",
                 () -> Node.setBytesVertexByRank1(root, i, g, 1, null));
    Check.raises(NullPointerException.class, null, "null new name",
                 () -> Node.renameVertex1(root, i, g, 1, null));
  }
}
