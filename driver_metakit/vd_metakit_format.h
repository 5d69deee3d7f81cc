// On-disk layout of a "Metakit 2.4" storage file: the view description
// strings of format 1.4 and of the older layouts 1.0 to 1.3, the column
// handles, the format rows of VandrelUnused and the row flag bits. Every
// reader and writer of the file takes its names and numbers from here.
// What every view, row and cell means: doc/driver-views.md.
//
// Sharing a file between storages (metakit/file_lock.h has the locks): a
// storage opened with VD_PERMCOMMIT is the file's one writer until it closes,
// and a second such open, from any process or under any name, is an invalid
// storage that has touched nothing; storages opened without it read one
// committed state whole; a commit over a file that a program ignoring the
// locks changed fails and writes nothing. An open writes to the file only to
// upgrade it, initialise it or stamp it with another library version.
#ifndef VD_METAKIT_FORMAT_H
#define VD_METAKIT_FORMAT_H

#include "mk4.h"

// ---- Views of format 1.4, obtained by exactly these descriptions --------
inline constexpr const char* VD_MKVIEW_NODES =
    "VandrelNodes[firstVertex:I,lastVertex:I,vertexCount:I,parentID:I,"
    "flags:I,next:I,refCount:I,userData:I,detachedvertices:I]";
inline constexpr const char* VD_MKVIEW_VERTICES =
    "VandrelVertices[nameID:I,nodeID:I,vertexType:I,row:I,next:I,prev:I,"
    "nextinparent:I,flags:I,userData:I]";
inline constexpr const char* VD_MKVIEW_DOUBLES = "VandrelDoubles[d:D,next:I,flags:I]";
inline constexpr const char* VD_MKVIEW_STRINGS = "VandrelStrings[s:S,next:I,flags:I]";
inline constexpr const char* VD_MKVIEW_BYTES = "VandrelBinary[b:B,next:I,flags:I]";
inline constexpr const char* VD_MKVIEW_NAMES = "VandrelNames[n:S,next:I,flags:I]";
inline constexpr const char* VD_MKVIEW_PARENTS =
    "VandrelParents[nodeID:I,count:I,next:I,flags:I,vertexchain:I]";
inline constexpr const char* VD_MKVIEW_FORMATROWS = "VandrelUnused[first:I]";

// ---- Older layouts (formats 1.0 to 1.3), read only by the upgrades ------
inline constexpr const char* VD_MKVIEW_MARKERS_M0 =
    "VandrelMarkers[nameID:I,next:I,root:I,used:I,userData:I]";
inline constexpr const char* VD_MKVIEW_MARKERS_M1 =
    "VandrelMarkers[nameID:I,next:I,root:I,flags:I,userData:I]";
inline constexpr const char* VD_MKVIEW_NODES_N0 =
    "VandrelNodes[firstVertex:I,lastVertex:I,vertexCount:I,parentID:I,"
    "used:I,next:I,refCount:I,nodeMarkers:I,userData:I]";
inline constexpr const char* VD_MKVIEW_NODES_N1 =
    "VandrelNodes[firstVertex:I,lastVertex:I,vertexCount:I,parentID:I,"
    "flags:I,next:I,refCount:I,nodeMarkers:I,userData:I]";
inline constexpr const char* VD_MKVIEW_NODES_N3 =
    "VandrelNodes[firstVertex:I,lastVertex:I,vertexCount:I,parentID:I,"
    "flags:I,next:I,refCount:I,nodeMarkers:I,userData:I,detachedvertices:I]";
inline constexpr const char* VD_MKVIEW_VERTICES_V0 =
    "VandrelVertices[nameID:I,nodeID:I,vertexType:I,row:I,next:I,prev:I,"
    "used:I,userData:I]";
inline constexpr const char* VD_MKVIEW_VERTICES_V1 =
    "VandrelVertices[nameID:I,nodeID:I,vertexType:I,row:I,next:I,prev:I,"
    "flags:I,userData:I]";
inline constexpr const char* VD_MKVIEW_VERTICES_V2 = VD_MKVIEW_VERTICES;
inline constexpr const char* VD_MKVIEW_DOUBLES_U = "VandrelDoubles[d:D,next:I,used:I]";
inline constexpr const char* VD_MKVIEW_STRINGS_U = "VandrelStrings[s:S,next:I,used:I]";
inline constexpr const char* VD_MKVIEW_BYTES_U = "VandrelBinary[b:B,next:I,used:I]";
inline constexpr const char* VD_MKVIEW_NAMES_U = "VandrelNames[n:S,next:I,used:I]";
inline constexpr const char* VD_MKVIEW_PARENTS_P0 =
    "VandrelParents[nodeID:I,count:I,next:I,used:I]";
inline constexpr const char* VD_MKVIEW_PARENTS_P1 =
    "VandrelParents[nodeID:I,count:I,next:I,flags:I]";
inline constexpr const char* VD_MKVIEW_PARENTS_P2 = VD_MKVIEW_PARENTS;

// ---- Layouts by format minor version, for the opening checks and upgrades
enum vd_MetakitView {
  VD_MKMARKERS = 0,
  VD_MKNODES,
  VD_MKVERTICES,
  VD_MKDOUBLES,
  VD_MKSTRINGS,
  VD_MKBYTES,
  VD_MKNAMES,
  VD_MKPARENTS,
  VD_MKVIEWCOUNT
};
// VD_MKLAYOUTS[minor][view]; format 1.4 has no markers (NULL).
inline constexpr const char* VD_MKLAYOUTS[5][VD_MKVIEWCOUNT] = {
    {VD_MKVIEW_MARKERS_M0, VD_MKVIEW_NODES_N0, VD_MKVIEW_VERTICES_V0, VD_MKVIEW_DOUBLES_U,
     VD_MKVIEW_STRINGS_U, VD_MKVIEW_BYTES_U, VD_MKVIEW_NAMES_U, VD_MKVIEW_PARENTS_P0},
    {VD_MKVIEW_MARKERS_M1, VD_MKVIEW_NODES_N1, VD_MKVIEW_VERTICES_V1, VD_MKVIEW_DOUBLES,
     VD_MKVIEW_STRINGS, VD_MKVIEW_BYTES, VD_MKVIEW_NAMES, VD_MKVIEW_PARENTS_P1},
    {VD_MKVIEW_MARKERS_M1, VD_MKVIEW_NODES_N1, VD_MKVIEW_VERTICES_V2, VD_MKVIEW_DOUBLES,
     VD_MKVIEW_STRINGS, VD_MKVIEW_BYTES, VD_MKVIEW_NAMES, VD_MKVIEW_PARENTS_P2},
    {VD_MKVIEW_MARKERS_M1, VD_MKVIEW_NODES_N3, VD_MKVIEW_VERTICES_V2, VD_MKVIEW_DOUBLES,
     VD_MKVIEW_STRINGS, VD_MKVIEW_BYTES, VD_MKVIEW_NAMES, VD_MKVIEW_PARENTS_P2},
    {nullptr, VD_MKVIEW_NODES, VD_MKVIEW_VERTICES, VD_MKVIEW_DOUBLES, VD_MKVIEW_STRINGS,
     VD_MKVIEW_BYTES, VD_MKVIEW_NAMES, VD_MKVIEW_PARENTS}};

// ---- Column handles, shared by every open storage (metakit_columns.cc) --
extern c4_IntProp vd_mkFirstVertex;       // nodes
extern c4_IntProp vd_mkLastVertex;        // nodes
extern c4_IntProp vd_mkVertexCount;       // nodes
extern c4_IntProp vd_mkParentID;          // nodes
extern c4_IntProp vd_mkFlags;             // every view but the format rows
extern c4_IntProp vd_mkNext;              // every view but the format rows
extern c4_IntProp vd_mkRefCount;          // nodes
extern c4_IntProp vd_mkUserData;          // nodes, vertices, markers
extern c4_IntProp vd_mkDetachedVertices;  // nodes
extern c4_IntProp vd_mkNameID;            // vertices, markers
extern c4_IntProp vd_mkNodeID;            // vertices, parents
extern c4_IntProp vd_mkVertexType;        // vertices
extern c4_IntProp vd_mkRow;               // vertices
extern c4_IntProp vd_mkPrev;              // vertices
extern c4_IntProp vd_mkNextInParent;      // vertices
extern c4_DoubleProp vd_mkDouble;         // doubles: d
extern c4_StringProp vd_mkString;         // strings: s
extern c4_BytesProp vd_mkBytes;           // bytes: b
extern c4_StringProp vd_mkName;           // names: n
extern c4_IntProp vd_mkCount;             // parents
extern c4_IntProp vd_mkVertexChain;       // parents
extern c4_IntProp vd_mkFirst;             // format rows
extern c4_IntProp vd_mkRoot;              // markers (formats 1.0 to 1.3)
extern c4_IntProp vd_mkUsed;              // every view of format 1.0
extern c4_IntProp vd_mkNodeMarkers;       // nodes of formats 1.0 to 1.3

// ---- Format rows: the rows of VandrelUnused ----------------------------
enum vd_MetakitFormatRow {
  VD_FRFORMATMAJOR = 0,
  VD_FRFORMATMINOR = 1,
  VD_FRUNUSED2 = 2,
  VD_FRFREENODES = 3,
  VD_FRFREEVERTICES = 4,
  VD_FRFREEDOUBLES = 5,
  VD_FRFREESTRINGS = 6,
  VD_FRFREEBINARY = 7,
  VD_FRFREENAMES = 8,
  VD_FRFREEPARENTS = 9,
  VD_FRHASHCODE = 10,
  VD_FRUNUSED11 = 11,
  VD_FRUNUSED12 = 12,
  VD_FRROOTNODE = 13,
  VD_FRLIBMAJOR = 14,
  VD_FRLIBMINOR = 15,
  VD_FRLIBSTATUS = 16,
  VD_FRLIBITERATION = 17,
  VD_FRCOUNT = 25  // rows 18 to 24 are not used
};
// The format rows that head the free lists of the value views, and of all
// seven views that keep one.
inline constexpr int VD_MKVALUEFREELISTS[] = {VD_FRFREEDOUBLES, VD_FRFREESTRINGS, VD_FRFREEBINARY,
                                              VD_FRFREENAMES};
inline constexpr int VD_MKFREELISTS[] = {VD_FRFREENODES,   VD_FRFREEVERTICES, VD_FRFREEDOUBLES,
                                         VD_FRFREESTRINGS, VD_FRFREEBINARY,   VD_FRFREENAMES,
                                         VD_FRFREEPARENTS};
// Files of formats 1.0 to 1.3 must reach at least the root row.
inline constexpr int VD_FROLDCOUNT = VD_FRROOTNODE + 1;

// ---- Format version written, and the library version stamped -----------
inline constexpr int VD_MKFORMATMAJOR = 1;
inline constexpr int VD_MKFORMATMINOR = 4;
inline constexpr int VD_MKSTAMPMAJOR = 1;
inline constexpr int VD_MKSTAMPMINOR = 0;
inline constexpr int VD_MKSTAMPSTATUS = 0;
inline constexpr int VD_MKSTAMPITERATION = 11;

// ---- Row flags of nodes and vertices (flags column) ---------------------
inline constexpr int VD_RFINUSE = 1;     // off: the row is on a free list
inline constexpr int VD_RFMARK = 2;      // reached by the running collection
inline constexpr int VD_RFDETACHED = 4;  // held by no attached vertex / in no node
inline constexpr int VD_RFREPORTED = 8;  // the detachment is known to the core
inline constexpr int VD_RFNEW = VD_RFINUSE | VD_RFDETACHED | VD_RFREPORTED;

// Value, name and parent rows use only the in-use bit.
inline constexpr int VD_MKROWINUSE = 1;

// Every view grows by this many free rows when its free list runs dry. The
// new rows get only next and flags: firstVertex and parentID of a free node
// row are 0 after growth and -1 after a free, and nothing reads them.
inline constexpr int VD_MKGROWTH = 128;

// Rows a view may have: a file whose views claim more is refused at open,
// and a view this full no longer grows. Row numbers and the growth step then
// stay far from int overflow, and the collectors' per-row tables stay small.
inline constexpr int VD_MKMAXROWS = 1 << 27;

// Link columns hold -1 for "none".
inline constexpr int VD_MKNONE = -1;

// ---- The format-version messages of the opening procedure ---------------
inline constexpr const char* VD_MKMSG_MISMATCH1 =
    "**Warning**: version mismatch: storage version %d.%d, ";
inline constexpr const char* VD_MKMSG_MISMATCH2 = "expected version: %d.X. ABORTING\n";
inline constexpr const char* VD_MKMSG_TOONEW =
    "Expected version %d.%d or earlier, got %d.%d. ABORTING\n";

#endif  // VD_METAKIT_FORMAT_H
