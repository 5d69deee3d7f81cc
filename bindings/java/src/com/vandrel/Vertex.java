// Vertex.java: a vertex of a storage opened through the native library, named
// by its storage's table entry (index, generation) and its vertex ID. The
// object holds numbers only; every native resolves them anew and raises when
// the entry was cleared or reused or the vertex is gone.
package com.vandrel;

public class Vertex {
  // Type numbers of type1, which differ from the core's (and Value's).
  public static final int INT = 0;
  public static final int DOUBLE = 1;
  public static final int STRING = 2;
  public static final int BINARY = 3;
  public static final int NODE = 4;

  // Only the library, for the reason given in Node.
  static {
    System.loadLibrary("vdjava");
  }

  public final int storageIndex;
  public final int generation;
  public final int vertexIndex;

  public Vertex(int storageIndex, int generation, int vertexIndex) {
    this.storageIndex = storageIndex;
    this.generation = generation;
    this.vertexIndex = vertexIndex;
  }

  public static native boolean isValid1(int id, int index, int generation);
  public static native int getInt1(int id, int index, int generation);
  public static native double getDouble1(int id, int index, int generation);
  public static native String getString1(int id, int index, int generation);
  public static native byte[] getBytes1(int id, int index, int generation);
  public static native Node getNode1(int id, int index, int generation);
  public static native Value getValue1(int id, int index, int generation);
  public static native void setInt1(int id, int index, int generation, int value);
  public static native void setDouble1(int id, int index, int generation, double value);
  public static native void setString1(int id, int index, int generation, String value);
  public static native void setBytes1(int id, int index, int generation, byte[] value);
  public static native void setNode1(int id, int index, int generation, int nodeID,
                                     int nodeStorageIndex);
  public static native Node setVertexNode1(int id, int index, int generation);
  public static native int rank1(int id, int index, int generation);
  public static native void detach1(int id, int index, int generation);
  public static native boolean isDetached1(int id, int index, int generation);
  public static native int type1(int id, int index, int generation);
  public static native String name1(int id, int index, int generation);
  public static native String rename1(int id, int index, int generation, String newName);
  public static native Node getRootNode1(int id, int index, int generation);
  public static native Node containingNode1(int id, int index, int generation);
  public static native void moveVertex1(int id, int index, int generation, int otherID,
                                        int otherStorageIndex, int otherGeneration,
                                        int order, int offset);
  public static native Vertex next1(int id, int index, int generation, int n);
  public static native Vertex prev1(int id, int index, int generation, int n);
  public static native int getUserData1(int id, int index, int generation);
  public static native void setUserData1(int id, int index, int generation, int data);
}
