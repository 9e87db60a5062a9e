// The module pattern of filter modules: a table of creatable classes, a class factory per
// class, and registration of the classes and their filter data.
//
// A module defines the table and its length, and exports the four standard entry points by
// calling the functions below:
//
//   CFactoryTemplate g_Templates[] = {
//       {u"My Filter", &CLSID_MyFilter, CMyFilter::CreateInstance, nullptr, &kMyFilterSetup},
//   };
//   int g_cTemplates = 1;
//
//   extern "C" VEX_MODULE_EXPORT HRESULT DllGetClassObject(REFCLSID c, REFIID i, void **o) {
//       return vex::media::ModuleGetClassObject(c, i, o);
//   }
//   extern "C" VEX_MODULE_EXPORT HRESULT DllCanUnloadNow() { return
//   vex::media::ModuleCanUnloadNow(); } extern "C" VEX_MODULE_EXPORT HRESULT DllRegisterServer() {
//   return AMovieDllRegisterServer2(TRUE); } extern "C" VEX_MODULE_EXPORT HRESULT
//   DllUnregisterServer() { return AMovieDllRegisterServer2(FALSE); }
//
// These functions live in the static library platform_media_module, linked into each module,
// so that every module keeps its own object count and lock count: DllCanUnloadNow answers for
// the objects of its own module only, although all modules share one runtime.
#pragma once

#include <platform/media/cunknown.h>
#include <platform/media/filter_mapper.h>

#define VEX_MODULE_EXPORT __attribute__((visibility("default")))

// Makes an object of a class: (outer unknown, status out) -> the object, or null.
using LPFNNewCOMObject = CUnknown *(*)(LPUNKNOWN outer, HRESULT *hr);
// Called with TRUE before the first object of the class is made and with FALSE when the module
// is unloaded.
using LPFNInitRoutine = void (*)(BOOL loading, const CLSID *clsid);

using AMOVIESETUP_MEDIATYPE = REGPINTYPES;
using AMOVIESETUP_PIN = REGFILTERPINS;

// The filter-mapper data of one filter (a version 1 record).
struct AMOVIESETUP_FILTER {
    const CLSID *clsID;
    const WCHAR *strName;
    DWORD dwMerit;
    UINT nPins;
    const AMOVIESETUP_PIN *lpPin;
    CLSID filterCategory;  // GUID_NULL: the DirectShow filter category
};

class CFactoryTemplate {
public:
    const WCHAR *m_Name;
    const CLSID *m_ClsID;
    LPFNNewCOMObject m_lpfnNew;
    LPFNInitRoutine m_lpfnInit;
    const AMOVIESETUP_FILTER *m_pAMovieSetup_Filter;  // null: not a filter

    BOOL IsClassID(REFCLSID clsid) const { return m_ClsID != nullptr && *m_ClsID == clsid; }
    CUnknown *CreateInstance(LPUNKNOWN outer, HRESULT *hr) const { return m_lpfnNew(outer, hr); }
};

// Defined by the module.
extern CFactoryTemplate g_Templates[];
extern int g_cTemplates;

// Registers (TRUE) or removes (FALSE) every class of the table: HKCR\CLSID\{clsid} with the
// class name, InprocServer32 with the module's path and ThreadingModel "Both", and for the
// filters their filter-mapper data in their category. When the filter mapper
// (CLSID_FilterMapper2) cannot be created, the filter data goes through the older mapper
// (CLSID_FilterMapper: RegisterFilter, RegisterPin, RegisterPinType; UnregisterFilter), which
// knows only the DirectShow filter category. Removing counts absent entries as removed. The
// first failure is returned.
HRESULT AMovieDllRegisterServer2(BOOL doRegister);
// Registers or removes one filter's data through the given mapper.
HRESULT AMovieSetupRegisterFilter2(const AMOVIESETUP_FILTER *filter, IFilterMapper2 *mapper,
                                   BOOL doRegister);

namespace vex::media {

// DllGetClassObject: a class factory for a class of the table.
HRESULT ModuleGetClassObject(REFCLSID clsid, REFIID riid, void **object);
// DllCanUnloadNow: S_OK when no object of this module is alive and no lock is held.
HRESULT ModuleCanUnloadNow();
// Objects of this module alive now (factories included).
LONG ModuleObjectCount();
// The module's own file path.
std::u16string ModulePath();

}  // namespace vex::media
