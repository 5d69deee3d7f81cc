// time_stamps.cc: a storage's time-stamp counter and its 32 per-bit stamps.
// The counter starts at 0 with each opening and counts recorded masks; it
// saturates at INT_MAX instead of wrapping, so stamps never run backwards.
#include <climits>

#include "vandrel_impl.h"

static_assert(VD_EVENTSTAMPCOUNT == 32, "one stamp per bit of an unsigned mask");

void vd_StorageImpl::RecordTimeStamp(int mask) {
  unsigned bits = static_cast<unsigned>(mask);
  if (bits == 0) return;
  if (timeStamp < INT_MAX) ++timeStamp;
  // Only the set bits are visited: every change records a mask, and most
  // masks have one to three bits.
  for (; bits != 0; bits &= bits - 1) eventStamps[__builtin_ctz(bits)] = timeStamp;
}

int vd_StorageImpl::GetTimeStamp() const { return timeStamp; }

int vd_StorageImpl::GetTimeStampFor(int mask) const {
  unsigned bits = static_cast<unsigned>(mask);
  int latest = 0;
  for (int i = 0; i < VD_EVENTSTAMPCOUNT; ++i) {
    if ((bits & (1u << i)) && eventStamps[i] > latest) latest = eventStamps[i];
  }
  return latest;
}

bool vd_StorageImpl::HasOccurredSince(int stamp, int mask) const {
  unsigned bits = static_cast<unsigned>(mask);
  for (int i = 0; i < VD_EVENTSTAMPCOUNT; ++i) {
    if ((bits & (1u << i)) && eventStamps[i] > stamp) return true;
  }
  return false;
}
