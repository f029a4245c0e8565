/*
 * Keeps one host pointer; Host dereferences it, so SetDialogHost must run first.
 */
#include "installer/dialog_host.h"

namespace {

DialogHost* currentHost = nullptr;

}  // namespace

DialogHost& Host() { return *currentHost; }

void SetDialogHost(DialogHost* host) { currentHost = host; }
