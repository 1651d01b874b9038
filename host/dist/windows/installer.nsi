; Varnel's per-user installer for Windows x64: no administrator, into
; %LOCALAPPDATA%\Programs\<product>, with a Start-menu shortcut the program makes itself (it
; carries the AppUserModelID its notifications need) and an entry in the user's Apps list.
;
; Built by the varnel-installer target, which passes PRODUCT_NAME, VERSION, VERSION_QUAD,
; IDENTIFIER, PUBLISHER, PROGRAM (varnel.exe), WEBVIEW2_LOADER (may be empty), ICON and OUT_FILE.
;
; Command line:
;   /S        silent: no window at all
;   /PASSIVE  progress only, no questions; closes itself when done (what the updater passes)
;   /START    start the installed program when done (the updater passes it: the update ends with
;             the new version running, as a restart would)
; Exit codes, also in silent and passive runs:
;   0 installed; 1 cancelled; 3 the program stayed open; 4 its files could not be written;
;   5 the Start-menu shortcut could not be made (the program itself is installed).
; The user's data under %APPDATA%\<identifier> and %LOCALAPPDATA%\<identifier> is never touched.

Unicode true
Target amd64-unicode
ManifestDPIAware true
RequestExecutionLevel user
SetCompressor /SOLID lzma

!define UNINSTALL_KEY "Software\Microsoft\Windows\CurrentVersion\Uninstall\${IDENTIFIER}"
; How long a running program gets to close (the updater starts us as it quits), in seconds.
!define WAIT_SECONDS 10
!define EXIT_IN_USE 3
!define EXIT_WRITE 4
!define EXIT_SHORTCUT 5

Name "${PRODUCT_NAME}"
OutFile "${OUT_FILE}"
InstallDir "$LOCALAPPDATA\Programs\${PRODUCT_NAME}"
; An update lands where the last install went (for one made with /D=).
InstallDirRegKey HKCU "${UNINSTALL_KEY}" "InstallLocation"
BrandingText "${PRODUCT_NAME} ${VERSION}"
ShowInstDetails show
ShowUninstDetails show

!include MUI2.nsh
!include LogicLib.nsh
!include FileFunc.nsh

Var Passive
Var StartAfter

!define MUI_ICON "${ICON}"
!define MUI_UNICON "${ICON}"
!define MUI_ABORTWARNING

!define MUI_PAGE_CUSTOMFUNCTION_PRE SkipWhenPassive
!insertmacro MUI_PAGE_WELCOME
!insertmacro MUI_PAGE_INSTFILES
!define MUI_PAGE_CUSTOMFUNCTION_PRE SkipWhenPassive
!define MUI_FINISHPAGE_RUN "$INSTDIR\varnel.exe"
!insertmacro MUI_PAGE_FINISH
!insertmacro MUI_UNPAGE_CONFIRM
!insertmacro MUI_UNPAGE_INSTFILES

; The first is used when the system's language is neither.
!insertmacro MUI_LANGUAGE "Japanese"
!insertmacro MUI_LANGUAGE "English"

LangString InUse ${LANG_JAPANESE} "${PRODUCT_NAME} が起動しています。終了してから「再試行」を選んでください。"
LangString InUse ${LANG_ENGLISH} "${PRODUCT_NAME} is running. Close it, then choose Retry."
LangString StillInUse ${LANG_JAPANESE} "${PRODUCT_NAME} が終了しないため、ファイルを置き換えられませんでした。何も変更していません。"
LangString StillInUse ${LANG_ENGLISH} "${PRODUCT_NAME} did not close, so its files could not be replaced. Nothing was changed."
LangString WriteFailed ${LANG_JAPANESE} "$INSTDIR にファイルを書き込めませんでした。以前のファイルはそのままです。"
LangString WriteFailed ${LANG_ENGLISH} "Could not write the files to $INSTDIR. The earlier files are left as they were."
LangString ShortcutFailed ${LANG_JAPANESE} "スタートメニューのショートカットを作成できませんでした。"
LangString ShortcutFailed ${LANG_ENGLISH} "Could not create the Start-menu shortcut."

VIProductVersion "${VERSION_QUAD}"
VIAddVersionKey /LANG=${LANG_ENGLISH} "ProductName" "${PRODUCT_NAME}"
VIAddVersionKey /LANG=${LANG_ENGLISH} "ProductVersion" "${VERSION}"
VIAddVersionKey /LANG=${LANG_ENGLISH} "CompanyName" "${PUBLISHER}"
VIAddVersionKey /LANG=${LANG_ENGLISH} "FileDescription" "${PRODUCT_NAME} Setup"
VIAddVersionKey /LANG=${LANG_ENGLISH} "FileVersion" "${VERSION}"
VIAddVersionKey /LANG=${LANG_ENGLISH} "LegalCopyright" "${PUBLISHER}"

; Each file the program is made of, for the macro named.
!macro ForEachProgramFile m
  !insertmacro ${m} "varnel.exe"
  !if "${WEBVIEW2_LOADER}" != ""
    !insertmacro ${m} "WebView2Loader.dll"
  !endif
!macroend

; Says why, then ends the run with the code: a message box unless silent.
!macro Fail message code
  DetailPrint "${message}"
  SetErrorLevel ${code}
  MessageBox MB_OK|MB_ICONSTOP "${message}" /SD IDOK
  Quit
!macroend

; A file a running program holds cannot be opened for writing. $R9 is 1 while one is held.
!macro CheckHeld name
  ${If} ${FileExists} "$INSTDIR\${name}"
    ClearErrors
    FileOpen $R8 "$INSTDIR\${name}" a
    ${If} ${Errors}
      StrCpy $R9 1
    ${Else}
      FileClose $R8
    ${EndIf}
  ${EndIf}
!macroend

; Waits for the program to close, asking the user to close it in an ordinary run. Nothing has
; been changed yet when this gives up.
!macro WaitUntilClosed
  StrCpy $R7 0
  ${Do}
    StrCpy $R9 0
    !insertmacro ForEachProgramFile CheckHeld
    ${If} $R9 == 0
      ${Break}
    ${EndIf}
    IntOp $R7 $R7 + 1
    ${If} $R7 >= ${WAIT_SECONDS}
      ${If} ${Silent}
      ${OrIf} $Passive == 1
        !insertmacro Fail "$(StillInUse)" ${EXIT_IN_USE}
      ${EndIf}
      ${If} ${Cmd} `MessageBox MB_RETRYCANCEL|MB_ICONEXCLAMATION "$(InUse)" /SD IDCANCEL IDCANCEL`
        !insertmacro Fail "$(StillInUse)" ${EXIT_IN_USE}
      ${EndIf}
      StrCpy $R7 0
    ${EndIf}
    Sleep 1000
  ${Loop}
!macroend

; The swap: new files are written beside the old as *.new, the old moved aside as *.old, the
; new put in place, then the old deleted. Any failure puts the old back, so an interrupted
; install or update never leaves a mix of two versions. $R9 is 1 after a failure.
!macro MoveAside name
  Delete "$INSTDIR\${name}.old"
  ${If} ${FileExists} "$INSTDIR\${name}"
    ClearErrors
    Rename "$INSTDIR\${name}" "$INSTDIR\${name}.old"
    ${If} ${Errors}
      StrCpy $R9 1
    ${EndIf}
  ${EndIf}
!macroend
!macro PutNew name
  ClearErrors
  Rename "$INSTDIR\${name}.new" "$INSTDIR\${name}"
  ${If} ${Errors}
    StrCpy $R9 1
  ${EndIf}
!macroend
!macro PutOldBack name
  ${If} ${FileExists} "$INSTDIR\${name}.old"
    Delete "$INSTDIR\${name}"
    Rename "$INSTDIR\${name}.old" "$INSTDIR\${name}"
  ${EndIf}
  Delete "$INSTDIR\${name}.new"
!macroend
!macro DeleteOld name
  Delete "$INSTDIR\${name}.old"
!macroend
!macro DeleteNew name
  Delete "$INSTDIR\${name}.new"
!macroend

Function .onInit
  StrCpy $Passive 0
  ${GetParameters} $R0
  ClearErrors
  ${GetOptions} $R0 "/PASSIVE" $R1
  ${IfNot} ${Errors}
    StrCpy $Passive 1
  ${EndIf}
  StrCpy $StartAfter 0
  ClearErrors
  ${GetOptions} $R0 "/START" $R1
  ${IfNot} ${Errors}
    StrCpy $StartAfter 1
  ${EndIf}
FunctionEnd

Function SkipWhenPassive
  ${If} $Passive == 1
    Abort
  ${EndIf}
FunctionEnd

Section "-${PRODUCT_NAME}"
  ${If} $Passive == 1
    SetAutoClose true
  ${EndIf}
  SetOutPath "$INSTDIR"
  !insertmacro WaitUntilClosed

  ClearErrors
  File "/oname=varnel.exe.new" "${PROGRAM}"
  !if "${WEBVIEW2_LOADER}" != ""
    File "/oname=WebView2Loader.dll.new" "${WEBVIEW2_LOADER}"
  !endif
  ${If} ${Errors}
    !insertmacro ForEachProgramFile DeleteNew
    !insertmacro Fail "$(WriteFailed)" ${EXIT_WRITE}
  ${EndIf}
  StrCpy $R9 0
  !insertmacro ForEachProgramFile MoveAside
  ${If} $R9 == 0
    !insertmacro ForEachProgramFile PutNew
  ${EndIf}
  ${If} $R9 == 1
    !insertmacro ForEachProgramFile PutOldBack
    !insertmacro Fail "$(WriteFailed)" ${EXIT_WRITE}
  ${EndIf}
  !insertmacro ForEachProgramFile DeleteOld

  WriteUninstaller "$INSTDIR\uninstall.exe"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "DisplayName" "${PRODUCT_NAME}"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "DisplayVersion" "${VERSION}"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "Publisher" "${PUBLISHER}"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "DisplayIcon" "$\"$INSTDIR\varnel.exe$\",0"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "UninstallString" "$\"$INSTDIR\uninstall.exe$\""
  WriteRegStr HKCU "${UNINSTALL_KEY}" "QuietUninstallString" "$\"$INSTDIR\uninstall.exe$\" /S"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "InstallLocation" "$INSTDIR"
  WriteRegDWORD HKCU "${UNINSTALL_KEY}" "NoModify" 1
  WriteRegDWORD HKCU "${UNINSTALL_KEY}" "NoRepair" 1
  ${GetSize} "$INSTDIR" "/S=0K" $0 $1 $2
  WriteRegDWORD HKCU "${UNINSTALL_KEY}" "EstimatedSize" $0

  ; The program writes its own shortcut: the AppUserModelID is set through the shell's property
  ; store, which the installer has no plain way to reach.
  ClearErrors
  ExecWait '"$INSTDIR\varnel.exe" --install-shortcut' $0
  ${If} ${Errors}
  ${OrIf} $0 != 0
    !insertmacro Fail "$(ShortcutFailed)" ${EXIT_SHORTCUT}
  ${EndIf}
  ${If} $StartAfter == 1
    Exec '"$INSTDIR\varnel.exe"'
  ${EndIf}
SectionEnd

Function un.onInit
  ; For the messages the uninstaller shares with the installer.
  StrCpy $Passive 0
FunctionEnd

Section "Uninstall"
  !insertmacro WaitUntilClosed
  ; The program removes the shortcut it made; the file is deleted as well in case the program
  ; cannot run (a broken install).
  ExecWait '"$INSTDIR\varnel.exe" --remove-shortcut'
  Delete "$SMPROGRAMS\${PRODUCT_NAME}.lnk"
  !insertmacro ForEachProgramFile DeleteOld
  !insertmacro ForEachProgramFile DeleteNew
  Delete "$INSTDIR\varnel.exe"
  Delete "$INSTDIR\WebView2Loader.dll"
  Delete "$INSTDIR\uninstall.exe"
  ; Only when empty: whatever else someone put there stays.
  RMDir "$INSTDIR"
  DeleteRegKey HKCU "${UNINSTALL_KEY}"
SectionEnd
