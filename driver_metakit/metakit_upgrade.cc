// Upgrades of files in the layouts 1.0 to 1.3 to format 1.4, and the library
// stamp of every open, which writes only what differs. Each step rewrites views in place, writes
// the minor version it produces and commits, so an interrupted upgrade leaves a file whose version
// row names the layout it is in. Called only by the opening procedure, after the format rows were
// found sound.
#include "vd_metakit_format.h"
#include "vd_metakit_storage.h"

void vd_MetakitStorageImpl::ObtainLayout(int minor) {
  const char* const* layout = VD_MKLAYOUTS[minor];
  if (layout[VD_MKMARKERS] != nullptr) markersView = metakitStorage->GetAs(layout[VD_MKMARKERS]);
  nodesView = metakitStorage->GetAs(layout[VD_MKNODES]);
  verticesView = metakitStorage->GetAs(layout[VD_MKVERTICES]);
  doublesView = metakitStorage->GetAs(layout[VD_MKDOUBLES]);
  stringsView = metakitStorage->GetAs(layout[VD_MKSTRINGS]);
  bytesView = metakitStorage->GetAs(layout[VD_MKBYTES]);
  namesView = metakitStorage->GetAs(layout[VD_MKNAMES]);
  parentsView = metakitStorage->GetAs(layout[VD_MKPARENTS]);
}

void vd_MetakitStorageImpl::UpgradeFormat0() {
  ObtainLayout(0);
  c4_View* const views[] = {&markersView, &nodesView, &verticesView, &doublesView,
                            &stringsView, &bytesView, &namesView,    &parentsView};
  for (c4_View* view : views) {
    view->AddProperty(vd_mkFlags);
    for (int row = 0; row < view->GetSize(); ++row)
      vd_mkFlags((*view)[row]) = vd_mkUsed((*view)[row]) == 1 ? VD_RFINUSE : 0;
  }
  ObtainLayout(1);
  SetFormatRow(VD_FRFORMATMINOR, 1);
  metakitStorage->Commit(false);
}

void vd_MetakitStorageImpl::UpgradeFormat1() {
  ObtainLayout(1);
  verticesView.AddProperty(vd_mkNextInParent);
  parentsView.AddProperty(vd_mkVertexChain);
  const int vertexRows = verticesView.GetSize();
  const int parentRows = parentsView.GetSize();
  const int nodeRows = nodesView.GetSize();
  for (int vertex = 0; vertex < vertexRows; ++vertex)
    vd_mkNextInParent(verticesView[vertex]) = VD_MKNONE;
  for (int record = 0; record < parentRows; ++record)
    vd_mkVertexChain(parentsView[record]) = VD_MKNONE;

  // The walks stop at a link outside its view and after as many steps as
  // the view has rows, so a damaged chain cannot run away.
  for (int child = 0; child < nodeRows; ++child) {
    if (!IsNodeInUse(child)) continue;
    int record = vd_mkParentID(nodesView[child]);
    for (int records = 0; record >= 0 && record < parentRows && records < parentRows;
         ++records, record = vd_mkNext(parentsView[record])) {
      const int parent = vd_mkNodeID(parentsView[record]);
      if (parent < 0 || parent >= nodeRows) continue;
      int last = VD_MKNONE;
      int vertex = vd_mkFirstVertex(nodesView[parent]);
      for (int steps = 0; vertex >= 0 && vertex < vertexRows && steps < vertexRows;
           ++steps, vertex = vd_mkNext(verticesView[vertex])) {
        if (vd_mkVertexType(verticesView[vertex]) != VD_VTNODE ||
            vd_mkRow(verticesView[vertex]) != child)
          continue;
        if (last == VD_MKNONE)
          vd_mkVertexChain(parentsView[record]) = vertex;
        else
          vd_mkNextInParent(verticesView[last]) = vertex;
        last = vertex;
      }
    }
  }
  ObtainLayout(2);
  SetFormatRow(VD_FRFORMATMINOR, 2);
  metakitStorage->Commit(false);
}

void vd_MetakitStorageImpl::UpgradeFormat2() {
  nodesView = metakitStorage->GetAs(VD_MKVIEW_NODES_N1);
  nodesView.AddProperty(vd_mkDetachedVertices);
  for (int node = 0; node < nodesView.GetSize(); ++node)
    vd_mkDetachedVertices(nodesView[node]) = VD_MKNONE;
  ObtainLayout(3);
  SetFormatRow(VD_FRFORMATMINOR, 3);
  metakitStorage->Commit(false);
}

void vd_MetakitStorageImpl::UpgradeFormat3() {
  ObtainLayout(3);
  const int root = FormatRow(VD_FRROOTNODE);
  for (int marker = 0; marker < markersView.GetSize(); ++marker) {
    if ((vd_mkFlags(markersView[marker]) & VD_RFINUSE) == 0) continue;
    int rank = 0;
    const int vertex = DriverAddVertex(root, VD_IOLAST, rank);
    if (vertex < 0) continue;
    // The marker's user data has no place in format 1.4 and is dropped.
    DriverDefineVertex(vertex, vd_mkNameID(markersView[marker]), VD_VTNODE,
                       vd_mkRoot(markersView[marker]));
  }
  markersView.SetSize(0);
  ObtainLayout(4);
  SetFormatRow(VD_FRFORMATMINOR, 4);
  metakitStorage->Commit(false);
}

void vd_MetakitStorageImpl::StampLibraryVersion() {
  formatRowsView = metakitStorage->GetAs(VD_MKVIEW_FORMATROWS);
  // Older files may stop short of the stamp rows; added rows read 0.
  if (formatRowsView.GetSize() < VD_FRCOUNT) formatRowsView.SetSize(VD_FRCOUNT);
  // Only rows that differ are written: an equal value written still marks
  // its view changed, and every open of a current file used to rewrite it.
  static const int kStamp[][2] = {{VD_FRLIBMAJOR, VD_MKSTAMPMAJOR},
                                  {VD_FRLIBMINOR, VD_MKSTAMPMINOR},
                                  {VD_FRLIBSTATUS, VD_MKSTAMPSTATUS},
                                  {VD_FRLIBITERATION, VD_MKSTAMPITERATION}};
  for (const auto& stamp : kStamp)
    if (FormatRow(stamp[0]) != stamp[1]) SetFormatRow(stamp[0], stamp[1]);
  // Commits whatever the open changed so far (nothing, for a current file
  // already stamped: then nothing is written). A read-only open cannot write
  // the stamp; the open goes on all the same.
  metakitStorage->Commit(false);
}
