// entity.cc: the flag word and the release that node and vertex objects
// share. Such an object is freed by its own NotReferenced when its last
// handle goes; its storage's table never holds a reference on it.
#include "vandrel_impl.h"

vd_EntityImpl::vd_EntityImpl() : flags(0) {}

vd_EntityImpl::~vd_EntityImpl() {}

void vd_EntityImpl::NotReferenced() { delete this; }

bool vd_EntityImpl::HasFlags(int bits) const { return (flags & bits) == bits; }

void vd_EntityImpl::SetFlags(int bits) { flags = uint16_t(flags | bits); }

void vd_EntityImpl::ClearFlags(int bits) { flags = uint16_t(flags & ~bits); }
