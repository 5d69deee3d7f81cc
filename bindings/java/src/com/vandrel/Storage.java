// Storage.java: a storage opened through the native library, named only by
// the index and generation of its entry in the library's table of open
// storages. Loading this class loads the library and resolves its IDs; use it
// before Node and Vertex. Every native may be called from any thread.
package com.vandrel;

public class Storage {
  public static final int VD_COMMITATCLOSE = 1;
  public static final int VD_OPENGC = 4;
  public static final int VD_AUTOGC = 16;
  public static final int VD_DEFAULTSTATE = 21;

  public static final String METAKIT = "Metakit 2.4";

  static {
    System.loadLibrary("vdjava");
    initNativeIDs();
  }

  public final int index;
  public final int generation;

  public Storage(int index, int generation) {
    this.index = index;
    this.generation = generation;
  }

  // Opens (or shares) a storage and wraps its new table entry.
  public static Storage open(String name, String driver, int state) {
    int index = createStorage(name, driver, state);
    return new Storage(index, getStorageGeneration(index));
  }

  // Forces this class, and so the library, to be initialised.
  public static void load() {}

  public static native void initNativeIDs();
  public static native int createStorage(String name, String driver, int state);
  public static native int getStorageGeneration(int index);
  public static native String getNameOfStorage(int index, int generation);
  public static native String getDriverOfStorage(int index, int generation);
  public static native Storage getStorage(int index, int generation);
  public static native String version();
  public static native boolean isValid1(int index, int generation);
  public static native int setState1(int index, int generation, int state);
  public static native int getState1(int index, int generation);
  public static native boolean commit1(int index, int generation);
  public static native void close1(int index, int generation);
  public static native boolean copyTo1(int index, int generation, int targetIndex,
                                       int targetGeneration, boolean forceCommit);
  public static native boolean Delete1(int index, int generation);
  public static native Node getRoot1(int index, int generation);
  public static native boolean setRoot1(int index, int generation, int nodeID,
                                        int nodeStorageIndex);
  public static native boolean isStable1(int index, int generation);
  public static native void markUnstable1(int index, int generation);
  public static native Node getNode1(int index, int generation);
  public static native Vertex getNodeVertex1(int index, int generation, String name,
                                             int nodeID, int nodeStorageIndex);
  public static native Vertex getIntVertex1(int index, int generation, String name,
                                            int value);
  public static native Vertex getDoubleVertex1(int index, int generation, String name,
                                               double value);
  public static native Vertex getStringVertex1(int index, int generation, String name,
                                               String value);
  public static native Vertex getBytesVertex1(int index, int generation, String name,
                                              byte[] value);
  public static native void doGC1(int index, int generation);
  public static native boolean needsGC1(int index, int generation);
}
