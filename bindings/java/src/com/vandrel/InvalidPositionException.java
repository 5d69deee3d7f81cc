// InvalidPositionException.java: raised by the native library with a fixed message.
// Kept for the Java API; the native library looks it up but never raises it.
package com.vandrel;

public class InvalidPositionException extends RuntimeException {
  private static final long serialVersionUID = 1L;

  public InvalidPositionException() {
    super();
  }

  public InvalidPositionException(String message) {
    super(message);
  }
}
