// IncorrectVertexTypeException.java: raised by the native library with a fixed message.
// A vertex holds a value of another type than asked, or a type number is illegal.
package com.vandrel;

public class IncorrectVertexTypeException extends RuntimeException {
  private static final long serialVersionUID = 1L;

  public IncorrectVertexTypeException() {
    super();
  }

  public IncorrectVertexTypeException(String message) {
    super(message);
  }
}
