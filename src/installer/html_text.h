// The text panel's text handling, without any window: deciding whether a text is
// HTML, turning plain text into simple HTML, assembling the document handed to the
// browser view, and turning HTML back into plain text for the dialog control that
// stands in when no browser view can be made.
#pragma once
#include "platform/base.h"

// True when somewhere a '<' is followed by '/' and, 2 to 19 characters after the
// '<', by a '>': a closing tag. Texts with opening tags only are plain.
bool IsHtml(const char* text);

// Room PlainToHtml and BuildHtmlDocument need for a text of `length` bytes: every
// byte may become "&nbsp;", plus the style element and the document frame.
inline size_t HtmlBufferSize(size_t length) { return 6 * length + 256; }

// Rewrites `text` in place as HTML: a style element first, runs of blank lines
// become "<br>", runs of spaces keep their first space and get "&nbsp;" for the
// others. `capacity` is the buffer's size (HtmlBufferSize of the text's length is
// always enough); false, with the text unchanged, when the result would not fit.
bool PlainToHtml(char* text, size_t capacity);

// The plain form of `text` (of an HTML text when IsHtml holds): tags dropped,
// "<br>" and "</p>" turned into line breaks, style elements and entities dropped,
// runs of spaces made single. A new buffer of at most length + 1 bytes that the
// caller frees with MemFree, or null when memory is short.
char* HtmlToPlain(const char* text);

// The document for the browser, written into `out` (HtmlBufferSize(length of
// text) bytes, zero-filled by the caller): "<html>", in the UTF-8 form a head that
// declares the character set, the text (after its own "<html>" tag when it begins
// with one), and "</html>" unless the text brought its own frame. A plain text is
// passed through PlainToHtml. The UTF-8 form leaves the byte-order mark and the
// conversion to the caller, which owns the character-set services. Returns the
// document's length.
size_t BuildHtmlDocument(const char* text, bool utf8Form, char* out);
