// NoSuchVertexException.java: raised by the native library with a fixed message.
// A vertex could not be found, made, set or moved.
package com.vandrel;

public class NoSuchVertexException extends RuntimeException {
  private static final long serialVersionUID = 1L;

  public NoSuchVertexException() {
    super();
  }

  public NoSuchVertexException(String message) {
    super(message);
  }
}
