// VertexNativesTest.java: the natives of com.vandrel.Vertex on a real file:
// typed getters and setters, values, new nodes, ranks, names, types in both
// numberings, neighbours, moves and user data, with every refusal's class
// and message, and vertices of a closed storage.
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

public final class VertexNativesTest {
  private static final int LAST = 3, BEFORE = 4, AFTER = 5;
  private static int i, g, root;

  public static void main(String[] args) {
    Storage s = Storage.open(Check.file("vertices.db"), Storage.METAKIT,
                             Storage.VD_DEFAULTSTATE);
    i = s.index;
    g = s.generation;
    root = Storage.getRoot1(i, g).nodeIndex;
    gettersSettersAndValues();
    typesNamesAndNeighbours();
    movesRelativeToAVertex();
    Storage.close1(i, g);
    vertexOfClosedStorage();
    Check.finish();
  }

  static Vertex add(String name, int value) {
    return Node.addIntVertex1(root, i, g, name, LAST, 0, value);
  }

  static void gettersSettersAndValues() {
    int v = add("number", 1).vertexIndex;
    Check.equal(1, Vertex.getInt1(v, i, g), "getInt1");
    Vertex.setDouble1(v, i, g, 0.75);
    Check.equal(0.75, Vertex.getDouble1(v, i, g), "setDouble1");
    Vertex.setString1(v, i, g, "str");
    Check.equal("str", Vertex.getString1(v, i, g), "setString1");
    Check.raises(IncorrectVertexTypeException.class, "number", "getInt1 of a string",
                 () -> Vertex.getInt1(v, i, g));
    Check.raises(IncorrectVertexTypeException.class, "number", "getBytes1 of a string",
                 () -> Vertex.getBytes1(v, i, g));
    Check.raises(IncorrectVertexTypeException.class, "number", "getNode1 of a string",
                 () -> Vertex.getNode1(v, i, g));
    Vertex.setBytes1(v, i, g, new byte[] {7, 7});
    Check.that(Arrays.equals(new byte[] {7, 7}, Vertex.getBytes1(v, i, g)), "setBytes1");
    Value bytes = Vertex.getValue1(v, i, g);
    Check.that(bytes.vertexType == 4 && Arrays.equals(new byte[] {7, 7}, bytes.bytesValue),
               "bytes Value");
    Vertex.setInt1(v, i, g, 3);
    Value number = Vertex.getValue1(v, i, g);
    Check.that(number.vertexType == 1 && number.integerValue == 3, "int Value");

    Node made = Vertex.setVertexNode1(v, i, g);
    Check.equal(made.nodeIndex, Vertex.getNode1(v, i, g).nodeIndex, "setVertexNode1");
    Node target = Node.addVertexNode1(root, i, g, "target", LAST, 0);
    Vertex.setNode1(v, i, g, target.nodeIndex, i);
    Check.equal(target.nodeIndex, Vertex.getNode1(v, i, g).nodeIndex, "setNode1");
    Value node = Vertex.getValue1(v, i, g);
    Check.that(node.vertexType == 0 && node.nodeValue.nodeIndex == target.nodeIndex,
               "node Value");
    Check.raises(NoSuchNodeException.class, "node not in same storage as this vertex",
                 "setNode1 from another index", () -> Vertex.setNode1(v, i, g, 0, i + 1));
    Check.raises(NoSuchVertexException.class, "invalid vertex ID", "setNode1 unknown vertex",
                 () -> Vertex.setNode1(99999, i, g, target.nodeIndex, i));
    Check.raises(NoSuchNodeException.class, "invalid node ID", "setNode1 unknown node",
                 () -> Vertex.setNode1(v, i, g, 99999, i));
    Check.raises(NullPointerException.class, null, "null string",
                 () -> Vertex.setString1(v, i, g, null));
    Check.raises(NullPointerException.class, null, "null bytes",
                 () -> Vertex.setBytes1(v, i, g, null));
    Check.that(Vertex.isValid1(v, i, g), "isValid1 of a live vertex");
    Check.quiet("isValid1 of an unknown vertex",
                () -> Check.that(!Vertex.isValid1(99999, i, g),
                                 "isValid1 false for an unknown vertex"));

    Vertex.setUserData1(v, i, g, 77);
    Check.equal(77, Vertex.getUserData1(v, i, g), "user data");
    Check.raises(NoSuchVertexException.class, "invalid vertex ID", "unknown vertex",
                 () -> Vertex.getUserData1(99999, i, g));
    Check.quiet("isValid1 of an unknown vertex",
                () -> Check.that(!Vertex.isValid1(99999, i, g), "isValid1 false"));
    Check.that(Vertex.isValid1(v, i, g), "isValid1");
  }

  static void typesNamesAndNeighbours() {
    Node holder = Node.addVertexNode1(root, i, g, "holder", LAST, 0);
    int h = holder.nodeIndex;
    int n = Node.getVertex1(root, i, g, "holder", 1).vertexIndex;
    int v = add("plain", 5).vertexIndex;
    Check.equal(4, Vertex.type1(n, i, g), "type1 of node-valued");
    Check.equal(0, Vertex.type1(v, i, g), "type1 of int-valued");
    Check.equal(0, Node.vertexType1(root, i, g, "holder", 1), "core type of node-valued");
    Check.equal(1, Node.vertexType1(root, i, g, "plain", 1), "core type of int-valued");
    Check.equal("plain", Vertex.name1(v, i, g), "name1");
    Check.equal("renamed", Vertex.rename1(v, i, g, "renamed"), "rename1's answer");
    Check.equal("renamed", Vertex.name1(v, i, g), "renamed");
    Check.equal("", Vertex.rename1(v, i, g, ""), "rename1 answers also when refused");
    Check.raises(NullPointerException.class, null, "null new name",
                 () -> Vertex.rename1(v, i, g, null));

    Check.equal(root, Vertex.containingNode1(v, i, g).nodeIndex, "containingNode1");
    Check.equal(root, Vertex.getRootNode1(v, i, g).nodeIndex, "getRootNode1");
    int rank = Vertex.rank1(v, i, g);
    Check.equal(rank, Node.vertexCount1(root, i, g), "last rank");
    Check.equal(n, Vertex.prev1(v, i, g, 1).vertexIndex, "prev1");
    Check.equal(v, Vertex.next1(n, i, g, 1).vertexIndex, "next1");
    Check.raises(NoSuchVertexException.class, "no next vertex", "next1 of the last",
                 () -> Vertex.next1(v, i, g, 1));
    Check.raises(NoSuchVertexException.class, "no preceding vertex", "prev1 of the first",
                 () -> Vertex.prev1(Node.getVertexByRank1(root, i, g, 1).vertexIndex, i, g,
                                    1));

    int inner = Node.addIntVertex1(h, i, g, "inner", LAST, 0, 1).vertexIndex;
    Check.that(!Vertex.isDetached1(inner, i, g), "attached");
    Vertex.detach1(inner, i, g);
    Check.equal(0, Node.vertexCount1(h, i, g), "detach1");
  }

  static void movesRelativeToAVertex() {
    Node box = Node.addVertexNode1(root, i, g, "box", LAST, 0);
    int b = box.nodeIndex;
    int x = Node.addIntVertex1(b, i, g, "x", LAST, 0, 1).vertexIndex;
    int y = Node.addIntVertex1(b, i, g, "y", LAST, 0, 2).vertexIndex;
    int z = Node.addIntVertex1(b, i, g, "z", LAST, 0, 3).vertexIndex;
    Vertex.moveVertex1(x, i, g, z, i, g, BEFORE, 1);
    Check.equal("z", Node.vertexName1(b, i, g, 1), "moved before x");
    Vertex.moveVertex1(y, i, g, z, i, g, AFTER, 1);
    Check.equal("z", Node.vertexName1(b, i, g, 3), "moved after y");
    Check.raises(NoSuchVertexException.class,
                 "vertex to move not in same storage as this vertex", "other generation",
                 () -> Vertex.moveVertex1(x, i, g, z, i, g + 1, AFTER, 0));
    Check.raises(NoSuchVertexException.class,
                 "vertex to move not in same storage as this vertex", "other index",
                 () -> Vertex.moveVertex1(x, i, g, z, i + 1, g, AFTER, 0));
    Check.raises(NoSuchVertexException.class, "invalid vertex ID", "unknown vertex",
                 () -> Vertex.moveVertex1(x, i, g, 99999, i, g, AFTER, 0));
    Check.raises(NoSuchVertexException.class, "cannot move vertex relative to this one",
                 "refused order", () -> Vertex.moveVertex1(x, i, g, z, i, g, 0, 0));
  }

  static void vertexOfClosedStorage() {
    String name = Check.file("closed.db");
    Storage s = Storage.open(name, Storage.METAKIT, Storage.VD_DEFAULTSTATE);
    int r = Storage.getRoot1(s.index, s.generation).nodeIndex;
    int v = Node.addIntVertex1(r, s.index, s.generation, "kept", LAST, 0, 1).vertexIndex;
    Storage.close1(s.index, s.generation);
    Check.raises(StorageIsNotOpenException.class, "invalid storage", "setInt1 after close",
                 () -> Vertex.setInt1(v, s.index, s.generation, 2));
    Check.that(!Vertex.isValid1(v, s.index, s.generation), "isValid1 after close");
    Storage again = Storage.open(name, Storage.METAKIT, Storage.VD_DEFAULTSTATE);
    int r2 = Storage.getRoot1(again.index, again.generation).nodeIndex;
    Check.equal(1, Node.getNthInt1(r2, again.index, again.generation, "kept", 1),
                "nothing changed");
    Storage.close1(again.index, again.generation);
  }
}
