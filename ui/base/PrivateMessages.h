// Every private message of the main window, each handled in one place.
#pragma once

#include "ResultSink.h"

#include <windows.h>

namespace QOR40Lib::Ui {

constexpr UINT UM_TRAYNOTIFY = WM_USER + 201;     // the shell, for the tray icon
using Search::UM_SEARCHRESULTS;                    // search thread, posted; wParam = ResultSet*
constexpr UINT UM_ICONREADY = WM_USER + 203;      // icon worker, sent; lParam = icon record
constexpr UINT UM_RUNSEARCHBOX = WM_USER + 204;   // second instance: run the text in the box
constexpr UINT UM_SHOWWINDOW = WM_USER + 205;     // second instance and hot key: restore
constexpr UINT UM_LISTCHANGE = WM_USER + 206;     // change listener, sent; wParam = change record
constexpr UINT UM_SHELLCHANGE = WM_USER + 208;    // the shell: a drive was added or removed

}  // namespace QOR40Lib::Ui
