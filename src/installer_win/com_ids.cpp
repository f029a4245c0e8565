// The COM identifiers the module uses, defined here instead of taken from the
// import library of all system identifiers: that library is one object, and
// linking it added 41 KB of identifiers to the module (measured in the map file).
#include <windows.h>

#define QUZ_GUID(name, a, b, c, d0, d1, d2, d3, d4, d5, d6, d7) \
  extern "C" const GUID name = {a, b, c, {d0, d1, d2, d3, d4, d5, d6, d7}}

QUZ_GUID(IID_IUnknown, 0x00000000, 0x0000, 0x0000, 0xC0, 0, 0, 0, 0, 0, 0, 0x46);
QUZ_GUID(IID_IDispatch, 0x00020400, 0x0000, 0x0000, 0xC0, 0, 0, 0, 0, 0, 0, 0x46);
QUZ_GUID(IID_IOleObject, 0x00000112, 0x0000, 0x0000, 0xC0, 0, 0, 0, 0, 0, 0, 0x46);
QUZ_GUID(IID_IOleInPlaceObject, 0x00000113, 0x0000, 0x0000, 0xC0, 0, 0, 0, 0, 0, 0, 0x46);
QUZ_GUID(IID_IOleWindow, 0x00000114, 0x0000, 0x0000, 0xC0, 0, 0, 0, 0, 0, 0, 0x46);
QUZ_GUID(IID_IOleInPlaceUIWindow, 0x00000115, 0x0000, 0x0000, 0xC0, 0, 0, 0, 0, 0, 0, 0x46);
QUZ_GUID(IID_IOleInPlaceFrame, 0x00000116, 0x0000, 0x0000, 0xC0, 0, 0, 0, 0, 0, 0, 0x46);
QUZ_GUID(IID_IOleClientSite, 0x00000118, 0x0000, 0x0000, 0xC0, 0, 0, 0, 0, 0, 0, 0x46);
QUZ_GUID(IID_IOleInPlaceSite, 0x00000119, 0x0000, 0x0000, 0xC0, 0, 0, 0, 0, 0, 0, 0x46);
QUZ_GUID(IID_IPersistFile, 0x0000010B, 0x0000, 0x0000, 0xC0, 0, 0, 0, 0, 0, 0, 0x46);
QUZ_GUID(IID_IPersistStreamInit, 0x7FD52380, 0x4E07, 0x101B, 0xAE, 0x2D, 0x08, 0x00, 0x2B, 0x2E,
         0xC7, 0x13);
QUZ_GUID(IID_IWebBrowser2, 0xD30C1661, 0xCDAF, 0x11D0, 0x8A, 0x3E, 0x00, 0xC0, 0x4F, 0xC9, 0xE2,
         0x6E);
QUZ_GUID(CLSID_ShellLink, 0x00021401, 0x0000, 0x0000, 0xC0, 0, 0, 0, 0, 0, 0, 0x46);
QUZ_GUID(IID_IShellLinkA, 0x000214EE, 0x0000, 0x0000, 0xC0, 0, 0, 0, 0, 0, 0, 0x46);
