// Node.java: a node of a storage opened through the native library, named by
// its storage's table entry (index, generation) and its node ID. The object
// holds numbers only; every native resolves them anew and raises when the
// entry was cleared or reused or the node is gone.
package com.vandrel;

public class Node {
  // Only the library: initialising Storage from here could deadlock with a
  // thread that is initialising Storage, which looks this class up.
  static {
    System.loadLibrary("vdjava");
  }

  public final int storageIndex;
  public final int generation;
  public final int nodeIndex;

  public Node(int storageIndex, int generation, int nodeIndex) {
    this.storageIndex = storageIndex;
    this.generation = generation;
    this.nodeIndex = nodeIndex;
  }

  public static native boolean isValid1(int id, int index, int generation);
  public static native int vertexCount1(int id, int index, int generation);
  public static native int vertexCountWithName1(int id, int index, int generation,
                                                String name);
  public static native int vertexCountWithType1(int id, int index, int generation,
                                                int type);

  public static native void setIntNthVertex1(int id, int index, int generation,
                                             String name, int nth, int value);
  public static native void setDoubleNthVertex1(int id, int index, int generation,
                                                String name, int nth, double value);
  public static native void setStringNthVertex1(int id, int index, int generation,
                                                String name, int nth, String value);
  public static native void setBytesNthVertex1(int id, int index, int generation,
                                               String name, int nth, byte[] value);
  public static native void setNodeNthVertex1(int id, int index, int generation,
                                              String name, int nth, int nodeID,
                                              int nodeStorageIndex, int nodeGeneration);
  public static native Node setNthNodeNode1(int id, int index, int generation,
                                            String name, int nth);

  public static native void setIntVertexByRank1(int id, int index, int generation,
                                                int rank, int value);
  public static native void setDoubleVertexByRank1(int id, int index, int generation,
                                                   int rank, double value);
  public static native void setStringVertexByRank1(int id, int index, int generation,
                                                   int rank, String value);
  public static native void setBytesVertexByRank1(int id, int index, int generation,
                                                  int rank, byte[] value);
  public static native void setNodeVertexByRank1(int id, int index, int generation,
                                                 int rank, int nodeID,
                                                 int nodeStorageIndex, int nodeGeneration);
  public static native Node setNodeByRankNode1(int id, int index, int generation,
                                               int rank);

  public static native Vertex addIntVertex1(int id, int index, int generation,
                                            String name, int order, int rank, int value);
  public static native Vertex addDoubleVertex1(int id, int index, int generation,
                                               String name, int order, int rank,
                                               double value);
  public static native Vertex addStringVertex1(int id, int index, int generation,
                                               String name, int order, int rank,
                                               String value);
  public static native Vertex addBytesVertex1(int id, int index, int generation,
                                              String name, int order, int rank,
                                              byte[] value);
  public static native Vertex addNodeVertex1(int id, int index, int generation,
                                             String name, int order, int rank,
                                             int nodeID, int nodeStorageIndex,
                                             int nodeGeneration);
  public static native Node addVertexNode1(int id, int index, int generation,
                                           String name, int order, int rank);
  public static native void moveVertex1(int id, int index, int generation,
                                        int vertexID, int vertexStorageIndex,
                                        int vertexGeneration, int order, int rank);

  public static native int getNthInt1(int id, int index, int generation, String name,
                                      int nth);
  public static native double getNthDouble1(int id, int index, int generation,
                                            String name, int nth);
  public static native String getNthString1(int id, int index, int generation,
                                            String name, int nth);
  public static native byte[] getNthBytes1(int id, int index, int generation,
                                           String name, int nth);
  public static native Node getNthNode1(int id, int index, int generation, String name,
                                        int nth);
  public static native Value getNthValue1(int id, int index, int generation,
                                          String name, int nth);

  public static native int getIntByRank1(int id, int index, int generation, int rank);
  public static native double getDoubleByRank1(int id, int index, int generation,
                                               int rank);
  public static native String getStringByRank1(int id, int index, int generation,
                                               int rank);
  public static native byte[] getBytesByRank1(int id, int index, int generation,
                                              int rank);
  public static native Node getNodeByRank1(int id, int index, int generation, int rank);
  public static native Value getValueByRank1(int id, int index, int generation,
                                             int rank);

  public static native Vertex getVertex1(int id, int index, int generation, String name,
                                         int nth);
  public static native Vertex getVertexByRank1(int id, int index, int generation,
                                               int rank);
  public static native int vertexType1(int id, int index, int generation, String name,
                                       int nth);
  public static native int vertexTypeByRank1(int id, int index, int generation,
                                             int rank);
  public static native String vertexName1(int id, int index, int generation, int rank);
  public static native void renameVertex1(int id, int index, int generation, int rank,
                                          String newName);
  public static native int vertexRank1(int id, int index, int generation, String name,
                                       int nth);
  public static native boolean exists1(int id, int index, int generation, String name,
                                       int nth);

  public static native Node parent1(int id, int index, int generation, int nth);
  public static native int parentCount1(int id, int index, int generation);
  public static native int occurrenceCount1(int id, int index, int generation);
  public static native int nodeOccurrenceCount1(int id, int index, int generation,
                                                int parentID, int parentStorageIndex,
                                                int parentGeneration);
  public static native int parentRank1(int id, int index, int generation, int parentID,
                                       int parentStorageIndex, int parentGeneration);
  public static native int rankInParent1(int id, int index, int generation, int nth);
  public static native String nameInParent1(int id, int index, int generation, int nth);

  public static native boolean isRoot1(int id, int index, int generation);
  public static native Node getRootNode1(int id, int index, int generation);
  public static native void detach1(int id, int index, int generation);
  public static native boolean isDetached1(int id, int index, int generation);
  public static native int getUserData1(int id, int index, int generation);
  public static native void setUserData1(int id, int index, int generation, int data);
}
