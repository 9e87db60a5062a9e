// Interfaces of capture devices, file filters, multiplexers, renderers and the capture graph
// builder, declared for the filters and graph code that use them. Implementations come with
// those filters; the graph manager forwards the renderer interfaces to its renderers.
#pragma once

#include <platform/media/device_enum.h>
#include <platform/media/interfaces.h>

// Redeclaring a struct without a body is allowed even where platform/media/device_enum.h defines
// it in full, so these lines do not conflict with it. IAMCopyCaptureFileProgress appears here only
// as the callback pointer of CopyCaptureFile, so an incomplete type is enough.
struct IMoniker;
struct IEnumMoniker;
struct IAMCopyCaptureFileProgress;

// GetPages fills this pair. cElems counts the GUIDs that pElems points to, so a reader walks
// indices 0 to cElems - 1.
struct CAUUID {
    ULONG cElems;
    GUID *pElems;  // CoTaskMemAlloc'ed; the caller frees it
};

// IKsPropertySet results for a property or a set the object does not have.
inline constexpr HRESULT E_PROP_ID_UNSUPPORTED = static_cast<HRESULT>(0x80070490u);
// Both values have the error bit and facility 7 set, so FAILED() is true for them and HRESULT_CODE
// gives 0x490 and 0x492. They differ only in that low word.
inline constexpr HRESULT E_PROP_SET_UNSUPPORTED = static_cast<HRESULT>(0x80070492u);
// These are bits, not a count. QuerySupported combines them in *typeSupport, so 3 means both GET
// and SET are supported, and 1 means GET only.
inline constexpr DWORD KSPROPERTY_SUPPORT_GET = 1;
inline constexpr DWORD KSPROPERTY_SUPPORT_SET = 2;

// Each interface here is a pure abstract struct whose methods are reached by vtable slot, after
// IUnknown's own. Reordering, inserting or removing a method shifts every later slot and breaks
// callers and implementations built against this order.
struct IKsPropertySet : IUnknown {
    // QueryInterface compares requests against iid. Being static constexpr, MakeGuid runs at
    // compile time, so the GUID can be used in constant expressions and costs nothing at run time.
    static constexpr IID iid = vex::MakeGuid("31EFAC30-515C-11D0-A9AA-00AA0061BE93");
    // instanceData with instanceLength, and propertyData with dataLength, are pointer-and-size
    // pairs. The void pointers carry no type, so the lengths are the only bound an implementation
    // has on either buffer.
    virtual HRESULT Set(REFGUID propSet, DWORD id, LPVOID instanceData, DWORD instanceLength,
                        LPVOID propertyData, DWORD dataLength) = 0;
    virtual HRESULT Get(REFGUID propSet, DWORD id, LPVOID instanceData, DWORD instanceLength,
                        LPVOID propertyData, DWORD dataLength, DWORD *bytesReturned) = 0;
    virtual HRESULT QuerySupported(REFGUID propSet, DWORD id, DWORD *typeSupport) = 0;

protected:
    // The destructor is protected and non-virtual, so no caller can delete an object through this
    // interface pointer and lifetime is left to the IUnknown reference count. Every interface in
    // this header follows the same pattern.
    ~IKsPropertySet() = default;
};

struct ISpecifyPropertyPages : IUnknown {
    static constexpr IID iid = vex::MakeGuid("B196B28B-BAB4-101A-B69C-00AA00341D07");
    // The block in pages->pElems then belongs to the caller, as the note on CAUUID says.
    virtual HRESULT GetPages(CAUUID *pages) = 0;

protected:
    ~ISpecifyPropertyPages() = default;
};

struct IAMStreamConfig : IUnknown {
    static constexpr IID iid = vex::MakeGuid("C6E13340-30AC-11D0-A18C-00A0C9118956");
    virtual HRESULT SetFormat(AM_MEDIA_TYPE *type) = 0;
    virtual HRESULT GetFormat(AM_MEDIA_TYPE **type) = 0;
    virtual HRESULT GetNumberOfCapabilities(int *count, int *size) = 0;
    // caps has no length parameter, so the caller sizes it from the size reported by
    // GetNumberOfCapabilities. index runs from 0 to count - 1: with count 3, the valid indices are
    // 0, 1 and 2.
    virtual HRESULT GetStreamCaps(int index, AM_MEDIA_TYPE **type, BYTE *caps) = 0;

protected:
    ~IAMStreamConfig() = default;
};

struct IAMCrossbar : IUnknown {
    static constexpr IID iid = vex::MakeGuid("C6E13380-30AC-11D0-A18C-00A0C9118956");
    virtual HRESULT get_PinCounts(LONG *outputCount, LONG *inputCount) = 0;
    // Every crossbar method takes the output index before the input index, and get_PinCounts also
    // reports outputs first. Swapping the two arguments silently routes the wrong pins.
    virtual HRESULT CanRoute(LONG outputIndex, LONG inputIndex) = 0;
    virtual HRESULT Route(LONG outputIndex, LONG inputIndex) = 0;
    virtual HRESULT get_IsRoutedTo(LONG outputIndex, LONG *inputIndex) = 0;
    // Inputs and outputs are numbered separately, so isInput picks which of the two index spaces
    // index refers to.
    virtual HRESULT get_CrossbarPinInfo(BOOL isInput, LONG index, LONG *relatedIndex,
                                        LONG *physicalType) = 0;

protected:
    ~IAMCrossbar() = default;
};

struct IAMVideoProcAmp : IUnknown {
    static constexpr IID iid = vex::MakeGuid("C6E13360-30AC-11D0-A18C-00A0C9118956");
    virtual HRESULT GetRange(LONG property, LONG *min, LONG *max, LONG *step, LONG *defaultValue,
                             LONG *flags) = 0;
    virtual HRESULT Set(LONG property, LONG value, LONG flags) = 0;
    virtual HRESULT Get(LONG property, LONG *value, LONG *flags) = 0;

protected:
    ~IAMVideoProcAmp() = default;
};

struct IAMAnalogVideoDecoder : IUnknown {
    static constexpr IID iid = vex::MakeGuid("C6E13350-30AC-11D0-A18C-00A0C9118956");
    virtual HRESULT get_AvailableTVFormats(LONG *formats) = 0;
    virtual HRESULT put_TVFormat(LONG format) = 0;
    virtual HRESULT get_TVFormat(LONG *format) = 0;
    virtual HRESULT get_HorizontalLocked(LONG *locked) = 0;
    virtual HRESULT put_VCRHorizontalLocking(LONG locking) = 0;
    virtual HRESULT get_VCRHorizontalLocking(LONG *locking) = 0;
    virtual HRESULT get_NumberOfLines(LONG *lines) = 0;
    virtual HRESULT put_OutputEnable(LONG enable) = 0;
    virtual HRESULT get_OutputEnable(LONG *enable) = 0;

protected:
    ~IAMAnalogVideoDecoder() = default;
};

struct IFileSourceFilter : IUnknown {
    static constexpr IID iid = vex::MakeGuid("56A868A6-0AD4-11CE-B03A-0020AF0BA770");
    // The media type is const here and in IFileSinkFilter::SetFileName, so the filter only reads
    // it. GetCurFile instead takes a plain AM_MEDIA_TYPE pointer and hands the name back through a
    // double pointer.
    virtual HRESULT Load(LPCWSTR fileName, const AM_MEDIA_TYPE *type) = 0;
    virtual HRESULT GetCurFile(LPWSTR *fileName, AM_MEDIA_TYPE *type) = 0;

protected:
    ~IFileSourceFilter() = default;
};

struct IFileSinkFilter : IUnknown {
    static constexpr IID iid = vex::MakeGuid("A2104830-7C70-11CF-8BCE-00AA00A3F1A6");
    virtual HRESULT SetFileName(LPCWSTR fileName, const AM_MEDIA_TYPE *type) = 0;
    virtual HRESULT GetCurFile(LPWSTR *fileName, AM_MEDIA_TYPE *type) = 0;

protected:
    ~IFileSinkFilter() = default;
};

// This is a bit in the flags word of IFileSinkFilter2::SetMode and GetMode. Test it with & rather
// than ==, since the word is a set of bits.
inline constexpr DWORD AM_FILE_OVERWRITE = 0x1;

// Because it derives from IFileSinkFilter, its vtable starts with SetFileName and GetCurFile, and
// a pointer to it also serves where an IFileSinkFilter is wanted. It still answers QueryInterface
// under its own iid.
struct IFileSinkFilter2 : IFileSinkFilter {
    static constexpr IID iid = vex::MakeGuid("00855B90-CE1B-11D0-BD4F-00A0C911CE86");
    virtual HRESULT SetMode(DWORD flags) = 0;
    virtual HRESULT GetMode(DWORD *flags) = 0;

protected:
    ~IFileSinkFilter2() = default;
};

// The values are spelled out because put_Mode and get_Mode pass them as plain integers across the
// interface. Renumbering one changes what the other side reads.
enum InterleavingMode {
    INTERLEAVE_NONE = 0,
    INTERLEAVE_CAPTURE = 1,
    INTERLEAVE_FULL = 2,
    INTERLEAVE_NONE_BUFFERED = 3
};

struct IConfigInterleaving : IUnknown {
    static constexpr IID iid = vex::MakeGuid("BEE3D220-157B-11D0-BD23-00A0C911CE86");
    virtual HRESULT put_Mode(InterleavingMode mode) = 0;
    virtual HRESULT get_Mode(InterleavingMode *mode) = 0;
    virtual HRESULT put_Interleaving(const REFERENCE_TIME *leaving,
                                     const REFERENCE_TIME *preroll) = 0;
    virtual HRESULT get_Interleaving(REFERENCE_TIME *leaving, REFERENCE_TIME *preroll) = 0;

protected:
    ~IConfigInterleaving() = default;
};

struct IConfigAviMux : IUnknown {
    static constexpr IID iid = vex::MakeGuid("5ACD6AA0-F482-11CE-8B67-00AA00A3F1A6");
    virtual HRESULT SetMasterStream(LONG stream) = 0;
    virtual HRESULT GetMasterStream(LONG *stream) = 0;
    virtual HRESULT SetOutputCompatibilityIndex(BOOL oldIndex) = 0;
    virtual HRESULT GetOutputCompatibilityIndex(BOOL *oldIndex) = 0;

protected:
    ~IConfigAviMux() = default;
};

struct IVideoFrameStep : IUnknown {
    static constexpr IID iid = vex::MakeGuid("E46A9787-2B71-444D-A4B5-1FAB7B708D6A");
    virtual HRESULT Step(DWORD frames, IUnknown *stepObject) = 0;
    virtual HRESULT CanStep(LONG multiple, IUnknown *stepObject) = 0;
    virtual HRESULT CancelStep() = 0;

protected:
    ~IVideoFrameStep() = default;
};

struct IQualProp : IUnknown {
    static constexpr IID iid = vex::MakeGuid("1BD0ECB0-F8E2-11CE-AAC6-0020AF0B99A3");
    // All six statistics come back as int rather than LONG, unlike most interfaces here. A caller
    // must pass int variables.
    virtual HRESULT get_FramesDroppedInRenderer(int *frames) = 0;
    virtual HRESULT get_FramesDrawn(int *frames) = 0;
    virtual HRESULT get_AvgFrameRate(int *rate) = 0;
    virtual HRESULT get_Jitter(int *jitter) = 0;
    virtual HRESULT get_AvgSyncOffset(int *offset) = 0;
    virtual HRESULT get_DevSyncOffset(int *offset) = 0;

protected:
    ~IQualProp() = default;
};

// Because it derives from IDispatch, put_Volume comes after IUnknown's slots and IDispatch's four
// (GetTypeInfoCount, GetTypeInfo, GetIDsOfNames, Invoke). The same holds for IVideoWindow and
// IBasicVideo.
struct IBasicAudio : IDispatch {
    static constexpr IID iid = vex::MakeGuid("56A868B3-0AD4-11CE-B03A-0020AF0BA770");
    virtual HRESULT put_Volume(LONG volume) = 0;
    virtual HRESULT get_Volume(LONG *volume) = 0;
    virtual HRESULT put_Balance(LONG balance) = 0;
    virtual HRESULT get_Balance(LONG *balance) = 0;

protected:
    ~IBasicAudio() = default;
};

using REFTIME = double;  // seconds

// The video window of a renderer. Window handles are the platform's (OAHWND).
struct IVideoWindow : IDispatch {
    static constexpr IID iid = vex::MakeGuid("56A868B4-0AD4-11CE-B03A-0020AF0BA770");
    virtual HRESULT put_Caption(BSTR caption) = 0;
    virtual HRESULT get_Caption(BSTR *caption) = 0;
    virtual HRESULT put_WindowStyle(LONG style) = 0;
    virtual HRESULT get_WindowStyle(LONG *style) = 0;
    virtual HRESULT put_WindowStyleEx(LONG style) = 0;
    virtual HRESULT get_WindowStyleEx(LONG *style) = 0;
    virtual HRESULT put_AutoShow(LONG autoShow) = 0;
    virtual HRESULT get_AutoShow(LONG *autoShow) = 0;
    virtual HRESULT put_WindowState(LONG state) = 0;
    virtual HRESULT get_WindowState(LONG *state) = 0;
    virtual HRESULT put_BackgroundPalette(LONG palette) = 0;
    virtual HRESULT get_BackgroundPalette(LONG *palette) = 0;
    virtual HRESULT put_Visible(LONG visible) = 0;
    virtual HRESULT get_Visible(LONG *visible) = 0;
    virtual HRESULT put_Left(LONG left) = 0;
    virtual HRESULT get_Left(LONG *left) = 0;
    virtual HRESULT put_Width(LONG width) = 0;
    virtual HRESULT get_Width(LONG *width) = 0;
    virtual HRESULT put_Top(LONG top) = 0;
    virtual HRESULT get_Top(LONG *top) = 0;
    virtual HRESULT put_Height(LONG height) = 0;
    virtual HRESULT get_Height(LONG *height) = 0;
    virtual HRESULT put_Owner(OAHWND owner) = 0;
    virtual HRESULT get_Owner(OAHWND *owner) = 0;
    virtual HRESULT put_MessageDrain(OAHWND drain) = 0;
    virtual HRESULT get_MessageDrain(OAHWND *drain) = 0;
    // BorderColor and FullScreenMode list get before put, the reverse of the other properties.
    // Keep that order, since callers find each method by its slot.
    virtual HRESULT get_BorderColor(LONG *color) = 0;
    virtual HRESULT put_BorderColor(LONG color) = 0;
    virtual HRESULT get_FullScreenMode(LONG *mode) = 0;
    virtual HRESULT put_FullScreenMode(LONG mode) = 0;
    virtual HRESULT SetWindowForeground(LONG focus) = 0;
    // wParam and lParam are LONG_PTR, which is pointer-sized, so they carry full-width values in
    // 64-bit builds while message stays a LONG.
    virtual HRESULT NotifyOwnerMessage(OAHWND window, LONG message, LONG_PTR wParam,
                                       LONG_PTR lParam) = 0;
    // Positions are left, top, width and height, not right and bottom. A window spanning (10, 20)
    // to (650, 500) is passed as 10, 20, 640, 480.
    virtual HRESULT SetWindowPosition(LONG left, LONG top, LONG width, LONG height) = 0;
    virtual HRESULT GetWindowPosition(LONG *left, LONG *top, LONG *width, LONG *height) = 0;
    virtual HRESULT GetMinIdealImageSize(LONG *width, LONG *height) = 0;
    virtual HRESULT GetMaxIdealImageSize(LONG *width, LONG *height) = 0;
    virtual HRESULT GetRestorePosition(LONG *left, LONG *top, LONG *width, LONG *height) = 0;
    virtual HRESULT HideCursor(LONG hide) = 0;
    virtual HRESULT IsCursorHidden(LONG *hidden) = 0;

protected:
    ~IVideoWindow() = default;
};

// The picture of a video renderer: its source and destination rectangles and size.
struct IBasicVideo : IDispatch {
    static constexpr IID iid = vex::MakeGuid("56A868B5-0AD4-11CE-B03A-0020AF0BA770");
    // REFTIME is seconds as a double, so a stream at 25 frames per second reports 1 / 25 = 0.04.
    virtual HRESULT get_AvgTimePerFrame(REFTIME *time) = 0;
    virtual HRESULT get_BitRate(LONG *rate) = 0;
    virtual HRESULT get_BitErrorRate(LONG *rate) = 0;
    virtual HRESULT get_VideoWidth(LONG *width) = 0;
    virtual HRESULT get_VideoHeight(LONG *height) = 0;
    virtual HRESULT put_SourceLeft(LONG left) = 0;
    virtual HRESULT get_SourceLeft(LONG *left) = 0;
    virtual HRESULT put_SourceWidth(LONG width) = 0;
    virtual HRESULT get_SourceWidth(LONG *width) = 0;
    virtual HRESULT put_SourceTop(LONG top) = 0;
    virtual HRESULT get_SourceTop(LONG *top) = 0;
    virtual HRESULT put_SourceHeight(LONG height) = 0;
    virtual HRESULT get_SourceHeight(LONG *height) = 0;
    virtual HRESULT put_DestinationLeft(LONG left) = 0;
    virtual HRESULT get_DestinationLeft(LONG *left) = 0;
    virtual HRESULT put_DestinationWidth(LONG width) = 0;
    virtual HRESULT get_DestinationWidth(LONG *width) = 0;
    virtual HRESULT put_DestinationTop(LONG top) = 0;
    virtual HRESULT get_DestinationTop(LONG *top) = 0;
    virtual HRESULT put_DestinationHeight(LONG height) = 0;
    virtual HRESULT get_DestinationHeight(LONG *height) = 0;
    virtual HRESULT SetSourcePosition(LONG left, LONG top, LONG width, LONG height) = 0;
    virtual HRESULT GetSourcePosition(LONG *left, LONG *top, LONG *width, LONG *height) = 0;
    virtual HRESULT SetDefaultSourcePosition() = 0;
    virtual HRESULT SetDestinationPosition(LONG left, LONG top, LONG width, LONG height) = 0;
    virtual HRESULT GetDestinationPosition(LONG *left, LONG *top, LONG *width, LONG *height) = 0;
    virtual HRESULT SetDefaultDestinationPosition() = 0;
    virtual HRESULT GetVideoSize(LONG *width, LONG *height) = 0;
    virtual HRESULT GetVideoPaletteEntries(LONG start, LONG count, LONG *retrieved,
                                           LONG *palette) = 0;
    virtual HRESULT GetCurrentImage(LONG *bufferSize, LONG *image) = 0;
    // These two methods have no out parameter, so their answer travels in the HRESULT alone.
    virtual HRESULT IsUsingDefaultSource() = 0;
    virtual HRESULT IsUsingDefaultDestination() = 0;

protected:
    ~IBasicVideo() = default;
};

// ICreateDevEnum, IMoniker and IEnumMoniker: platform/media/device_enum.h.

struct ICaptureGraphBuilder2 : IUnknown {
    static constexpr IID iid = vex::MakeGuid("93E5A4E0-2D50-11D2-ABFA-00A0C9C6E38D");
    virtual HRESULT SetFiltergraph(IGraphBuilder *graph) = 0;
    virtual HRESULT GetFiltergraph(IGraphBuilder **graph) = 0;
    virtual HRESULT SetOutputFileName(const GUID *type, LPCWSTR file, IBaseFilter **multiplexer,
                                      IFileSinkFilter **sink) = 0;
    virtual HRESULT FindInterface(const GUID *category, const GUID *type, IBaseFilter *filter,
                                  REFIID riid, void **object) = 0;
    // source is typed IUnknown rather than IBaseFilter, unlike intermediate and sink. An
    // implementation must use QueryInterface to learn what it was given.
    virtual HRESULT RenderStream(const GUID *category, const GUID *type, IUnknown *source,
                                 IBaseFilter *intermediate, IBaseFilter *sink) = 0;
    virtual HRESULT ControlStream(const GUID *category, const GUID *type, IBaseFilter *filter,
                                  REFERENCE_TIME *start, REFERENCE_TIME *stop, WORD startCookie,
                                  WORD stopCookie) = 0;
    // The size is a 64-bit ULONGLONG, so requests beyond 4 GiB (2^32 bytes) fit.
    virtual HRESULT AllocCapFile(LPCWSTR file, ULONGLONG size) = 0;
    // Both names are non-const LPWSTR, unlike the LPCWSTR names elsewhere in this header, so a
    // caller holding const strings must pass writable buffers.
    virtual HRESULT CopyCaptureFile(LPWSTR oldFile, LPWSTR newFile, int allowEscAbort,
                                    IAMCopyCaptureFileProgress *callback) = 0;
    // index counts among the pins that fit direction, category and type (only unconnected ones
    // when unconnected is set). Index 0 is the first such pin and 1 the second.
    virtual HRESULT FindPin(IUnknown *source, PIN_DIRECTION direction, const GUID *category,
                            const GUID *type, BOOL unconnected, int index, IPin **pin) = 0;

protected:
    ~ICaptureGraphBuilder2() = default;
};
