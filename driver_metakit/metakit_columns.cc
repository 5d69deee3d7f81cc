// The column handles of the storage file format: one process-wide Metakit
// property per column name, made when the library is loaded and shared by
// every open storage. Names and types are those of vd_metakit_format.h.
#include "vd_metakit_format.h"

c4_IntProp vd_mkFirstVertex("firstVertex");
c4_IntProp vd_mkLastVertex("lastVertex");
c4_IntProp vd_mkVertexCount("vertexCount");
c4_IntProp vd_mkParentID("parentID");
c4_IntProp vd_mkFlags("flags");
c4_IntProp vd_mkNext("next");
c4_IntProp vd_mkRefCount("refCount");
c4_IntProp vd_mkUserData("userData");
c4_IntProp vd_mkDetachedVertices("detachedvertices");
c4_IntProp vd_mkNameID("nameID");
c4_IntProp vd_mkNodeID("nodeID");
c4_IntProp vd_mkVertexType("vertexType");
c4_IntProp vd_mkRow("row");
c4_IntProp vd_mkPrev("prev");
c4_IntProp vd_mkNextInParent("nextinparent");
c4_DoubleProp vd_mkDouble("d");
c4_StringProp vd_mkString("s");
c4_BytesProp vd_mkBytes("b");
c4_StringProp vd_mkName("n");
c4_IntProp vd_mkCount("count");
c4_IntProp vd_mkVertexChain("vertexchain");
c4_IntProp vd_mkFirst("first");
c4_IntProp vd_mkRoot("root");
c4_IntProp vd_mkUsed("used");
c4_IntProp vd_mkNodeMarkers("nodeMarkers");
