// StorageCreationException.java: raised by the native library with a fixed message.
// A storage could not be opened or registered.
package com.vandrel;

public class StorageCreationException extends RuntimeException {
  private static final long serialVersionUID = 1L;

  public StorageCreationException() {
    super();
  }

  public StorageCreationException(String message) {
    super(message);
  }
}
