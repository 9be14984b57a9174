// Resource and control ids of the program's dialogs; shared by dialogs.rc and the dialog code.
#pragma once

// Dialog templates.
#define IDD_ABOUT 103
#define IDD_OPTIONS 144
#define IDD_DRIVE_CHOOSER 145
#define IDD_RENAME 154
#define IDD_SAVE_RESULTS 158
#define IDD_BLOCKED_FOLDERS 222
#define IDD_NEW_FOLDER 228

// Pictures.
#define IDB_ABOUT_LOGO 161
#define IDI_BLOCKED_FOLDERS 208
#define IDI_REFRESH_SCHEDULE 209
#define IDI_DRIVE_CHOOSER 210

// Buttons every dialog may have besides IDOK and IDCANCEL.
#define IDC_DIALOG_HELP 9

// About.
#define IDC_ABOUT_VERSION 1000

// Options.
#define IDC_OPTIONS_LOCAL_SPIN 1002
#define IDC_OPTIONS_NET_SPIN 1003
#define IDC_OPTIONS_LOCAL_HOURS 1004
#define IDC_OPTIONS_TIME 1031
#define IDC_OPTIONS_RESET_BLOCKED 1033
#define IDC_OPTIONS_VIEW_BLOCKED 1035

// Drive chooser.
#define IDC_DRIVES_LIST 1012
#define IDC_DRIVES_NOTE 1044

// Rename.
#define IDC_RENAME_NAME 1017

// Save results list.
#define IDC_SAVE_RESULTS_NAME 1022
#define IDC_SAVE_RESULTS_BROWSE 1024
#define IDC_SAVE_RESULTS_FOLDER 1025
#define IDC_SAVE_RESULTS_WITH_LOCATIONS 1027
#define IDC_SAVE_RESULTS_NAMES_ONLY 1028
#define IDC_SAVE_RESULTS_SELECTED_ONLY 1030

// Blocked folders.
#define IDC_BLOCKED_REGION 1036
#define IDC_BLOCKED_LIST 1037
#define IDC_BLOCKED_UNBLOCK 1038
#define IDC_BLOCKED_SELECT_ALL 32775

// New folder.
#define IDC_NEW_FOLDER_NAME 1025
#define IDC_NEW_FOLDER_PARENT 1040

// The check box the block-folder picker adds to the shell's folder browser.
#define IDC_PICKER_SUBFOLDERS 4656
