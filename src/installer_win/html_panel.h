// The text panel: HTML shown by the system's web browser control in a child
// window ("QuzHtmlClassName") laid over a dialog control, or, where no browser
// view can be made, the text's plain form put into the control itself.
#pragma once
#include <windows.h>

struct BrowserSite;
struct IWebBrowser2;

struct HtmlPanel {
  HINSTANCE instance;
  HWND hostWindow;
  BrowserSite* site;
  IWebBrowser2* browser;
  const char* text;   // borrowed for the duration of one ShowHtmlText call
  bool oleStarted;
  bool shown;         // the last ShowHtmlText put the document into a browser view
};

// Shows `text` over `control` (a child of a dialog); the text is not kept.
void ShowHtmlText(HtmlPanel& panel, HINSTANCE instance, HWND control, const char* text);
// Destroys the browser view, if any; the control underneath stays as it is.
void DestroyHtmlView(HtmlPanel& panel);
// After the dialogs: the view goes, and OLE when the panel started it.
void DestroyHtmlPanel(HtmlPanel& panel);
