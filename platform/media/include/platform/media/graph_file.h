// Graph files: a compound file whose stream "ActiveMovieGraph" holds the graph's
// IPersistStream data (the format is described in docs/media.md, "Saved graphs").
#pragma once

#include <platform/media/interfaces.h>
#include <platform/media/media_type.h>
#include <platform/storage/persist.h>

#include <string>
#include <vector>

namespace vex::media {

inline constexpr const char16_t *kGraphStreamName = u"ActiveMovieGraph";

// Writes the graph to a new compound file at `path` (an existing file is replaced).
HRESULT SaveGraphFile(IGraphBuilder *graph, LPCWSTR path);

// Adds the graph saved at `path` to `graph` (which must be stopped). A damaged file is refused
// and leaves the graph as it was.
HRESULT LoadGraphFile(IGraphBuilder *graph, LPCWSTR path);

// A saved graph as data, read without making any filter (for tools that show graph files).
struct SavedFilter {
    CLSID clsid{};
    std::u16string name;
    bool hasData = false;  // the filter saved data of its own (IPersistStream)
    std::vector<BYTE> data;
};

struct SavedConnection {
    DWORD outFilter = 0;  // index into SavedGraph::filters
    std::u16string outPin;
    DWORD inFilter = 0;
    std::u16string inPin;
    CMediaType type;
};

struct SavedGraph {
    std::vector<SavedFilter> filters;
    std::vector<SavedConnection> connections;  // upstream connections first
};

// Reads a graph's IPersistStream data; the errors of IPersistStream::Load of a graph
// (VFW_E_INVALID_FILE_FORMAT, VFW_E_INVALID_FILE_VERSION, VFW_E_FILE_TOO_SHORT).
HRESULT ReadSavedGraph(IStream *stream, SavedGraph &graph);
// The same from a graph file.
HRESULT ReadGraphFile(LPCWSTR path, SavedGraph &graph);

}  // namespace vex::media
