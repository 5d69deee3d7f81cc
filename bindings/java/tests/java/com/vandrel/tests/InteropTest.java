// InteropTest.java: data cross between Java and C++ through one file each
// way, with the C++ side run as the vdjava_peer program: what C++ wrote
// (four-byte UTF-8 and bytes that are no text included) reads back in Java,
// and what Java wrote reads back in C++ as standard UTF-8.
package com.vandrel.tests;

import com.vandrel.Node;
import com.vandrel.Storage;
import java.util.Arrays;

public final class InteropTest {
  private static final int LAST = 3;

  public static void main(String[] args) throws Exception {
    String peer = System.getProperty("vdjava.peer");
    javaReadsWhatCppWrote(peer);
    cppReadsWhatJavaWrote(peer);
    Check.finish();
  }

  static int runPeer(String peer, String mode, String file) throws Exception {
    Process process = new ProcessBuilder(peer, mode, file).inheritIO().start();
    return process.waitFor();
  }

  static void javaReadsWhatCppWrote(String peer) throws Exception {
    String file = Check.file("from_cpp.db");
    Check.equal(0, runPeer(peer, "write", file), "peer wrote");
    Storage s = Storage.open(file, Storage.METAKIT, Storage.VD_DEFAULTSTATE);
    int i = s.index, g = s.generation;
    int root = Storage.getRoot1(i, g).nodeIndex;
    Check.equal(7, Node.getNthInt1(root, i, g, "int", 1), "int");
    Check.equal(2.5, Node.getNthDouble1(root, i, g, "double", 1), "double");
    Check.equal("h\u00e9llo \uD83D\uDE00", Node.getNthString1(root, i, g, "string", 1),
                "four-byte UTF-8 text");
    Check.that(Arrays.equals(new byte[] {0, 1, 2, -1},
                             Node.getNthBytes1(root, i, g, "bytes", 1)), "bytes");
    Node child = Node.getNthNode1(root, i, g, "child", 1);
    Check.equal(1, Node.getNthInt1(child.nodeIndex, i, g, "leaf", 1), "child's leaf");
    Check.equal("\uFFFD\uFFFD ok", Node.getNthString1(root, i, g, "garbled", 1),
                "bytes that are no text");
    Check.equal("\uD83C\uDF0D", Node.vertexName1(root, i, g, 7), "four-byte name");
    Check.equal(8, Node.getNthInt1(root, i, g, "\uD83C\uDF0D", 1), "found by that name");
    Storage.close1(i, g);
  }

  static void cppReadsWhatJavaWrote(String peer) throws Exception {
    String file = Check.file("from_java.db");
    Storage s = Storage.open(file, Storage.METAKIT, Storage.VD_DEFAULTSTATE);
    int i = s.index, g = s.generation;
    int root = Storage.getRoot1(i, g).nodeIndex;
    Node.addIntVertex1(root, i, g, "fromJava", LAST, 0, 11);
    Node.addIntVertex1(root, i, g, "\uD83C\uDF0D", LAST, 0, 0);
    Node.addStringVertex1(root, i, g, "text", LAST, 0, "na\u00efve \uD83D\uDE00");
    Node.addBytesVertex1(root, i, g, "blob", LAST, 0, new byte[] {9, 8, 7});
    Node kid = Node.addVertexNode1(root, i, g, "kid", LAST, 0);
    Node.addDoubleVertex1(kid.nodeIndex, i, g, "x", LAST, 0, 0.5);
    Storage.close1(i, g);  // commits at close
    Check.equal(0, runPeer(peer, "check", file), "peer read Java's graph");
  }
}
