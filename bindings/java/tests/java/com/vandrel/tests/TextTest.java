// TextTest.java: Java text through the core and back: names and values with
// accents, supplementary characters, embedded NUL and lone surrogates come
// back as they went in, by name lookup as well.
package com.vandrel.tests;

import com.vandrel.Node;
import com.vandrel.Storage;
import com.vandrel.Vertex;

public final class TextTest {
  private static final int LAST = 3;

  public static void main(String[] args) {
    Storage s = Storage.open(Check.file("text.db"), Storage.METAKIT,
                             Storage.VD_DEFAULTSTATE);
    int i = s.index, g = s.generation;
    int root = Storage.getRoot1(i, g).nodeIndex;
    String[] texts = {"plain", "caf\u00e9", "\u4e2d\u6587", "\uD83D\uDE00 smile",
                      "nul\u0000inside", "lone \uD800 high", "lone \uDC00 low", ""};
    for (String text : texts) {
      String name = "n" + text;
      Vertex v = Node.addStringVertex1(root, i, g, name, LAST, 0, text);
      Check.equal(text, Vertex.getString1(v.vertexIndex, i, g), "value " + text);
      Check.equal(name, Vertex.name1(v.vertexIndex, i, g), "name " + text);
      Check.equal(text, Node.getNthString1(root, i, g, name, 1), "by name " + text);
    }
    Storage.close1(i, g);
    Check.finish();
  }
}
