// Resource and command ids of the main window: menus, accelerators, icons, bitmaps and the
// commands they send. Included by main.rc and by the window code.
#pragma once

// Icons and bitmaps.
#define IDI_ZORVEX 2
#define IDB_MODEBAR_OLD 162
#define IDB_MODEBAR 163
#define IDB_MODEBAR_HOT 165
// The mode pictures drawn for higher DPIs: 20, 24 and 32 pixels square.
#define IDB_MODEBAR_20 166
#define IDB_MODEBAR_24 167
#define IDB_MODEBAR_32 168
#define IDI_UPFOLDER 212

// Menus and accelerators.
#define IDR_MAINMENU 109
#define IDR_ACCELERATORS 109
#define IDR_POPUPMENUS 5
#define POPUP_TRAYMENU 0
#define POPUP_SORTMENU 1

// Commands.
#define IDM_EXIT 4
#define IDM_ABOUT 104
#define IDM_CLOSE 105
#define IDM_SAVESEARCH 129
#define IDM_SAVERESULTS 130
#define IDM_REFRESHCACHE 131
#define IDM_CHOOSEDRIVES 135
#define IDM_OPTIONS 137
#define IDM_HELPCONTENTS 138
#define IDM_HELPINDEX 139
#define IDM_FEEDBACK 160
#define IDM_SORTTITLE 164
#define IDM_SHOWALL 171
#define IDM_MODESEARCH 172
#define IDM_MODEMUSIC 173
#define IDM_MODEVIDEO 174
#define IDM_MODEPICTURES 175
#define IDM_MODEPROGRAMS 176
#define IDM_MODEDOCUMENTS 177
#define IDM_MODEDOWNLOADS 178
#define IDM_VIEWBASIC 187
#define IDM_VIEWDETAILED 188
#define IDM_SORTNAME 198
#define IDM_SORTLOCATION 200
#define IDM_SORTSIZE 201
#define IDM_SORTNEWEST 202
#define IDM_SORTCREATED 203
#define IDM_SORTRANK 204
#define IDM_SORTTYPE 205
#define IDM_RANDOM 216
#define IDM_SORTMODIFIED 220
#define IDM_UPDATEPAGE 229
#define IDM_OPEN 1015
#define IDM_SELECTALL 32775
#define IDM_PROPERTIES 32773
#define IDM_FOCUSSEARCH 32777
#define IDM_REFRESH 32780
#define IDM_NEXTMODE 32782
#define IDM_PREVMODE 32784
#define IDM_FULLSCREEN 32786
#define IDM_PINYININITIALS 32790
#define IDM_SEARCHFILTERS 32791

// The context menus of the lists and the item commands they send (the Explorer menu's own
// commands take the ids from 1000 on).
#define IDR_ITEMMENU 148
#define IDR_SELECTIONMENU 225
#define IDR_FOLDERMENU 227
#define IDR_FAVOURITESAREAMENU 197
#define IDR_MONITORAREAMENU 199
#define IDM_ITEMOPEN 149
#define IDM_ITEMPROPERTIES 150
#define IDM_RENAMEITEM 151
#define IDM_ITEMBROWSE 152
#define IDM_COPYPATHS 153
#define IDM_COMMANDWINDOW 155
#define IDM_REMOVEENTRIES 195
#define IDM_CLEARLIST 196
#define IDM_SHOWDRIVES 206
#define IDM_PINENTRIES 207
#define IDM_BLOCKFOLDER 211
#define IDM_EXPLORERMENU 215
#define IDM_DELETEITEMS 217
#define IDM_ITEMREVEAL 218
#define IDM_NEWFOLDER 226
