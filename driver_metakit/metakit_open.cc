// Building a Metakit driver object and opening its file: the registry's two
// functions, the format check, initialisation of a new file, the upgrades,
// loading the views, names and statistics, and the root node. A file that
// fails any step leaves the object invalid, and nothing is committed to it
// except by the upgrade steps and the library stamp.
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <new>
#include <string>
#include <system_error>

#include "vd_metakit_format.h"
#include "vd_metakit_storage.h"

namespace {

// A hash code for a file being initialised. The object's address alone
// repeats whenever a storage is opened where a closed one lived, so two files
// made one after the other would share it; a process-wide count and the
// clock tell them apart.
int NewHashCode(const void* object) {
  static std::uint64_t initialised = 0;
  std::uint64_t x =
      reinterpret_cast<std::uintptr_t>(object) ^ (++initialised * 0x9E3779B97F4A7C15ull) ^
      static_cast<std::uint64_t>(std::chrono::steady_clock::now().time_since_epoch().count());
  // splitmix64 finaliser: every input bit reaches the low 32 bits.
  x = (x ^ (x >> 30)) * 0xBF58476D1CE4E5B9ull;
  x = (x ^ (x >> 27)) * 0x94D049BB133111EBull;
  x ^= x >> 31;
  return static_cast<int>(static_cast<std::uint32_t>(x));
}

// Whether a file of that name exists; when that cannot be told, it is taken
// to exist, so that it is never removed below.
bool FileExists(const char* name) {
  std::error_code error;
  const bool exists = std::filesystem::exists(name, error);
  return exists || error;
}

// Removes a file that a failed open created, if it is still empty.
void RemoveCreatedFile(const char* name) {
  std::error_code error;
  if (std::filesystem::file_size(name, error) == 0 && !error) std::filesystem::remove(name, error);
}

}  // namespace

vd_StorageImpl* vd_MetakitStorageConstructor(const char* name, int state, int permissions) {
  try {
    return new (std::nothrow) vd_MetakitStorageImpl(name, state, permissions);
  } catch (const std::bad_alloc&) {
    return nullptr;  // the object's own members could not be had
  }
}

bool vd_MetakitStorageVersionInfo(const char* name, int& major, int& minor,
                                  vd_ReleaseStatus& status, int& iteration) {
  if (name == nullptr) return false;
  c4_Storage storage(name, 0);
  if (!storage.Strategy().IsValid()) return false;
  c4_View rows = storage.GetAs(VD_MKVIEW_FORMATROWS);
  if (rows.GetSize() < VD_FRCOUNT) return false;
  const int storedStatus = vd_mkFirst(rows[VD_FRLIBSTATUS]);
  // The status picks a letter of "ab.p"; anything else is a damaged row.
  if (storedStatus < VD_RSALPHA || storedStatus > VD_RSPATCH) return false;
  major = vd_mkFirst(rows[VD_FRLIBMAJOR]);
  minor = vd_mkFirst(rows[VD_FRLIBMINOR]);
  status = static_cast<vd_ReleaseStatus>(storedStatus);
  iteration = vd_mkFirst(rows[VD_FRLIBITERATION]);
  return true;
}

vd_MetakitStorageImpl::vd_MetakitStorageImpl(const char* name, int state, int permissions)
    : vd_StorageImpl(name, VD_METAKIT, permissions), statistics(), needsGC(false) {
  const bool writable = (permissions & VD_PERMCOMMIT) != 0;
  const bool mayCreate = (permissions & VD_PERMINITIALIZE) != 0;
  const bool mayUpgrade = (permissions & VD_PERMUPGRADE) != 0;
  // The state is kept even when the file is refused, so GetState answers.
  SetState(state == -1 ? VD_DEFAULTSTATE : state);
  if (name == nullptr) return;

  // Metakit creates a missing file when opening it for writing; without the
  // right to initialise, that file would be left behind by a failed open.
  const bool existed = FileExists(name);
  if (writable && !mayCreate && !existed) return;

  metakitStorage.reset(new (std::nothrow) c4_Storage(name, writable ? 1 : 0));
  bool opened = metakitStorage != nullptr && metakitStorage->Strategy().IsValid();
  try {
    if (opened) {
      const char* description = metakitStorage->Description();
      const bool hasStructure = description != nullptr && description[0] != '\0';
      // A Metakit file of some other program has a structure but no format
      // rows: it is not ours to initialise.
      const bool foreign = hasStructure && metakitStorage->Description("VandrelUnused") == nullptr;
      opened = (mayCreate || hasStructure) && !foreign && OpenStore(state, mayCreate, mayUpgrade);
    }
  } catch (const std::bad_alloc&) {
    opened = false;  // refused as a file that cannot be opened
  }
  if (!opened) {
    // Do not leave behind an empty file that this failed open made; removed
    // only while this storage holds the writer lock, so that an open of the
    // file elsewhere fails rather than writing to a file without a name.
    if (writable && !existed && metakitStorage != nullptr && metakitStorage->Strategy().IsValid())
      RemoveCreatedFile(name);
    metakitStorage.reset();
    parentsView = markersView = nodesView = verticesView = c4_View();
    doublesView = stringsView = namesView = bytesView = c4_View();
    formatRowsView = c4_View();
  }
}

vd_MetakitStorageImpl::~vd_MetakitStorageImpl() {
  // No commit: dropping the Metakit storage drops every uncommitted change.
  metakitStorage.reset();
  markStack.reset();
  nextMarkStack.reset();
}

bool vd_MetakitStorageImpl::DriverIsValid() const {
  return !outOfMemory && metakitStorage != nullptr && metakitStorage->Strategy().IsValid();
}

bool vd_MetakitStorageImpl::DriverFileIdentity(unsigned long long& device,
                                               unsigned long long& inode) const {
  return metakitStorage != nullptr && metakitStorage->Strategy().FileIdentity(&device, &inode);
}

// ---- The opening procedure ------------------------------------------------

void vd_MetakitStorageImpl::InitializeFormatRows() {
  formatRowsView.SetSize(VD_FRCOUNT);
  SetFormatRow(VD_FRFORMATMAJOR, VD_MKFORMATMAJOR);
  SetFormatRow(VD_FRFORMATMINOR, VD_MKFORMATMINOR);
  for (int row = VD_FRUNUSED2; row < VD_FRCOUNT; ++row) SetFormatRow(row, VD_MKNONE);
  SetFormatRow(VD_FRHASHCODE, NewHashCode(this));
  SetFormatRow(VD_FRUNUSED11, 0);
  SetFormatRow(VD_FRROOTNODE, VD_MKNONE);
  SetFormatRow(VD_FRLIBMAJOR, VD_MKSTAMPMAJOR);
  SetFormatRow(VD_FRLIBMINOR, VD_MKSTAMPMINOR);
  SetFormatRow(VD_FRLIBSTATUS, VD_MKSTAMPSTATUS);
  SetFormatRow(VD_FRLIBITERATION, VD_MKSTAMPITERATION);
}

bool vd_MetakitStorageImpl::OpenStore(int openState, bool mayCreate, bool mayUpgrade) {
  formatRowsView = metakitStorage->GetAs(VD_MKVIEW_FORMATROWS);
  if (formatRowsView.GetSize() == 0) {
    if (!mayCreate) return false;
    InitializeFormatRows();
  }
  // Without a minor version row the file is damaged, not of another version.
  if (formatRowsView.GetSize() <= VD_FRFORMATMINOR) return false;
  const int major = FormatRow(VD_FRFORMATMAJOR);
  const int minor = FormatRow(VD_FRFORMATMINOR);
  // Rows that could not be read (out of memory) are no other version.
  if (!metakitStorage->Strategy().IsValid()) return false;
  if (major != VD_MKFORMATMAJOR) {
    std::fprintf(stderr, VD_MKMSG_MISMATCH1, major, minor);
    std::fprintf(stderr, VD_MKMSG_MISMATCH2, VD_MKFORMATMAJOR);
    return false;
  }
  // Layouts 1.0 to 1.4 are known, and 1.5 is read as 1.4 with no step. A
  // store that may commit does not take 1.5: its commit would drop the
  // columns a newer layout added. Read-only, nothing is ever written back.
  const bool readOnly = (GetPermissions() & VD_PERMCOMMIT) == 0;
  const bool newerReadable = minor == VD_MKFORMATMINOR + 1 && readOnly;
  if (minor < 0 || (minor > VD_MKFORMATMINOR && !newerReadable)) {
    std::fprintf(stderr, VD_MKMSG_TOONEW, VD_MKFORMATMAJOR, VD_MKFORMATMINOR, VD_MKFORMATMAJOR,
                 minor);
    return false;
  }
  if (newerReadable) {
    if (!FormatRowsAreSound(VD_MKFORMATMINOR)) return false;
    if (FormatRow(VD_FRROOTNODE) == VD_MKNONE) return false;
    return AttachViews(openState, false);
  }
  // Every known version runs a step that rewrites the format rows.
  if (!mayUpgrade) return false;
  if (!FormatRowsAreSound(minor)) return false;
  // A file without a root opens only where one may be made; refuse it
  // before the steps below write to it.
  if (FormatRow(VD_FRROOTNODE) == VD_MKNONE && !mayCreate) return false;
  switch (minor) {
    case 0:
      UpgradeFormat0();
      [[fallthrough]];
    case 1:
      UpgradeFormat1();
      [[fallthrough]];
    case 2:
      UpgradeFormat2();
      [[fallthrough]];
    case 3:
      UpgradeFormat3();
      [[fallthrough]];
    default:
      StampLibraryVersion();
  }
  return AttachViews(openState, mayCreate);
}

c4_View vd_MetakitStorageImpl::StoredView(const char* layout) {
  const std::string description = layout;
  const std::string name = description.substr(0, description.find('['));
  const char* columns = metakitStorage->Description(name.c_str());
  if (columns == nullptr) return c4_View();
  return metakitStorage->GetAs((name + "[" + columns + "]").c_str());
}

bool vd_MetakitStorageImpl::FormatRowsAreSound(int minor) {
  const int needed = minor == VD_MKFORMATMINOR ? VD_FRCOUNT : VD_FROLDCOUNT;
  if (formatRowsView.GetSize() < needed || formatRowsView.GetSize() > VD_MKMAXROWS) return false;

  // The views exactly as the file stores them: asking for a layout here
  // would create or restructure views, and the library stamp would commit
  // that even when the open fails later. An absent view reads as empty.
  c4_View views[VD_MKVIEWCOUNT];
  for (int view = 0; view < VD_MKVIEWCOUNT; ++view) {
    if (VD_MKLAYOUTS[minor][view] != nullptr) views[view] = StoredView(VD_MKLAYOUTS[minor][view]);
    if (views[view].GetSize() > VD_MKMAXROWS) return false;
  }
  const c4_IntProp& inUse = minor == 0 ? vd_mkUsed : vd_mkFlags;
  auto rowInUse = [&inUse](const c4_View& view, int row) {
    return row >= 0 && row < view.GetSize() && (inUse(view[row]) & VD_RFINUSE) != 0;
  };

  // Each free-list head is -1 or a free row of its view.
  static const struct {
    int formatRow;
    int view;
  } kFreeLists[] = {{VD_FRFREENODES, VD_MKNODES},     {VD_FRFREEVERTICES, VD_MKVERTICES},
                    {VD_FRFREEDOUBLES, VD_MKDOUBLES}, {VD_FRFREESTRINGS, VD_MKSTRINGS},
                    {VD_FRFREEBINARY, VD_MKBYTES},    {VD_FRFREENAMES, VD_MKNAMES},
                    {VD_FRFREEPARENTS, VD_MKPARENTS}};
  for (const auto& list : kFreeLists) {
    const int head = FormatRow(list.formatRow);
    if (head == VD_MKNONE) continue;
    const c4_View& view = views[list.view];
    if (head < 0 || head >= view.GetSize() || rowInUse(view, head)) return false;
  }

  const int root = FormatRow(VD_FRROOTNODE);
  if (root != VD_MKNONE && !rowInUse(views[VD_MKNODES], root)) return false;

  // Markers become vertices of the root: each needs a name and a node.
  if (minor < VD_MKFORMATMINOR) {
    const c4_View& markers = views[VD_MKMARKERS];
    for (int marker = 0; marker < markers.GetSize(); ++marker) {
      if (!rowInUse(markers, marker)) continue;
      if (root == VD_MKNONE) return false;
      if (!rowInUse(views[VD_MKNAMES], vd_mkNameID(markers[marker]))) return false;
      if (!rowInUse(views[VD_MKNODES], vd_mkRoot(markers[marker]))) return false;
    }
  }
  return true;
}

bool vd_MetakitStorageImpl::AttachViews(int openState, bool mayCreate) {
  nodesView = metakitStorage->GetAs(VD_MKVIEW_NODES);
  verticesView = metakitStorage->GetAs(VD_MKVIEW_VERTICES);
  doublesView = metakitStorage->GetAs(VD_MKVIEW_DOUBLES);
  stringsView = metakitStorage->GetAs(VD_MKVIEW_STRINGS);
  bytesView = metakitStorage->GetAs(VD_MKVIEW_BYTES);
  namesView = metakitStorage->GetAs(VD_MKVIEW_NAMES);
  parentsView = metakitStorage->GetAs(VD_MKVIEW_PARENTS);
  loopsCut.clear();
  listLoopsCut.clear();
  // What the collectors and the parent index knew described the rows before
  // (a copy target's). Collections look below the cuts from the start.
  BeginNotingAtOpen();
  parentIndexes.clear();
  NoteLinksChanged();
  LoadNameTable();
  ComputeStatistics();
  markStack.reset(new (std::nothrow) vd_IntStack());
  nextMarkStack.reset(new (std::nothrow) vd_IntStack());
  needsGC = false;
  detachBitsChecked = false;
  SetState(openState == -1 ? VD_DEFAULTSTATE : openState);
  if ((GetState() & VD_OPENGC) != 0) CollectAtOpen();
  if (FormatRow(VD_FRROOTNODE) == VD_MKNONE) {
    if (!mayCreate) return false;
    const int root = DriverNewNode();
    if (root < 0) return false;
    SetFormatRow(VD_FRROOTNODE, root);
    vd_mkFlags(nodesView[root]) = vd_mkFlags(nodesView[root]) | VD_RFREPORTED;
  }
  MarkStable();
  return true;
}

void vd_MetakitStorageImpl::LoadNameTable() {
  for (int name = 0; name < namesView.GetSize(); ++name) {
    if (IsRowInUse(namesView, name)) AddNameToNameHash(vd_mkName(namesView[name]), name);
  }
}

void vd_MetakitStorageImpl::ComputeStatistics() {
  for (auto& space : statistics)
    for (int& counter : space) counter = 0;
  for (bool& counted : usedCounted) counted = false;
}

// ---- Root node --------------------------------------------------------------

int vd_MetakitStorageImpl::DriverGetRootNodeID() { return FormatRow(VD_FRROOTNODE); }

bool vd_MetakitStorageImpl::DriverIsRootNodeID(int nodeID) try {
  // -1 is "no root", never a node.
  return nodeID >= 0 && nodeID == FormatRow(VD_FRROOTNODE);
} catch (const std::bad_alloc&) {
  return OutOfMemory(false);
}

bool vd_MetakitStorageImpl::DriverSetRootNodeID(int nodeID) try {
  if (!IsNodeInUse(nodeID)) return false;
  SetFormatRow(VD_FRROOTNODE, nodeID);
  return true;
} catch (const std::bad_alloc&) {
  return OutOfMemory(false);
}
