// gc_state.cc: one byte of collection state per ID, nodes and vertices in
// separate bits of the same byte. The array grows on demand, never shrinks,
// and goes with the storage; IDs outside it read as all bits clear.
#include <climits>
#include <cstdlib>
#include <cstring>

#include "vandrel_impl.h"

// Keeps the collector's marks and answers which IDs carry them. Setting, clearing, testing and
// walking each have one general method taking a bit mask, and the macros below stamp out named
// forms that pass it a single bit. Only setting a mark can allocate; the rest stay within
// gcStateCount. The spans in gc_engine.cc steer by these marks, and its sweep frees by them.
void vd_StorageImpl::RegisterGCState(int id, int bits) {
  if (id < 0) return;
  if (id >= gcStateCount) {
    int newCount = id <= INT_MAX - VD_GCSTATESLACK ? id + VD_GCSTATESLACK : INT_MAX;
    if (newCount <= id) return;
    // Held apart from gcStates because a failed realloc leaves the old block allocated, and its
    // marks must stay readable.
    unsigned char* grown =
        static_cast<unsigned char*>(std::realloc(gcStates, static_cast<size_t>(newCount)));
    // Out of memory: the mark is lost, which only postpones a collection.
    if (!grown) return;
    // realloc leaves the added bytes undefined, and stray bits would read as marks. Growing from
    // 100 to 300 clears bytes 100 to 299.
    std::memset(grown + gcStateCount, 0, static_cast<size_t>(newCount - gcStateCount));
    gcStates = grown;
    // Loops that test gcStateCount on every turn also reach IDs added while they run.
    gcStateCount = newCount;
  }
  gcStates[id] = static_cast<unsigned char>(gcStates[id] | bits);
}

void vd_StorageImpl::UnregisterGCState(int id, int bits) {
  if (id < 0 || id >= gcStateCount) return;
  gcStates[id] = static_cast<unsigned char>(gcStates[id] & ~bits);
}

bool vd_StorageImpl::IsGCState(int id, int bits) const {
  if (id < 0 || id >= gcStateCount) return false;
  // Every requested bit must be set: a byte of 0x04 fails a test for 0x05.
  return (gcStates[id] & bits) == bits;
}

int vd_StorageImpl::FirstGCEntity(int bits) const {
  for (int id = 0; id < gcStateCount; ++id) {
    if ((gcStates[id] & bits) == bits) return id;
  }
  return -1;
}

int vd_StorageImpl::NextGCEntity(int after, int bits) const {
  // Passing back the -1 that ended a walk gives -1 again instead of restarting at ID 0.
  if (after < 0 || after >= gcStateCount) return -1;
  for (int id = after + 1; id < gcStateCount; ++id) {
    if ((gcStates[id] & bits) == bits) return id;
  }
  return -1;
}

// The named forms, one bit each.
#define VD_GC_STATE_MEMBERS(Name, Bit)                                          \
  void vd_StorageImpl::Register##Name(int id) { RegisterGCState(id, Bit); }     \
  void vd_StorageImpl::Unregister##Name(int id) { UnregisterGCState(id, Bit); } \
  bool vd_StorageImpl::Is##Name(int id) const { return IsGCState(id, Bit); }

#define VD_GC_WALK_MEMBERS(Name, Bit)                                    \
  int vd_StorageImpl::First##Name() const { return FirstGCEntity(Bit); } \
  int vd_StorageImpl::Next##Name(int after) const { return NextGCEntity(after, Bit); }

VD_GC_STATE_MEMBERS(ReachableNodeID, VD_GCSNODEREACHABLE)
VD_GC_WALK_MEMBERS(ReachableNodeID, VD_GCSNODEREACHABLE)
VD_GC_STATE_MEMBERS(MaybeUnreachableNodeID, VD_GCSNODEMAYBEUNREACHABLE)
VD_GC_WALK_MEMBERS(MaybeUnreachableNodeID, VD_GCSNODEMAYBEUNREACHABLE)
VD_GC_STATE_MEMBERS(UnreachableNodeID, VD_GCSNODEUNREACHABLE)
VD_GC_WALK_MEMBERS(UnreachableNodeID, VD_GCSNODEUNREACHABLE)
VD_GC_STATE_MEMBERS(ReachableVertexID, VD_GCSVERTEXREACHABLE)
VD_GC_WALK_MEMBERS(ReachableVertexID, VD_GCSVERTEXREACHABLE)
VD_GC_STATE_MEMBERS(MaybeUnreachableVertexID, VD_GCSVERTEXMAYBEUNREACHABLE)
VD_GC_WALK_MEMBERS(MaybeUnreachableVertexID, VD_GCSVERTEXMAYBEUNREACHABLE)
VD_GC_STATE_MEMBERS(UnreachableVertexID, VD_GCSVERTEXUNREACHABLE)
VD_GC_WALK_MEMBERS(UnreachableVertexID, VD_GCSVERTEXUNREACHABLE)

#undef VD_GC_STATE_MEMBERS
#undef VD_GC_WALK_MEMBERS

void vd_StorageImpl::SetScannedNodeID(int id) { RegisterGCState(id, VD_GCSNODESCANNED); }
void vd_StorageImpl::ClearScannedNodeID(int id) { UnregisterGCState(id, VD_GCSNODESCANNED); }
// The spans expand an ID only while this is false and set the mark first, so a cycle of nodes
// ends.
bool vd_StorageImpl::IsScannedNodeID(int id) const { return IsGCState(id, VD_GCSNODESCANNED); }
void vd_StorageImpl::SetScannedVertexID(int id) { RegisterGCState(id, VD_GCSVERTEXSCANNED); }
void vd_StorageImpl::ClearScannedVertexID(int id) { UnregisterGCState(id, VD_GCSVERTEXSCANNED); }
bool vd_StorageImpl::IsScannedVertexID(int id) const { return IsGCState(id, VD_GCSVERTEXSCANNED); }
