// The filter graph's saved form (IPersistStream of the graph) and a memory stream.
// The format is described in docs/media.md ("Saved graphs").
#pragma once

#include <platform/media/graph_file.h>
#include <platform/media/interfaces.h>
#include <platform/storage/persist.h>

#include <vector>

namespace vex::media::detail {

// Writes every filter of the graph (class id, name, own persisted data) and every connection
// (pins by filter index and name, with the connection's media type).
HRESULT SaveGraph(IFilterGraph *graph, IStream *stream);

// Rebuilds a saved graph into `graph`, which must be stopped. A stream that is damaged, cut
// short or names filters or pins that cannot be made gives a failure and leaves the graph as
// it was: the filters added so far are disconnected and removed again.
// VFW_E_INVALID_FILE_FORMAT: not a saved graph; VFW_E_INVALID_FILE_VERSION: a later version;
// VFW_E_FILE_TOO_SHORT: cut short; otherwise the failure of the step that failed.
HRESULT LoadGraph(IFilterGraph *graph, IStream *stream);

// Reads and checks saved graph data without making anything.
HRESULT ReadGraph(IStream *stream, SavedGraph &saved);

// The bytes SaveGraph would write now.
HRESULT SavedGraphSize(IFilterGraph *graph, ULARGE_INTEGER *size);

// A growable stream over memory, positioned at its start.
IStream *NewMemoryStream(std::vector<BYTE> bytes = {});
// The whole contents of a memory stream made by NewMemoryStream.
std::vector<BYTE> MemoryStreamBytes(IStream *stream);

}  // namespace vex::media::detail
