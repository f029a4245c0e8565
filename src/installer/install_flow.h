// The start dialog's installation flow: what happens at set-up and when Install,
// Cancel or Browse is pressed. The front end creates the dialog, does its
// window-only set-up (icon, bitmap, panels) and calls these from its handlers;
// everything it asks of the window system goes through Host().
#pragma once
#include "platform/base.h"

// The texts of the final report and the access error, by message id.
// Set-up, after the dialog exists: destination field, script stages 7 and 0, the
// help or script text, the licence, stage 1, and, in the silent modes, Install.
void SetUpStartDialog();
// Install (or Close once a report was shown).
void PressInstall();
// Cancel: stops a running extraction, or ends the dialog.
void PressCancel();
// Browse: the chosen folder goes into the destination field.
void PressBrowse();

// Extracts the whole archive attached to the module into the current folder. The
// outcome is in errorState.code and runState.
void ExtractOwnArchive();

// The parameters of the elevated copy for destination `destination`, into `out`
// (`size` bytes). False when they cannot be passed safely (a quote would end the
// quoted switch early).
bool ElevatedParameters(const char* destination, char* out, size_t size);

// The default help text (messages 150 to 155, each after a space) into `out`.
void BuildHelpText(char* out, size_t size);
