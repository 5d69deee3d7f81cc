// NoSuchNodeException.java: raised by the native library with a fixed message.
// A node could not be found, made or handed out.
package com.vandrel;

public class NoSuchNodeException extends RuntimeException {
  private static final long serialVersionUID = 1L;

  public NoSuchNodeException() {
    super();
  }

  public NoSuchNodeException(String message) {
    super(message);
  }
}
