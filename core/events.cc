// events.cc: a storage's callback table and mask and the firing of events.
// Callbacks run synchronously, in table order; one firing may declare or
// delete callbacks and even drop the last storage handle without harm,
// because it works from a snapshot and holds the storage while it calls.
#include <cstdint>
#include <vector>

#include "vandrel_impl.h"
#include "vd_hashtable.h"

namespace {

// Keys of the callback table: (event code, callback, client data).
constexpr int kCallbackKeyWords = 3;

struct CallbackKey {
  vd_HashWord words[kCallbackKeyWords];
};

CallbackKey MakeKey(int code, vd_EventCallback callback, void* clientData) {
  return CallbackKey{{static_cast<vd_HashWord>(code), reinterpret_cast<vd_HashWord>(callback),
                      reinterpret_cast<vd_HashWord>(clientData)}};
}

// Bit (code mod 32) of the callback mask; code & 31 is that modulus also for
// negative codes, so no shift is ever negative.
unsigned MaskBit(int code) { return 1u << (static_cast<unsigned>(code) & 31u); }

struct Registered {
  vd_EventCallback callback;
  void* clientData;
};

}  // namespace

void vd_StorageImpl::InitializeCallbackHash() {
  callbackTable = vd_NewHashTable(kCallbackKeyWords);
}

bool vd_StorageImpl::AddCallback(int code, vd_EventCallback callback, void* clientData) {
  if (!callbackTable || !callback) return false;
  CallbackKey key = MakeKey(code, callback, clientData);
  if (!vd_EnterHashEntry(callbackTable, key.words, nullptr)) return false;
  callbackMask = static_cast<int>(static_cast<unsigned>(callbackMask) | MaskBit(code));
  return true;
}

bool vd_StorageImpl::DelCallback(int code, vd_EventCallback callback, void* clientData) {
  if (!callbackTable) return true;
  CallbackKey key = MakeKey(code, callback, clientData);
  vd_HashEntry* entry = vd_LookupHashEntry(callbackTable, key.words);
  if (entry) vd_DeleteHashEntry(entry);
  unsigned bit = MaskBit(code);
  vd_HashSearch search;
  for (entry = vd_FirstHashEntry(callbackTable, &search); entry;
       entry = vd_NextHashEntry(&search)) {
    if (MaskBit(static_cast<int>(vd_HashEntryWords(entry)[0])) == bit) return true;
  }
  callbackMask = static_cast<int>(static_cast<unsigned>(callbackMask) & ~bit);
  return true;
}

bool vd_StorageImpl::HasCallbacks(int code) const {
  return (static_cast<unsigned>(callbackMask) & MaskBit(code)) != 0;
}

void vd_StorageImpl::CauseEventInternal(int code, vd_RefCounter* subject, void* data) {
  // Whether the storage is in use is read before the subject (perhaps the
  // storage itself) is wrapped and counted.
  const bool storageInUse = RefCount() > 0;
  // Wrapped on every path, also when no callback matches (a code sharing
  // the mask bit let the caller through): a subject made for the event, at
  // count 0, is released here and does not stay in the node table.
  vd_RefCount wrapped(subject);
  if (!callbackTable) return;
  // Snapshot first: callbacks may change the table, which a walk would not
  // survive (growth moves entries, deletion frees them).
  std::vector<Registered> matching;
  vd_HashSearch search;
  for (vd_HashEntry* entry = vd_FirstHashEntry(callbackTable, &search); entry;
       entry = vd_NextHashEntry(&search)) {
    const vd_HashWord* words = vd_HashEntryWords(entry);
    if (static_cast<int>(words[0]) != code) continue;
    matching.push_back(
        {reinterpret_cast<vd_EventCallback>(words[1]), reinterpret_cast<void*>(words[2])});
  }
  if (matching.empty()) return;

  // Keep the storage alive while callbacks run: one of them may drop its
  // last handle. At count 0 the storage is closing already (or not yet
  // handed out) and must not be counted up and down again.
  vd_RefCount keepStorage(storageInUse ? this : nullptr);
  for (const Registered& each : matching) {
    // A callback deleted by an earlier one is no longer called.
    CallbackKey key = MakeKey(code, each.callback, each.clientData);
    if (!vd_LookupHashEntry(callbackTable, key.words)) continue;
    each.callback(each.clientData, wrapped, data);
  }
}

bool vd_StorageImpl::CauseEvent(int code, const vd_RefCount& subject, void* data) {
  if (!callbackTable) return false;
  if (code >= 0 && code < VD_EVENTSTAMPCOUNT) RecordTimeStamp(static_cast<int>(1u << code));
  CauseEventInternal(code, subject.object, data);
  return true;
}
