; The setup program of Zorvex, built by scripts/package with makensis (NSIS 3, Unicode):
;   makensis -INPUTCHARSET UTF8 -DVERSION=4.0.1 -DSTAGE=folder -DOUT_FILE=setup.exe
;            -DCOPYRIGHT=text installer/zorvex.nsi
; STAGE holds zorvex.exe, zvfind.exe and zorvex.chm.
;
; Installs for all users (Program Files, HKLM) or for the current user (the user's program
; folder, HKCU); /AllUsers and /CurrentUser choose on the command line, /S runs silently.
; After copying, the program's own follow-up ("/Install") removes old start-up shortcuts and
; autostart values that name another folder. A running Zorvex is closed first, so an upgrade
; replaces the files while the user's data folder, settings and lists stay as they are.
;
; The uninstaller runs the program's own "/uninst": it closes the running program and asks
; whether to remove the user's settings and data folder (no by default). Silently (/S) it keeps
; them, unless /RemoveData is given. Kept data loses only the search indexes ("/RemoveDB"),
; which the next start rebuilds. Then the files, the shortcut, the autostart value and the
; uninstall entry go.

; A 64-bit setup program for a 64-bit program: it runs where the program runs, and its
; folders and registry values are those of the 64-bit view, where the program reads them.
Target amd64-unicode
ManifestDPIAware true
SetCompressor /SOLID lzma

!macro RequireDefine NAME
  !ifndef ${NAME}
    !error "${NAME} must be defined (scripts/package defines it)"
  !endif
!macroend
!insertmacro RequireDefine VERSION
!insertmacro RequireDefine STAGE
!insertmacro RequireDefine OUT_FILE
!insertmacro RequireDefine COPYRIGHT

!define PRODUCT "Zorvex"
!define PUBLISHER "Brambleworth"
!define UNINST_KEY "Software\Microsoft\Windows\CurrentVersion\Uninstall\Zorvex"
!define RUN_KEY "Software\Microsoft\Windows\CurrentVersion\Run"
!define MAIN_WINDOW_CLASS "QOR40WndClass"

Name "${PRODUCT} ${VERSION}"
OutFile "${OUT_FILE}"
BrandingText "${PRODUCT} ${VERSION}"

!define MULTIUSER_EXECUTIONLEVEL Highest
!define MULTIUSER_MUI
!define MULTIUSER_INSTALLMODE_COMMANDLINE
!define MULTIUSER_USE_PROGRAMFILES64
!define MULTIUSER_INSTALLMODE_INSTDIR "${PRODUCT}"
!define MULTIUSER_INSTALLMODE_INSTDIR_REGISTRY_KEY "${UNINST_KEY}"
!define MULTIUSER_INSTALLMODE_INSTDIR_REGISTRY_VALUENAME "InstallLocation"
!define MULTIUSER_INSTALLMODE_DEFAULT_REGISTRY_KEY "${UNINST_KEY}"
!define MULTIUSER_INSTALLMODE_DEFAULT_REGISTRY_VALUENAME "InstallLocation"
!include MultiUser.nsh
!include MUI2.nsh
!include LogicLib.nsh
!include FileFunc.nsh
!include WinMessages.nsh

!define MUI_ICON "${STAGE}/zorvex.ico"
!define MUI_UNICON "${STAGE}/zorvex.ico"
!define MUI_ABORTWARNING
!define MUI_WELCOMEPAGE_TEXT "安装向导将在你的计算机上安装 Zorvex ${VERSION}。$\r$\n$\r$\nZorvex 在你输入时立即找到本地磁盘上的文件和文件夹。$\r$\n$\r$\n如果 Zorvex 正在运行，安装程序会先关闭它；你的搜索缓存、设置和列表都会保留。$\r$\n$\r$\n$_CLICK"
!define MUI_FINISHPAGE_RUN "$INSTDIR\zorvex.exe"
!define MUI_FINISHPAGE_SHOWREADME ""
!define MUI_FINISHPAGE_SHOWREADME_NOTCHECKED
!define MUI_FINISHPAGE_SHOWREADME_TEXT "查看 Zorvex 帮助"
!define MUI_FINISHPAGE_SHOWREADME_FUNCTION ShowHelpFile

!insertmacro MUI_PAGE_WELCOME
!insertmacro MULTIUSER_PAGE_INSTALLMODE
!insertmacro MUI_PAGE_COMPONENTS
!insertmacro MUI_PAGE_DIRECTORY
!insertmacro MUI_PAGE_INSTFILES
!insertmacro MUI_PAGE_FINISH
!insertmacro MUI_UNPAGE_CONFIRM
!insertmacro MUI_UNPAGE_INSTFILES
!insertmacro MUI_LANGUAGE "SimpChinese"

VIProductVersion "${VERSION}.0"
VIFileVersion "${VERSION}.0"
VIAddVersionKey /LANG=${LANG_SIMPCHINESE} "ProductName" "Zorvex Pro"
VIAddVersionKey /LANG=${LANG_SIMPCHINESE} "FileDescription" "Zorvex 安装程序"
VIAddVersionKey /LANG=${LANG_SIMPCHINESE} "CompanyName" "${PUBLISHER}"
VIAddVersionKey /LANG=${LANG_SIMPCHINESE} "LegalCopyright" "${COPYRIGHT}"
VIAddVersionKey /LANG=${LANG_SIMPCHINESE} "FileVersion" "${VERSION}"
VIAddVersionKey /LANG=${LANG_SIMPCHINESE} "ProductVersion" "${VERSION}"

; Closes the running program of this session as its own "/uninst" does: WM_CLOSE to the main
; window, then waits (at most 60 s) until the process has ended, so its files can be replaced.
Function CloseRunningProgram
  FindWindow $0 "${MAIN_WINDOW_CLASS}"
  ${If} $0 <> 0
    DetailPrint "关闭正在运行的 Zorvex..."
    System::Call 'user32::GetWindowThreadProcessId(p r0, *i .r1)'
    System::Call 'kernel32::OpenProcess(i 0x00100000, i 0, i r1) p .r2'
    SendMessage $0 ${WM_CLOSE} 0 0
    ${If} $2 P<> 0
      System::Call 'kernel32::WaitForSingleObject(p r2, i 60000)'
      System::Call 'kernel32::CloseHandle(p r2)'
    ${EndIf}
  ${EndIf}
FunctionEnd

Function ShowHelpFile
  ExecShell "open" "$INSTDIR\zorvex.chm"
FunctionEnd

Function .onInit
  !insertmacro MULTIUSER_INIT
FunctionEnd

Function un.onInit
  !insertmacro MULTIUSER_UNINIT
FunctionEnd

Section "Zorvex" SecProgram
  SectionIn RO
  Call CloseRunningProgram
  SetOutPath "$INSTDIR"
  File "${STAGE}/zorvex.exe"
  File "${STAGE}/zvfind.exe"
  File "${STAGE}/zorvex.chm"
  WriteUninstaller "$INSTDIR\uninstall.exe"
  CreateShortCut "$SMPROGRAMS\Zorvex.lnk" "$INSTDIR\zorvex.exe" "" "$INSTDIR\zorvex.exe" 0 SW_SHOWNORMAL "" "Zorvex 文件查找程序"

  WriteRegStr SHCTX "${UNINST_KEY}" "DisplayName" "${PRODUCT}"
  WriteRegStr SHCTX "${UNINST_KEY}" "DisplayVersion" "${VERSION}"
  WriteRegStr SHCTX "${UNINST_KEY}" "Publisher" "${PUBLISHER}"
  WriteRegStr SHCTX "${UNINST_KEY}" "DisplayIcon" '"$INSTDIR\zorvex.exe",0'
  WriteRegStr SHCTX "${UNINST_KEY}" "InstallLocation" "$INSTDIR"
  WriteRegStr SHCTX "${UNINST_KEY}" "UninstallString" '"$INSTDIR\uninstall.exe" /$MultiUser.InstallMode'
  WriteRegStr SHCTX "${UNINST_KEY}" "QuietUninstallString" '"$INSTDIR\uninstall.exe" /$MultiUser.InstallMode /S'
  WriteRegDWORD SHCTX "${UNINST_KEY}" "NoModify" 1
  WriteRegDWORD SHCTX "${UNINST_KEY}" "NoRepair" 1
  ${GetSize} "$INSTDIR" "/S=0K" $0 $1 $2
  WriteRegDWORD SHCTX "${UNINST_KEY}" "EstimatedSize" $0
SectionEnd

Section "Windows 启动时运行 Zorvex" SecAutostart
  WriteRegStr SHCTX "${RUN_KEY}" "${PRODUCT}" '"$INSTDIR\zorvex.exe" /minimized'
SectionEnd

Section "-FollowUp"
  ${IfNot} ${SectionIsSelected} ${SecAutostart}
    DeleteRegValue SHCTX "${RUN_KEY}" "${PRODUCT}"
  ${EndIf}
  ExecWait '"$INSTDIR\zorvex.exe" /Install'
SectionEnd

!insertmacro MUI_FUNCTION_DESCRIPTION_BEGIN
  !insertmacro MUI_DESCRIPTION_TEXT ${SecProgram} "Zorvex、命令行工具 zvfind 和帮助文件。"
  !insertmacro MUI_DESCRIPTION_TEXT ${SecAutostart} "登录 Windows 时在通知区域启动 Zorvex，使搜索监视器不会错过文件的更改。"
!insertmacro MUI_FUNCTION_DESCRIPTION_END

Section "Uninstall"
  ; The program's own uninstall closes it and asks about the user's data (silently: keeps it,
  ; or removes it with /RemoveData).
  ${GetParameters} $R0
  ClearErrors
  ${GetOptions} $R0 "/RemoveData" $R1
  ${If} ${Errors}
    StrCpy $R2 ""
    ${If} ${Silent}
      StrCpy $R2 " /KeepData"
    ${EndIf}
  ${Else}
    StrCpy $R2 " /RemoveData"
  ${EndIf}
  ExecWait '"$INSTDIR\zorvex.exe" /uninst$R2'
  ; Kept data keeps the lists, settings and main database; the indexes are rebuilt.
  ExecWait '"$INSTDIR\zorvex.exe" /RemoveDB'

  Delete "$INSTDIR\zorvex.exe"
  Delete "$INSTDIR\zvfind.exe"
  Delete "$INSTDIR\zorvex.chm"
  Delete "$INSTDIR\uninstall.exe"
  RMDir "$INSTDIR"
  Delete "$SMPROGRAMS\Zorvex.lnk"
  DeleteRegValue SHCTX "${RUN_KEY}" "${PRODUCT}"
  DeleteRegKey SHCTX "${UNINST_KEY}"
  ; The maker's key goes when nothing of it is left.
  DeleteRegKey /ifempty HKCU "Software\${PUBLISHER}"
SectionEnd
