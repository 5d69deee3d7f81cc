// Value.java: a vertex value handed out by the native library. vertexType is
// the core's type number (0 node, 1 int, 2 double, 3 string, 4 bytes; -1
// unknown) and says which one of the other fields the library filled.
package com.vandrel;

public class Value {
  public int vertexType = -1;
  public int integerValue;
  public double doubleValue;
  public String stringValue;
  public byte[] bytesValue;
  public Node nodeValue;

  public Value() {}
}
