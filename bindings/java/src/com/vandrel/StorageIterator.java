// StorageIterator.java: walks the storages of the native library's table in
// index order. Entries opened, closed or reused during the walk are seen as
// they are when the walk reaches them.
package com.vandrel;

import java.util.Iterator;
import java.util.NoSuchElementException;

public class StorageIterator implements Iterator<Storage> {
  static {
    Storage.load();
  }

  private Storage next;

  public StorageIterator() {
    next = computeNext(-1);
  }

  public boolean hasNext() {
    return next != null;
  }

  public Storage next() {
    if (next == null) throw new NoSuchElementException();
    Storage current = next;
    next = computeNext(current.index);
    return current;
  }

  // The storage of the first valid entry after lastIndex, or null.
  public static native Storage computeNext(int lastIndex);
}
