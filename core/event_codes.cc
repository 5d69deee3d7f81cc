// event_codes.cc: the process-wide set of user event codes. A user code is
// one of 14..31 except 16, which is VD_ECADDVERTEX: a user code 16 would
// share callbacks, mask bit and time stamp with add-vertex events.
// Unlocked: defined and undefined from one thread at a time.
#include "internal/storage_internal.h"
#include "vandrel.h"

namespace {

unsigned definedEventCodes = 0;

bool IsUserEventCode(int code) {
  return code >= VD_FIRSTUSERDEFINEDEVENTCODE && code <= VD_LASTUSERDEFINEDEVENTCODE &&
         code != VD_ECADDVERTEX;
}

unsigned CodeBit(int code) { return 1u << code; }

}  // namespace

bool vd_IsUserEventCode(int code) { return IsUserEventCode(code); }

bool vd_Storage::DefineEventCode(int& code) {
  for (int c = VD_FIRSTUSERDEFINEDEVENTCODE; c <= VD_LASTUSERDEFINEDEVENTCODE; ++c) {
    if (!IsUserEventCode(c) || (definedEventCodes & CodeBit(c))) continue;
    definedEventCodes |= CodeBit(c);
    code = c;
    return true;
  }
  return false;
}

bool vd_Storage::UndefineEventCode(int code) {
  if (!IsEventCodeDefined(code)) return false;
  definedEventCodes &= ~CodeBit(code);
  return true;
}

bool vd_Storage::IsEventCodeDefined(int code) {
  return IsUserEventCode(code) && (definedEventCodes & CodeBit(code)) != 0;
}
