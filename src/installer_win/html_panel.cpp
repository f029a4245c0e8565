/*
 * Shows a text as HTML in a browser control placed over a dialog control, or falls back to plain
 * text in the control itself. ShowHtmlText hides the control and creates a host child window over
 * its area. The host's WM_CREATE builds a BrowserSite and the browser, activates it in place, and
 * streams in a document built from the text, setting panel.shown on success. When shown stays
 * false, the view is torn down and the control shows the text converted to plain. WM_SIZE keeps
 * the browser's rectangles in step with the host, WM_DESTROY releases the browser, and
 * DestroyHtmlPanel also ends OLE once it has been started.
 */
#include "installer_win/html_panel.h"

#include <string.h>
#include <exdisp.h>
#include <ole2.h>
#include <commctrl.h>

#include "installer/html_text.h"
#include "platform/memory.h"
#include "platform/version.h"

namespace {

const char kHostClass[] = "QuzHtmlClassName";
// How long the browser may take to make its empty document ready.
constexpr DWORD kDocumentWaitMs = 10000;

}  // namespace

// The container the browser control talks to. Four interfaces, one object; every
// ambient property keeps the control's default (IDispatch answers nothing).
struct BrowserSite final : public IOleClientSite,
                           public IOleInPlaceSite,
                           public IOleInPlaceFrame,
                           public IDispatch {
  // Starts at 1: that reference is the one panel.site holds, dropped at the end of ReleaseBrowser.
  LONG referenceCount = 1;
  HWND hostWindow = nullptr;
  // An owned reference to the browser object, released by ReleaseBrowser or by the site's last
  // Release.
  IUnknown* control = nullptr;
  // The host's client rectangle, empty until the first WM_SIZE, handed to activation and resizing.
  RECT position = {0, 0, 0, 0};

  // IUnknown, shared by all four.
  STDMETHODIMP QueryInterface(REFIID iid, void** result) override {
    if (result == nullptr) return E_POINTER;
    // Each answer is cast from this, so the caller gets the matching interface pointer of the one
    // object; IOleWindow maps to the in-place site and IOleInPlaceUIWindow to the frame.
    if (IsEqualIID(iid, IID_IUnknown) || IsEqualIID(iid, IID_IOleClientSite))
      *result = static_cast<IOleClientSite*>(this);
    else if (IsEqualIID(iid, IID_IOleInPlaceSite) || IsEqualIID(iid, IID_IOleWindow))
      *result = static_cast<IOleInPlaceSite*>(this);
    else if (IsEqualIID(iid, IID_IOleInPlaceFrame) || IsEqualIID(iid, IID_IOleInPlaceUIWindow))
      *result = static_cast<IOleInPlaceFrame*>(this);
    else if (IsEqualIID(iid, IID_IDispatch))
      *result = static_cast<IDispatch*>(this);
    else {
      *result = nullptr;
      return E_NOINTERFACE;
    }
    // A successful query hands out a new reference, as COM requires.
    AddRef();
    return S_OK;
  }
  STDMETHODIMP_(ULONG) AddRef() override { return static_cast<ULONG>(++referenceCount); }
  STDMETHODIMP_(ULONG) Release() override {
    LONG count = --referenceCount;
    if (count == 0) {
      if (control != nullptr) control->Release();
      // At zero, any browser still held is released and the object frees itself with DeleteObject,
      // the counterpart of NewObject in BuildBrowser.
      DeleteObject(this);
    }
    return static_cast<ULONG>(count);
  }

  // IOleClientSite.
  STDMETHODIMP SaveObject() override { return E_NOTIMPL; }
  STDMETHODIMP GetMoniker(DWORD, DWORD, IMoniker**) override { return E_NOTIMPL; }
  STDMETHODIMP GetContainer(IOleContainer**) override { return E_NOINTERFACE; }
  STDMETHODIMP ShowObject() override { return S_OK; }
  STDMETHODIMP OnShowWindow(BOOL) override { return S_OK; }
  STDMETHODIMP RequestNewObjectLayout() override { return E_NOTIMPL; }

  // IOleWindow, for the in-place site and the frame alike.
  STDMETHODIMP GetWindow(HWND* window) override {
    // Once the host window is gone, S_FALSE is returned and *window is left unset.
    if (!IsWindow(hostWindow)) return S_FALSE;
    *window = hostWindow;
    return S_OK;
  }
  STDMETHODIMP ContextSensitiveHelp(BOOL) override { return E_NOTIMPL; }

  // IOleInPlaceSite.
  STDMETHODIMP CanInPlaceActivate() override { return S_OK; }
  STDMETHODIMP OnInPlaceActivate() override { return S_OK; }
  STDMETHODIMP OnUIActivate() override { return S_OK; }
  STDMETHODIMP GetWindowContext(IOleInPlaceFrame** frame, IOleInPlaceUIWindow** document,
                                LPRECT positionRect, LPRECT clipRect,
                                LPOLEINPLACEFRAMEINFO frameInfo) override {
    *frame = static_cast<IOleInPlaceFrame*>(this);
    // The frame is this same object, handed out with its own reference; there is no separate
    // document window.
    AddRef();
    *document = nullptr;
    RECT client;
    GetClientRect(hostWindow, &client);
    // The position and the clip area are both the host's whole client area.
    CopyRect(positionRect, &client);
    CopyRect(clipRect, &client);
    frameInfo->cb = sizeof(OLEINPLACEFRAMEINFO);
    frameInfo->fMDIApp = FALSE;
    frameInfo->hwndFrame = hostWindow;
    frameInfo->haccel = nullptr;
    frameInfo->cAccelEntries = 0;
    return S_OK;
  }
  STDMETHODIMP Scroll(SIZE) override { return E_NOTIMPL; }
  STDMETHODIMP OnUIDeactivate(BOOL) override { return E_NOTIMPL; }
  STDMETHODIMP OnInPlaceDeactivate() override { return S_OK; }
  STDMETHODIMP DiscardUndoState() override { return E_NOTIMPL; }
  STDMETHODIMP DeactivateAndUndo() override { return E_NOTIMPL; }
  STDMETHODIMP OnPosRectChange(LPCRECT) override { return S_OK; }

  // IOleInPlaceFrame.
  STDMETHODIMP GetBorder(LPRECT) override { return E_NOTIMPL; }
  STDMETHODIMP RequestBorderSpace(LPCBORDERWIDTHS) override { return E_NOTIMPL; }
  STDMETHODIMP SetBorderSpace(LPCBORDERWIDTHS) override { return E_NOTIMPL; }
  STDMETHODIMP SetActiveObject(IOleInPlaceActiveObject*, LPCOLESTR) override { return E_NOTIMPL; }
  STDMETHODIMP InsertMenus(HMENU, LPOLEMENUGROUPWIDTHS) override { return E_NOTIMPL; }
  STDMETHODIMP SetMenu(HMENU, HOLEMENU, HWND) override { return E_NOTIMPL; }
  STDMETHODIMP RemoveMenus(HMENU) override { return E_NOTIMPL; }
  STDMETHODIMP SetStatusText(LPCOLESTR) override { return S_OK; }
  STDMETHODIMP EnableModeless(BOOL) override { return E_NOTIMPL; }
  STDMETHODIMP TranslateAccelerator(LPMSG, WORD) override { return S_OK; }

  // IDispatch: no ambient property is answered.
  STDMETHODIMP GetTypeInfoCount(UINT*) override { return E_NOTIMPL; }
  STDMETHODIMP GetTypeInfo(UINT, LCID, ITypeInfo**) override { return E_NOTIMPL; }
  STDMETHODIMP GetIDsOfNames(REFIID, LPOLESTR*, UINT, LCID, DISPID* ids) override {
    // Every name is unknown and every Invoke fails, so the control falls back to its own defaults
    // for ambient properties.
    ids[0] = DISPID_UNKNOWN;
    return DISP_E_UNKNOWNNAME;
  }
  STDMETHODIMP Invoke(DISPID, REFIID, LCID, WORD, DISPPARAMS*, VARIANT*, EXCEPINFO*,
                      UINT*) override {
    return DISP_E_MEMBERNOTFOUND;
  }
};

namespace {

// Windows 95 keeps the ANSI document: its browser does not read UTF-8.
bool UseUtf8Document() {
  OSVERSIONINFOA version;
  memset(&version, 0, sizeof(version));
  version.dwOSVersionInfoSize = sizeof(version);
  // If the version cannot be read, UTF-8 is used.
  if (!GetVersionExA(&version)) return true;
  // Only 9x-platform builds below 1998 keep ANSI.
  return !(version.dwPlatformId == VER_PLATFORM_WIN32_WINDOWS &&
           LOWORD(version.dwBuildNumber) < 1998);
}

// The document of the panel's text into a memory block that a stream then owns.
HGLOBAL MakeDocument(const char* text) {
  size_t size = HtmlBufferSize(strlen(text));
  // GMEM_FIXED makes GlobalLock return the block itself; zero-filling leaves the document
  // terminated.
  HGLOBAL block = GlobalAlloc(GMEM_FIXED | GMEM_ZEROINIT, size);
  if (block == nullptr) return nullptr;
  char* document = static_cast<char*>(GlobalLock(block));
  bool utf8 = UseUtf8Document();
  size_t length = BuildHtmlDocument(text, utf8, document);
  if (utf8) {
    // ANSI to UTF-16 to UTF-8, written after three bytes kept for the mark.
    bool converted = false;
    // The first call counts the UTF-16 units and the second converts them.
    int units = MultiByteToWideChar(CP_ACP, 0, document, static_cast<int>(length), nullptr, 0);
    WCHAR* wide = units > 0 ? static_cast<WCHAR*>(MemAlloc(sizeof(WCHAR) * units)) : nullptr;
    if (wide != nullptr &&
        MultiByteToWideChar(CP_ACP, 0, document, static_cast<int>(length), wide, units) == units) {
      char* utf8Text = static_cast<char*>(MemAlloc(size));
      // The UTF-8 output is capped at size - 4: three bytes for the byte-order mark and one for
      // the terminator. Example: with size 1000, at most 996 bytes land at offsets 3 to 998, and
      // byte 999 stays zero.
      int bytes = utf8Text != nullptr ? WideCharToMultiByte(CP_UTF8, 0, wide, units, utf8Text,
                                                            static_cast<int>(size - 4), nullptr,
                                                            nullptr)
                                      : 0;
      if (bytes > 0) {
        // The whole block is cleared first, so no tail of the longer ANSI text survives.
        memset(document, 0, size);
        document[0] = '\xEF';
        document[1] = '\xBB';
        document[2] = '\xBF';
        memcpy(document + 3, utf8Text, static_cast<size_t>(bytes));
        converted = true;
      }
      MemFree(utf8Text);
    }
    MemFree(wide);
    if (!converted) {
      // The declared character set is spoiled, so the ANSI text is not read as UTF-8.
      char* charset = const_cast<char*>(strchr(document, '='));
      // The first "=utf-8" found is turned into "=_tf-8", so the browser no longer reads the ANSI
      // bytes as UTF-8.
      while (charset != nullptr && strncmp(charset, "=utf-8", 6) != 0)
        charset = strchr(charset + 1, '=');
      if (charset != nullptr) charset[1] = '_';
    }
  }
  // Returned unlocked; the caller owns the block until a stream takes it.
  GlobalUnlock(block);
  return block;
}

bool LoadDocument(HtmlPanel& panel) {
  if (panel.browser == nullptr) return false;
  BSTR blank = SysAllocString(L"about:blank");
  VARIANT empty;
  VariantInit(&empty);
  // Navigating to about:blank makes the empty document that the text is later loaded into.
  panel.browser->Navigate(blank, &empty, &empty, &empty, &empty);
  SysFreeString(blank);

  HGLOBAL block = MakeDocument(panel.text);
  if (block == nullptr) return false;
  IStream* stream = nullptr;
  // With TRUE, the stream frees the block on its last release; on failure the block is freed here
  // instead.
  if (FAILED(CreateStreamOnHGlobal(block, TRUE, &stream))) {
    GlobalFree(block);
    return false;
  }
  // The empty document appears after a few messages; the dialogs stay alive.
  IDispatch* document = nullptr;
  // Unsigned tick differences stay right across the counter's wraparound.
  DWORD start = GetTickCount();
  for (;;) {
    if (SUCCEEDED(panel.browser->get_Document(&document)) && document != nullptr) break;
    document = nullptr;
    if (GetTickCount() - start > kDocumentWaitMs) break;
    // A browser that has finished loading without a document will not make one
    // (no HTML engine installed): waiting out the time would only delay the
    // dialog.
    READYSTATE state = READYSTATE_UNINITIALIZED;
    if (SUCCEEDED(panel.browser->get_ReadyState(&state)) && state == READYSTATE_COMPLETE) break;
    MSG message;
    // Messages are pumped so the browser can finish and the dialogs keep responding; with none
    // waiting, the loop sleeps one millisecond.
    if (PeekMessageA(&message, nullptr, 0, 0, PM_NOREMOVE) && GetMessageA(&message, nullptr, 0, 0)) {
      TranslateMessage(&message);
      DispatchMessageA(&message);
    } else {
      Sleep(1);
    }
  }
  bool loaded = false;
  if (document != nullptr) {
    IPersistStreamInit* persist = nullptr;
    if (SUCCEEDED(document->QueryInterface(IID_IPersistStreamInit,
                                           reinterpret_cast<void**>(&persist)))) {
      // The document is reset to empty and then filled from the stream; only a successful Load
      // counts as shown.
      persist->InitNew();
      loaded = SUCCEEDED(persist->Load(stream));
      persist->Release();
    }
    document->Release();
  }
  // The stream's own reference is dropped here; the block goes with the stream's last release.
  stream->Release();
  return loaded;
}

void BuildBrowser(HtmlPanel& panel, HWND host) {
  // Windows NT 4.0 and older have no usable control.
  uint32_t major = NtMajorVersion();
  // Versions 1 to 4 stop here; a reported 0 goes on.
  if (major >= 1 && major <= 4) return;
  // The browser control is only a frame around the system's HTML engine; without
  // the engine it cannot show a document, and on some systems it then never
  // answers. The engine stays loaded for the run, as the control would keep it.
  if (LoadLibraryA("mshtml.dll") == nullptr) return;
  panel.hostWindow = host;
  BrowserSite* site = NewObject<BrowserSite>();
  // On allocation failure panel.site stays null, so nothing is released later.
  if (site == nullptr) return;
  site->hostWindow = host;
  panel.site = site;

  CLSID classId;
  IUnknown* control = nullptr;
  // On failure the site stays in panel.site without a control and is released with the view.
  if (FAILED(CLSIDFromString(const_cast<LPOLESTR>(L"Shell.Explorer"), &classId)) ||
      FAILED(CoCreateInstance(classId, nullptr, CLSCTX_INPROC_SERVER | CLSCTX_LOCAL_SERVER,
                              IID_IUnknown, reinterpret_cast<void**>(&control))))
    return;
  site->control = control;
  IOleObject* object = nullptr;
  // The client site is set first, the control is initialized empty, and then it is activated in
  // place, shown and UI-activated in that order.
  if (SUCCEEDED(control->QueryInterface(IID_IOleObject, reinterpret_cast<void**>(&object)))) {
    object->SetClientSite(static_cast<IOleClientSite*>(site));
    IPersistStreamInit* persist = nullptr;
    if (SUCCEEDED(control->QueryInterface(IID_IPersistStreamInit,
                                          reinterpret_cast<void**>(&persist)))) {
      persist->InitNew();
      persist->Release();
    }
    IOleClientSite* clientSite = static_cast<IOleClientSite*>(site);
    object->DoVerb(OLEIVERB_INPLACEACTIVATE, nullptr, clientSite, 0, host, &site->position);
    object->DoVerb(OLEIVERB_SHOW, nullptr, clientSite, 0, host, &site->position);
    object->DoVerb(OLEIVERB_UIACTIVATE, nullptr, clientSite, 0, host, &site->position);
    object->Release();
  }
  IWebBrowser2* browser = nullptr;
  if (SUCCEEDED(control->QueryInterface(IID_IWebBrowser2, reinterpret_cast<void**>(&browser)))) {
    // The browser is put in offline mode before any document is loaded.
    browser->put_Offline(VARIANT_TRUE);
    panel.browser = browser;
  }
  // Read by ShowHtmlText, which sees it as soon as CreateWindowExA returns, since WM_CREATE runs
  // inside that call.
  panel.shown = LoadDocument(panel);
}

void ReleaseBrowser(HtmlPanel& panel) {
  // The browser interface is released first; then the control is closed without saving and
  // detached from the site before it is deactivated and released.
  if (panel.browser != nullptr) {
    panel.browser->Release();
    panel.browser = nullptr;
  }
  BrowserSite* site = panel.site;
  if (site == nullptr) return;
  if (site->control != nullptr) {
    IOleObject* object = nullptr;
    if (SUCCEEDED(site->control->QueryInterface(IID_IOleObject,
                                                reinterpret_cast<void**>(&object)))) {
      object->Close(OLECLOSE_NOSAVE);
      object->SetClientSite(nullptr);
      object->Release();
    }
    IOleInPlaceObject* inPlace = nullptr;
    if (SUCCEEDED(site->control->QueryInterface(IID_IOleInPlaceObject,
                                                reinterpret_cast<void**>(&inPlace)))) {
      inPlace->UIDeactivate();
      inPlace->InPlaceDeactivate();
      inPlace->Release();
    }
    site->control->Release();
    site->control = nullptr;
  }
  // Cleared before the release, so the panel never points at a freed site.
  panel.site = nullptr;
  site->Release();
}

LRESULT CALLBACK HostWindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  // The panel pointer is null until WM_NCCREATE stores the creation parameter, so the handlers
  // check it.
  HtmlPanel* panel = reinterpret_cast<HtmlPanel*>(GetWindowLongPtrA(window, GWLP_USERDATA));
  switch (message) {
    case WM_NCCREATE: {
      auto* create = reinterpret_cast<CREATESTRUCTA*>(lParam);
      SetWindowLongPtrA(window, GWLP_USERDATA,
                        reinterpret_cast<LONG_PTR>(create->lpCreateParams));
      break;
    }
    case WM_CREATE:
      if (panel != nullptr) BuildBrowser(*panel, window);
      break;
    case WM_DESTROY:
      if (panel != nullptr) ReleaseBrowser(*panel);
      break;
    case WM_SIZE:
      if (panel != nullptr && panel->site != nullptr && panel->site->control != nullptr) {
        BrowserSite* site = panel->site;
        // WM_SIZE carries the new client width and height in lParam; the control's position and
        // clip area follow them.
        SetRect(&site->position, 0, 0, LOWORD(lParam), HIWORD(lParam));
        IOleInPlaceObject* inPlace = nullptr;
        if (SUCCEEDED(site->control->QueryInterface(IID_IOleInPlaceObject,
                                                    reinterpret_cast<void**>(&inPlace)))) {
          inPlace->SetObjectRects(&site->position, &site->position);
          inPlace->Release();
        }
      }
      break;
    default:
      break;
  }
  // Every message also goes to the default procedure, which lets WM_NCCREATE go on with creation.
  return DefWindowProcA(window, message, wParam, lParam);
}

void RegisterHostClass(HINSTANCE instance) {
  WNDCLASSEXA windowClass;
  memset(&windowClass, 0, sizeof(windowClass));
  windowClass.cbSize = sizeof(windowClass);
  windowClass.style = CS_DBLCLKS | CS_OWNDC | CS_SAVEBITS;
  windowClass.lpfnWndProc = HostWindowProc;
  windowClass.hInstance = instance;
  windowClass.hCursor = LoadCursorA(nullptr, IDC_ARROW);
  // COLOR_WINDOW + 1 is the Win32 form for a system colour used as a class brush.
  windowClass.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_WINDOW + 1);
  windowClass.lpszClassName = kHostClass;
  RegisterClassExA(&windowClass);  // a repeated registration fails harmlessly
}

}  // namespace

void DestroyHtmlView(HtmlPanel& panel) {
  if (panel.hostWindow != nullptr) {
    HWND host = panel.hostWindow;
    // Cleared before DestroyWindow; the WM_DESTROY that follows releases the browser.
    panel.hostWindow = nullptr;
    DestroyWindow(host);
  }
  // A view whose window never came up still holds its site.
  ReleaseBrowser(panel);
}

void ShowHtmlText(HtmlPanel& panel, HINSTANCE instance, HWND control, const char* text) {
  // OLE is started once per panel and ended by DestroyHtmlPanel.
  if (!panel.oleStarted) {
    OleInitialize(nullptr);
    InitCommonControls();
    panel.oleStarted = true;
  }
  // Reset so a result from an earlier text cannot count for this one.
  panel.shown = false;
  ShowWindow(control, SW_HIDE);
  RegisterHostClass(instance);
  panel.instance = instance;
  panel.text = text;

  RECT rect;
  GetWindowRect(control, &rect);
  HWND parent = GetParent(control);
  // The control's screen rectangle, turned into the parent's client coordinates, where the host is
  // placed.
  MapWindowPoints(nullptr, parent, reinterpret_cast<POINT*>(&rect), 2);
  // An earlier view is destroyed before the new host is made.
  DestroyHtmlView(panel);

  // One pixel narrower on each side than the control; &panel reaches WM_NCCREATE as the creation
  // parameter.
  HWND host = CreateWindowExA(0, kHostClass, nullptr, WS_CHILD, rect.left + 1, rect.top,
                              rect.right - rect.left - 2, rect.bottom - rect.top, parent, nullptr,
                              instance, &panel);
  if (host != nullptr) {
    panel.hostWindow = host;
    ShowWindow(host, SW_SHOW);
    UpdateWindow(host);
  }
  if (panel.shown) {
    // The panel does not keep the text pointer after this call.
    panel.text = nullptr;
    return;
  }

  // The plain-text form in the control itself.
  DestroyHtmlView(panel);
  ShowWindow(control, SW_SHOW);
  size_t size = HtmlBufferSize(strlen(text));
  char* copy = static_cast<char*>(MemAlloc(size));
  if (copy != nullptr) {
    // The copy has HtmlBufferSize room, as PlainToHtml grows the text in place. Plain input is
    // turned into HTML first, so HtmlToPlain handles both kinds alike. If the copy cannot be
    // allocated, the control keeps its old text.
    strcpy(copy, text);
    if (!IsHtml(copy)) PlainToHtml(copy, size);
    char* plain = HtmlToPlain(copy);
    if (plain != nullptr) {
      SetWindowTextA(control, plain);
      MemFree(plain);
    }
    MemFree(copy);
  }
  panel.text = nullptr;
}

void DestroyHtmlPanel(HtmlPanel& panel) {
  // The view is destroyed before OLE is shut down, pairing with OleInitialize in ShowHtmlText.
  DestroyHtmlView(panel);
  if (panel.oleStarted) {
    OleUninitialize();
    panel.oleStarted = false;
  }
}
