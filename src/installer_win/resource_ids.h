// Resource numbers of the module: dialog control ids, the icon and the bitmap.
// Shared by the resource script and the dialog procedures; plain #defines so that
// the resource compiler can read the file too.
#pragma once

#define IDI_PROGRAM 100
#define IDB_SIDE 101

// Start dialog "STARTDLG".
#define IDC_DESTINATION 101
#define IDC_BROWSE 102
#define IDC_PANEL 103
#define IDC_PROGRESS 104
#define IDC_START_BITMAP 105

// Licence dialog "LICENSEDLG".
#define IDC_LICENSE_TEXT 101
#define IDC_LICENSE_BITMAP 102

// Password dialog "GETPASSWORD1".
#define IDC_PASSWORD 101
#define IDC_PASSWORD_NAME 102

// Next volume dialog "ASKNEXTVOL".
#define IDC_VOLUME_NAME 101
#define IDC_VOLUME_BROWSE 102

// Replace dialog "REPLACEFILEDLG".
#define IDC_REPLACE_NAME 101
#define IDC_OLD_ICON 102
#define IDC_NEW_ICON 103
#define IDC_OLD_SIZE 104
#define IDC_NEW_SIZE 105
#define IDC_OLD_TIME 106
#define IDC_NEW_TIME 107
#define IDC_REPLACE_YES 108
#define IDC_REPLACE_NO 109
#define IDC_REPLACE_RENAME 110
#define IDC_REPLACE_ALL 111
#define IDC_REPLACE_NONE 112
#define IDC_REPLACE_CANCEL 113

// Rename dialog "RENAMEDLG".
#define IDC_RENAME_OLD 101
#define IDC_RENAME_NEW 102

// A control the program never addresses.
#define IDC_UNUSED 65535
