; The per-user installer of QOLU. scripts/dist.sh runs makensis on it with:
;   VERSION     the program's version, X.Y.Z (checked against qolu.exe's version block)
;   STAGE       the folder that holds qolu.exe, fonts/, README.txt and THIRD-PARTY-NOTICES.txt
;   ICON        the program icon (qolu.ico), also the installer's and the uninstaller's
;   OUTFILE     the installer to write
;   COMPRESSOR  "lzma" (solid, the release), or "zlib" or "none" (much quicker to build, larger;
;               for tests)
;
; No administrator rights: the program goes to %LOCALAPPDATA%\Programs\QOLU, the shortcuts,
; the start-up entry and the uninstall entry belong to the current user.
;
; Switches (besides NSIS's own /S for silent and /D=FOLDER, which must come last):
;   /NODESKTOP /DESKTOP   without or with the desktop icon
;   /NOSTARTUP /STARTUP   without or with the start-up entry (start with Windows)
;   /RUN                  start QOLU when a silent installation ends (the finish page of an
;                         interactive one has its own check box)
; Without them a new installation has both the desktop icon and the start-up entry; an
; installation over an earlier one keeps whatever the user has now.

Unicode true
Target amd64-unicode
ManifestDPIAware true

!ifndef VERSION | STAGE | ICON | OUTFILE
  !error "VERSION, STAGE, ICON and OUTFILE must be defined (scripts/dist.sh does)"
!endif
!ifndef COMPRESSOR
  !define COMPRESSOR lzma
!endif

; The installer carries exactly the version that qolu.exe says it is.
!getdllversion "${STAGE}/qolu.exe" QOLU_EXE_V
!if "${QOLU_EXE_V1}.${QOLU_EXE_V2}.${QOLU_EXE_V3}.${QOLU_EXE_V4}" != "${VERSION}.0"
  !error "qolu.exe says ${QOLU_EXE_V1}.${QOLU_EXE_V2}.${QOLU_EXE_V3}.${QOLU_EXE_V4}, the release is ${VERSION}"
!endif

!if "${COMPRESSOR}" == "lzma"
  SetCompressor /SOLID /FINAL lzma
  SetCompressorDictSize 64
!else if "${COMPRESSOR}" == "zlib"
  SetCompressor /FINAL zlib
!else if "${COMPRESSOR}" == "none"
  SetCompress off
!else
  !error "COMPRESSOR must be lzma, zlib or none"
!endif

!include MUI2.nsh
!include LogicLib.nsh
!include Sections.nsh
!include FileFunc.nsh

; Names the program itself uses (app/login.h, ui/tray_window_win.cpp, the single-instance mutex).
!define RUN_KEY "Software\Microsoft\Windows\CurrentVersion\Run"
!define RUN_VALUE "QOLU by Vant Sila"
!define OLD_RUN_VALUE "QOLU by VantSila"
!define DESKTOP_LINK "QOLU by Vant Sila.lnk"
!define OLD_DESKTOP_LINK "QOLU by VantSila.lnk"
!define MUTEX "Local\QOLU-by-VantSila"
!define TRAY_CLASS "QOLUTrayWindow"
!define WM_APP_QUIT 0x8003
!define UNINST_KEY "Software\Microsoft\Windows\CurrentVersion\Uninstall\QOLU"
!define START_LINK "$SMPROGRAMS\QOLU.lnk"

Name "QOLU"
Caption "QOLU ${VERSION} Setup"
BrandingText "QOLU ${VERSION} by Vant Sila"
OutFile "${OUTFILE}"
RequestExecutionLevel user
InstallDir "$LOCALAPPDATA\Programs\QOLU"
InstallDirRegKey HKCU "${UNINST_KEY}" "InstallLocation"
ShowInstDetails nevershow
ShowUninstDetails nevershow

VIProductVersion "${VERSION}.0"
VIFileVersion "${VERSION}.0"

Var RunAfter

!define MUI_ICON "${ICON}"
!define MUI_UNICON "${ICON}"
!define MUI_ABORTWARNING
!define MUI_COMPONENTSPAGE_NODESC
!define MUI_FINISHPAGE_RUN
!define MUI_FINISHPAGE_RUN_TEXT "Start QOLU"
!define MUI_FINISHPAGE_RUN_FUNCTION StartQolu
!insertmacro MUI_PAGE_COMPONENTS
!insertmacro MUI_PAGE_DIRECTORY
!insertmacro MUI_PAGE_INSTFILES
!insertmacro MUI_PAGE_FINISH
!insertmacro MUI_UNPAGE_CONFIRM
!insertmacro MUI_UNPAGE_INSTFILES
!insertmacro MUI_LANGUAGE "English"

VIAddVersionKey /LANG=${LANG_ENGLISH} "ProductName" "QOLU"
VIAddVersionKey /LANG=${LANG_ENGLISH} "CompanyName" "Vant Sila"
VIAddVersionKey /LANG=${LANG_ENGLISH} "FileDescription" "QOLU ${VERSION} Setup"
VIAddVersionKey /LANG=${LANG_ENGLISH} "FileVersion" "${VERSION}"
VIAddVersionKey /LANG=${LANG_ENGLISH} "ProductVersion" "${VERSION}"
VIAddVersionKey /LANG=${LANG_ENGLISH} "LegalCopyright" "Copyright (C) 2026 Vant Sila"
VIAddVersionKey /LANG=${LANG_ENGLISH} "OriginalFilename" "qolu-${VERSION}-setup.exe"

; Ends a running QOLU, from any folder, before its files are replaced or removed: first as the
; tray menu's "Quit" does (the quit message to its tray window), then, for one that has not
; ended within 10 s, by force. Running means that the program's single-instance mutex exists.
!macro QUIT_QOLU un
Function ${un}QuitQolu
  Push $0
  Push $1
  Push $2
  Push $3
  Push $4
  StrCpy $1 0
  ${Do}
    System::Call 'kernel32::OpenMutexW(i 0x00100000, i 0, w "${MUTEX}") p .r0'
    ${If} $0 == 0
      ${Break}
    ${EndIf}
    System::Call 'kernel32::CloseHandle(p r0)'
    ${If} $1 == 0
      DetailPrint "Closing the running QOLU"
    ${EndIf}
    ${If} $1 < 50
      FindWindow $2 "${TRAY_CLASS}"
      ${If} $2 <> 0
        SendMessage $2 ${WM_APP_QUIT} 0 0 /TIMEOUT=2000
      ${EndIf}
    ${ElseIf} $1 == 50
      ; Stuck: end the process that owns the tray window (exit code 1), or, with no window at
      ; all, every qolu.exe of this user.
      DetailPrint "QOLU did not close; ending it"
      FindWindow $2 "${TRAY_CLASS}"
      ${If} $2 <> 0
        System::Call 'user32::GetWindowThreadProcessId(p r2, *i .r3) i'
        System::Call 'kernel32::OpenProcess(i 0x0001, i 0, i r3) p .r4'
        ${If} $4 <> 0
          System::Call 'kernel32::TerminateProcess(p r4, i 1) i'
          System::Call 'kernel32::CloseHandle(p r4)'
        ${EndIf}
      ${Else}
        nsExec::Exec '"$SYSDIR\taskkill.exe" /F /IM qolu.exe'
        Pop $2
      ${EndIf}
    ${ElseIf} $1 > 100
      ${Break}
    ${EndIf}
    Sleep 200
    IntOp $1 $1 + 1
  ${Loop}
  Pop $4
  Pop $3
  Pop $2
  Pop $1
  Pop $0
FunctionEnd
!macroend
!insertmacro QUIT_QOLU ""
!insertmacro QUIT_QOLU "un."

Function StartQolu
  SetOutPath "$INSTDIR"
  Exec '"$INSTDIR\qolu.exe"'
FunctionEnd

Section "QOLU" SecMain
  SectionIn RO
  Call QuitQolu
  SetOutPath "$INSTDIR"
  ClearErrors
  File "${STAGE}/qolu.exe"
  ${If} ${Errors}
    ; In a silent run nobody can press Retry: say so through the exit code.
    SetErrorLevel 2
    Abort "qolu.exe could not be written to $INSTDIR"
  ${EndIf}
  File "${STAGE}/README.txt"
  File "${STAGE}/THIRD-PARTY-NOTICES.txt"
  ; The fonts of an earlier version go; the installed copies in the user's font folder stay.
  RMDir /r "$INSTDIR\fonts"
  SetOutPath "$INSTDIR\fonts"
  File /r "${STAGE}/fonts/*"
  SetOutPath "$INSTDIR"
  WriteUninstaller "$INSTDIR\uninstall.exe"
  CreateShortcut "${START_LINK}" "$INSTDIR\qolu.exe" "" "$INSTDIR\qolu.exe" 0 SW_SHOWNORMAL "" "Open QOLU"
SectionEnd

Section "Desktop icon" SecDesktop
  ; The program's own "desktop icon" command makes the same file, so the two never double up.
  Delete "$DESKTOP\${OLD_DESKTOP_LINK}"
  CreateShortcut "$DESKTOP\${DESKTOP_LINK}" "$INSTDIR\qolu.exe" "" "$INSTDIR\qolu.exe" 0 SW_SHOWNORMAL "" "Open QOLU"
SectionEnd

Section "Start with Windows" SecStartup
  ; Written as the program writes it; an entry that starts with typing on keeps doing so.
  ReadRegStr $0 HKCU "${RUN_KEY}" "${RUN_VALUE}"
  ${If} $0 == ""
    ReadRegStr $0 HKCU "${RUN_KEY}" "${OLD_RUN_VALUE}"
  ${EndIf}
  StrCpy $1 "--hidden"
  StrCpy $2 $0 "" -8
  ${If} $2 == "--switch"
    StrCpy $1 "--switch"
  ${EndIf}
  DeleteRegValue HKCU "${RUN_KEY}" "${OLD_RUN_VALUE}"
  WriteRegStr HKCU "${RUN_KEY}" "${RUN_VALUE}" '"$INSTDIR\qolu.exe" $1'
SectionEnd

Section "-Finish"
  ${IfNot} ${SectionIsSelected} ${SecDesktop}
    Delete "$DESKTOP\${DESKTOP_LINK}"
    Delete "$DESKTOP\${OLD_DESKTOP_LINK}"
  ${EndIf}
  ${IfNot} ${SectionIsSelected} ${SecStartup}
    DeleteRegValue HKCU "${RUN_KEY}" "${RUN_VALUE}"
    DeleteRegValue HKCU "${RUN_KEY}" "${OLD_RUN_VALUE}"
  ${EndIf}
  WriteRegStr HKCU "${UNINST_KEY}" "DisplayName" "QOLU"
  WriteRegStr HKCU "${UNINST_KEY}" "DisplayVersion" "${VERSION}"
  WriteRegStr HKCU "${UNINST_KEY}" "Publisher" "Vant Sila"
  WriteRegStr HKCU "${UNINST_KEY}" "DisplayIcon" "$INSTDIR\qolu.exe,0"
  WriteRegStr HKCU "${UNINST_KEY}" "InstallLocation" "$INSTDIR"
  WriteRegStr HKCU "${UNINST_KEY}" "UninstallString" '"$INSTDIR\uninstall.exe"'
  WriteRegStr HKCU "${UNINST_KEY}" "QuietUninstallString" '"$INSTDIR\uninstall.exe" /S'
  WriteRegDWORD HKCU "${UNINST_KEY}" "NoModify" 1
  WriteRegDWORD HKCU "${UNINST_KEY}" "NoRepair" 1
  ${GetSize} "$INSTDIR" "/S=0K" $0 $1 $2
  WriteRegDWORD HKCU "${UNINST_KEY}" "EstimatedSize" $0
  ${If} ${Silent}
  ${AndIf} $RunAfter == 1
    Call StartQolu
  ${EndIf}
SectionEnd

Function .onInit
  StrCpy $RunAfter 0
  ; Over an earlier installation the choices follow what the user has now.
  ReadRegStr $0 HKCU "${UNINST_KEY}" "InstallLocation"
  ${If} $0 != ""
    ${IfNot} ${FileExists} "$DESKTOP\${DESKTOP_LINK}"
    ${AndIfNot} ${FileExists} "$DESKTOP\${OLD_DESKTOP_LINK}"
      !insertmacro UnselectSection ${SecDesktop}
    ${EndIf}
    ReadRegStr $1 HKCU "${RUN_KEY}" "${RUN_VALUE}"
    ReadRegStr $2 HKCU "${RUN_KEY}" "${OLD_RUN_VALUE}"
    ${If} $1 == ""
    ${AndIf} $2 == ""
      !insertmacro UnselectSection ${SecStartup}
    ${EndIf}
  ${EndIf}
  ${GetParameters} $0
  ClearErrors
  ${GetOptions} $0 "/NODESKTOP" $1
  ${IfNot} ${Errors}
    !insertmacro UnselectSection ${SecDesktop}
  ${EndIf}
  ClearErrors
  ${GetOptions} $0 "/DESKTOP" $1
  ${IfNot} ${Errors}
    !insertmacro SelectSection ${SecDesktop}
  ${EndIf}
  ClearErrors
  ${GetOptions} $0 "/NOSTARTUP" $1
  ${IfNot} ${Errors}
    !insertmacro UnselectSection ${SecStartup}
  ${EndIf}
  ClearErrors
  ${GetOptions} $0 "/STARTUP" $1
  ${IfNot} ${Errors}
    !insertmacro SelectSection ${SecStartup}
  ${EndIf}
  ClearErrors
  ${GetOptions} $0 "/RUN" $1
  ${IfNot} ${Errors}
    StrCpy $RunAfter 1
  ${EndIf}
FunctionEnd

; The uninstaller removes the program, its shortcuts, its start-up entry (both names) and its
; uninstall entry. It keeps the user's settings (%LOCALAPPDATA%\QOLU by VantSila), the saved
; texts (Documents\QOLU) and the fonts already installed for the user, which documents may use.
Section "Uninstall"
  Call un.QuitQolu
  ${If} ${FileExists} "$INSTDIR\qolu.exe"
    Delete "$INSTDIR\qolu.exe"
    RMDir /r "$INSTDIR\fonts"
  ${EndIf}
  Delete "$INSTDIR\README.txt"
  Delete "$INSTDIR\THIRD-PARTY-NOTICES.txt"
  Delete "$INSTDIR\uninstall.exe"
  RMDir "$INSTDIR"
  Delete "${START_LINK}"
  Delete "$DESKTOP\${DESKTOP_LINK}"
  Delete "$DESKTOP\${OLD_DESKTOP_LINK}"
  DeleteRegValue HKCU "${RUN_KEY}" "${RUN_VALUE}"
  DeleteRegValue HKCU "${RUN_KEY}" "${OLD_RUN_VALUE}"
  DeleteRegKey HKCU "${UNINST_KEY}"
SectionEnd
