// StorageIsNotOpenException.java: raised by the native library with a fixed message.
// A Storage, Node or Vertex object names a table entry that is out of range, cleared, reused or holds a closed storage.
package com.vandrel;

public class StorageIsNotOpenException extends RuntimeException {
  private static final long serialVersionUID = 1L;

  public StorageIsNotOpenException() {
    super();
  }

  public StorageIsNotOpenException(String message) {
    super(message);
  }
}
