// The numbered topics of the help file "zorvex.chm": the program asks for them by number, and
// the help project (ui/help/zorvex.hhp) maps each number to its page by including this file.
// The help compiler reads plain "#define NAME NUMBER" lines only: no comment after a number.
#pragma once

#define HELP_WELCOME 100
#define HELP_CONFIRMATION 101
#define HELP_FEEDBACK 102
#define HELP_SAVE_SEARCH 104
#define HELP_SAVE_RESULTS 105
#define HELP_DRIVE_CHOOSER 106
#define HELP_OPTIONS 107
#define HELP_BLOCKED_FOLDERS 109
