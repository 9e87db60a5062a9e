// Names of the media runtime's HRESULTs for vex::HresultName.
#include <platform/base/error_names.h>
#include <platform/media/errors.h>
#include <platform/media/trace.h>

#include <mutex>

namespace vex::media {

// Trace channel shared across the media code, under the name "media". The filter graph reports
// each IFilterGraph, IGraphBuilder, IMediaFilter and persistence call through Call, with its
// result, and each queued event through Write. It sits at namespace scope, outside the anonymous
// namespace, so other translation units can reach it by name.
const TraceChannel kMediaTrace{"media"};

namespace {
// Each entry is {code, symbolic name, short description}. The table lists failure codes (VFW_E_)
// and success codes (VFW_S_). So informational results, such as VFW_S_DUPLICATE_NAME from
// FilterGraph::AddFilter or VFW_S_STATE_INTERMEDIATE from GetState, also get a readable name in
// traces. The array is constexpr with static storage duration, so it and the strings it points at
// stay valid for the whole run. A new code needs only a new line here, and nothing in this file
// depends on the order of entries.
constexpr HresultNameEntry kMediaHresults[] = {
    {VFW_E_INVALIDMEDIATYPE, "VFW_E_INVALIDMEDIATYPE", "invalid media type"},
    {VFW_E_INVALIDSUBTYPE, "VFW_E_INVALIDSUBTYPE", "invalid media subtype"},
    {VFW_E_NEED_OWNER, "VFW_E_NEED_OWNER", "object needs an owner"},
    {VFW_E_ENUM_OUT_OF_SYNC, "VFW_E_ENUM_OUT_OF_SYNC", "enumeration out of sync with the object"},
    {VFW_E_ALREADY_CONNECTED, "VFW_E_ALREADY_CONNECTED", "pin already connected"},
    {VFW_E_FILTER_ACTIVE, "VFW_E_FILTER_ACTIVE", "filter is active"},
    {VFW_E_NO_TYPES, "VFW_E_NO_TYPES", "pin offers no media types"},
    {VFW_E_NO_ACCEPTABLE_TYPES, "VFW_E_NO_ACCEPTABLE_TYPES", "no acceptable media type"},
    {VFW_E_INVALID_DIRECTION, "VFW_E_INVALID_DIRECTION", "pins have the same direction"},
    {VFW_E_NOT_CONNECTED, "VFW_E_NOT_CONNECTED", "pin not connected"},
    {VFW_E_NO_ALLOCATOR, "VFW_E_NO_ALLOCATOR", "no sample allocator"},
    {VFW_E_RUNTIME_ERROR, "VFW_E_RUNTIME_ERROR", "run-time error"},
    {VFW_E_BUFFER_NOTSET, "VFW_E_BUFFER_NOTSET", "no buffer space set"},
    {VFW_E_BUFFER_OVERFLOW, "VFW_E_BUFFER_OVERFLOW", "buffer too small"},
    {VFW_E_BADALIGN, "VFW_E_BADALIGN", "invalid alignment"},
    {VFW_E_ALREADY_COMMITTED, "VFW_E_ALREADY_COMMITTED", "allocator already committed"},
    {VFW_E_BUFFERS_OUTSTANDING, "VFW_E_BUFFERS_OUTSTANDING", "buffers still outstanding"},
    {VFW_E_NOT_COMMITTED, "VFW_E_NOT_COMMITTED", "allocator not committed"},
    {VFW_E_SIZENOTSET, "VFW_E_SIZENOTSET", "allocator size not set"},
    {VFW_E_NO_CLOCK, "VFW_E_NO_CLOCK", "no reference clock"},
    {VFW_E_NO_SINK, "VFW_E_NO_SINK", "no event sink"},
    {VFW_E_NO_INTERFACE, "VFW_E_NO_INTERFACE", "required interface not supported"},
    {VFW_E_NOT_FOUND, "VFW_E_NOT_FOUND", "object not found"},
    {VFW_E_CANNOT_CONNECT, "VFW_E_CANNOT_CONNECT",
     "no combination of intermediate filters connects the pins"},
    {VFW_E_CANNOT_RENDER, "VFW_E_CANNOT_RENDER", "no combination of filters renders the stream"},
    {VFW_E_CHANGING_FORMAT, "VFW_E_CHANGING_FORMAT", "format change failed"},
    {VFW_E_STATE_CHANGED, "VFW_E_STATE_CHANGED", "state changed during the operation"},
    {VFW_E_NOT_STOPPED, "VFW_E_NOT_STOPPED", "filter not stopped"},
    {VFW_E_NOT_PAUSED, "VFW_E_NOT_PAUSED", "filter not paused"},
    {VFW_E_NOT_RUNNING, "VFW_E_NOT_RUNNING", "filter not running"},
    {VFW_E_WRONG_STATE, "VFW_E_WRONG_STATE", "filter in the wrong state"},
    {VFW_E_START_TIME_AFTER_END, "VFW_E_START_TIME_AFTER_END", "start time after end time"},
    {VFW_E_INVALID_RECT, "VFW_E_INVALID_RECT", "invalid rectangle"},
    {VFW_E_TYPE_NOT_ACCEPTED, "VFW_E_TYPE_NOT_ACCEPTED", "media type not accepted"},
    {VFW_E_SAMPLE_REJECTED, "VFW_E_SAMPLE_REJECTED", "sample rejected"},
    {VFW_E_SAMPLE_REJECTED_EOS, "VFW_E_SAMPLE_REJECTED_EOS", "sample rejected after end of stream"},
    {VFW_E_DUPLICATE_NAME, "VFW_E_DUPLICATE_NAME", "duplicate filter name"},
    {VFW_S_DUPLICATE_NAME, "VFW_S_DUPLICATE_NAME", "filter added under a changed name"},
    {VFW_E_TIMEOUT, "VFW_E_TIMEOUT", "timeout"},
    {VFW_E_INVALID_FILE_FORMAT, "VFW_E_INVALID_FILE_FORMAT", "invalid file format"},
    {VFW_E_ENUM_OUT_OF_RANGE, "VFW_E_ENUM_OUT_OF_RANGE", "enumeration out of range"},
    {VFW_E_CIRCULAR_GRAPH, "VFW_E_CIRCULAR_GRAPH", "circular graph"},
    {VFW_E_NOT_ALLOWED_TO_SAVE, "VFW_E_NOT_ALLOWED_TO_SAVE", "operation not allowed in this state"},
    {VFW_E_TIME_ALREADY_PASSED, "VFW_E_TIME_ALREADY_PASSED", "time already passed"},
    {VFW_E_ALREADY_CANCELLED, "VFW_E_ALREADY_CANCELLED", "already cancelled"},
    {VFW_E_CORRUPT_GRAPH_FILE, "VFW_E_CORRUPT_GRAPH_FILE", "corrupt graph file"},
    {VFW_E_ADVISE_ALREADY_SET, "VFW_E_ADVISE_ALREADY_SET", "advise link already set"},
    {VFW_S_STATE_INTERMEDIATE, "VFW_S_STATE_INTERMEDIATE", "state transition not complete"},
    {VFW_E_NO_ADVISE_SET, "VFW_E_NO_ADVISE_SET", "no advise link set"},
    {VFW_E_UNKNOWN_FILE_TYPE, "VFW_E_UNKNOWN_FILE_TYPE", "unknown file type"},
    {VFW_E_CANNOT_LOAD_SOURCE_FILTER, "VFW_E_CANNOT_LOAD_SOURCE_FILTER",
     "source filter cannot be loaded"},
    {VFW_S_PARTIAL_RENDER, "VFW_S_PARTIAL_RENDER", "some streams not rendered"},
    {VFW_E_FILE_TOO_SHORT, "VFW_E_FILE_TOO_SHORT", "file too short"},
    {VFW_E_INVALID_FILE_VERSION, "VFW_E_INVALID_FILE_VERSION", "invalid file version"},
    {VFW_S_SOME_DATA_IGNORED, "VFW_S_SOME_DATA_IGNORED", "some data ignored"},
    {VFW_S_CONNECTIONS_DEFERRED, "VFW_S_CONNECTIONS_DEFERRED", "connections deferred"},
    {VFW_E_INVALID_CLSID, "VFW_E_INVALID_CLSID", "invalid class identifier"},
    {VFW_E_INVALID_MEDIA_TYPE, "VFW_E_INVALID_MEDIA_TYPE", "invalid media type"},
    {VFW_E_SAMPLE_TIME_NOT_SET, "VFW_E_SAMPLE_TIME_NOT_SET", "sample has no time stamp"},
    {VFW_S_RESOURCE_NOT_NEEDED, "VFW_S_RESOURCE_NOT_NEEDED", "resource not needed"},
    {VFW_E_MEDIA_TIME_NOT_SET, "VFW_E_MEDIA_TIME_NOT_SET", "sample has no media time"},
    {VFW_E_NO_TIME_FORMAT_SET, "VFW_E_NO_TIME_FORMAT_SET", "no time format set"},
    {VFW_S_MEDIA_TYPE_IGNORED, "VFW_S_MEDIA_TYPE_IGNORED", "media type ignored"},
    {VFW_E_NO_DECOMPRESSOR, "VFW_E_NO_DECOMPRESSOR", "no decompressor"},
    {VFW_E_NO_AUDIO_HARDWARE, "VFW_E_NO_AUDIO_HARDWARE", "no audio device"},
    {VFW_S_VIDEO_NOT_RENDERED, "VFW_S_VIDEO_NOT_RENDERED", "video not rendered"},
    {VFW_S_AUDIO_NOT_RENDERED, "VFW_S_AUDIO_NOT_RENDERED", "audio not rendered"},
    {VFW_E_NOT_IN_GRAPH, "VFW_E_NOT_IN_GRAPH", "object not in the graph"},
    {VFW_S_ESTIMATED, "VFW_S_ESTIMATED", "value estimated"},
    {VFW_E_NO_TIME_FORMAT, "VFW_E_NO_TIME_FORMAT", "time format not supported"},
    {VFW_E_READ_ONLY, "VFW_E_READ_ONLY", "read only"},
    {VFW_E_BUFFER_UNDERFLOW, "VFW_E_BUFFER_UNDERFLOW", "buffer underflow"},
    {VFW_E_UNSUPPORTED_STREAM, "VFW_E_UNSUPPORTED_STREAM", "unsupported stream"},
    {VFW_E_NO_TRANSPORT, "VFW_E_NO_TRANSPORT", "pins cannot agree on a transport"},
    {VFW_S_STREAM_OFF, "VFW_S_STREAM_OFF", "stream turned off"},
    {VFW_S_CANT_CUE, "VFW_S_CANT_CUE", "filter cannot cue data while paused"},
    {VFW_S_NO_STOP_TIME, "VFW_S_NO_STOP_TIME", "sample has a start time only"},
    {VFW_E_NO_CAPTURE_HARDWARE, "VFW_E_NO_CAPTURE_HARDWARE", "no capture hardware"},
    {VFW_S_NOPREVIEWPIN, "VFW_S_NOPREVIEWPIN", "preview through a Smart Tee"},
    {VFW_E_FRAME_STEP_UNSUPPORTED, "VFW_E_FRAME_STEP_UNSUPPORTED", "frame stepping not supported"},
    {VFW_S_NO_MORE_ITEMS, "VFW_S_NO_MORE_ITEMS", "no more items"},
    {VFW_E_BAD_KEY, "VFW_E_BAD_KEY", "registry key corrupt"},
};
}  // namespace

// Makes the table known to vex::HresultName. The filter graph's constructor calls this for every
// graph it makes. So after the first call it has to cost almost nothing, and it must never add the
// same entries a second time.
void RegisterMediaHresultNames() {
    // A function-local static: its own initialization is thread-safe, so there is exactly one flag
    // per process no matter which thread reaches this line first.
    static std::once_flag once;
    // std::call_once runs the lambda once. A second caller that arrives while the first is still
    // registering blocks until that finishes, so no caller returns before the names exist. If
    // RegisterHresultNames throws, the flag stays unset and the next call tries again.
    std::call_once(once, [] { RegisterHresultNames(kMediaHresults); });
}

}  // namespace vex::media
