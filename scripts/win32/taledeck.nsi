; The taledeck installer: taledeck.exe, its DLLs and the GCC runtime in one
; folder, a Start-menu entry that opens the page, optionally the folder on
; the PATH, and an uninstaller listed in Apps & Features. For the current
; user without administrator rights; for all users when run as an
; administrator (/CurrentUser keeps it to the current user all the same).
;
; Built by scripts/windows-dist.sh:
;   makensis -DVERSION=0.1.0 -DVERSION4=0.1.0.0 -DFILES=<dir> -DOUTFILE=<exe> taledeck.nsi
; where <dir> holds the shipped files and the two lists written beside them
; (install-files.nsh, uninstall-files.nsh): the uninstaller deletes exactly
; what the installer put down.
;
; Command line (also with /S): /CurrentUser, /AllUsers, /NoPath, /D=<folder>;
; the uninstaller takes /RemoveUserData (the saved state and the images in
; %LOCALAPPDATA%\taledeck, kept unless asked).

Unicode true
SetCompressor /SOLID lzma
ManifestSupportedOS all

!include "MUI2.nsh"
!include "LogicLib.nsh"
!include "FileFunc.nsh"
!include "WordFunc.nsh"
!include "WinMessages.nsh"

!define MENU_ENTRY "Story player"
!define UNINSTALL_KEY "Software\Microsoft\Windows\CurrentVersion\Uninstall\taledeck"
!define SYSTEM_ENV "SYSTEM\CurrentControlSet\Control\Session Manager\Environment"
!define USER_ENV "Environment"
!define HKCU_VALUE 0x80000001
!define HKLM_VALUE 0x80000002

Name "taledeck ${VERSION}"
OutFile "${OUTFILE}"
RequestExecutionLevel user
ShowInstDetails show
ShowUninstDetails show
BrandingText "taledeck ${VERSION}"

VIProductVersion "${VERSION4}"
VIFileVersion "${VERSION4}"
VIAddVersionKey "ProductName" "taledeck"
VIAddVersionKey "CompanyName" "taledeck developers"
VIAddVersionKey "FileDescription" "Installer of the story player's host"
VIAddVersionKey "FileVersion" "${VERSION}"
VIAddVersionKey "ProductVersion" "${VERSION}"
VIAddVersionKey "LegalCopyright" "taledeck developers"
VIAddVersionKey "OriginalFilename" "taledeck-${VERSION}-setup.exe"

Var AllUsers  ; 1: for every user of the machine
Var EnvRoot   ; HKCU or HKLM, as a number for the registry calls
Var EnvKey    ; the key of that scope's PATH

!define MUI_ABORTWARNING
!define MUI_COMPONENTSPAGE_NODESC
!insertmacro MUI_PAGE_COMPONENTS
!insertmacro MUI_PAGE_DIRECTORY
!insertmacro MUI_PAGE_INSTFILES
!insertmacro MUI_UNPAGE_CONFIRM
!insertmacro MUI_UNPAGE_COMPONENTS
!insertmacro MUI_UNPAGE_INSTFILES
!insertmacro MUI_LANGUAGE "English"

; Both scopes keep their files, shortcut, entry and PATH apart.
!macro USE_SCOPE un
Function ${un}UseScope
  ${If} $AllUsers == 1
    SetShellVarContext all
    StrCpy $EnvRoot ${HKLM_VALUE}
    StrCpy $EnvKey "${SYSTEM_ENV}"
  ${Else}
    SetShellVarContext current
    StrCpy $EnvRoot ${HKCU_VALUE}
    StrCpy $EnvKey "${USER_ENV}"
  ${EndIf}
FunctionEnd
!macroend
!insertmacro USE_SCOPE ""
!insertmacro USE_SCOPE "un."

; Reads the scope's PATH into $R0, or sets the error flag when it cannot be
; held whole: NSIS strings take ${NSIS_MAX_STRLEN} characters, and a PATH cut
; there and written back would lose the rest. $R1 gets the room needed for
; one more folder. A missing PATH reads as "".
!macro READ_PATH un
Function ${un}ReadPath
  ClearErrors
  StrCpy $R0 ""
  ; RRF_RT_ANY | RRF_NOEXPAND, no buffer: only the size in bytes, with the 0.
  System::Call 'advapi32::RegGetValueW(p $EnvRoot, w "$EnvKey", w "Path", i 0x1000FFFF, p 0, p 0, *i .r1) i .r0'
  ${If} $0 == 2
    Return
  ${ElseIf} $0 != 0
    SetErrors
    Return
  ${EndIf}
  IntOp $1 $1 / 2
  StrLen $2 "$INSTDIR"
  IntOp $R1 $1 + $2
  IntOp $R1 $R1 + 1
  ${If} $R1 >= ${NSIS_MAX_STRLEN}
    SetErrors
    Return
  ${EndIf}
  ReadRegStr $R0 SHCTX "$EnvKey" "Path"
FunctionEnd
!macroend
!insertmacro READ_PATH ""
!insertmacro READ_PATH "un."

Section "taledeck and its libraries" SecProgram
  SectionIn RO
  SetOutPath "$INSTDIR"
  !include "${FILES}/install-files.nsh"
  WriteUninstaller "$INSTDIR\uninstall.exe"

  CreateShortcut "$SMPROGRAMS\${MENU_ENTRY}.lnk" "$INSTDIR\taledeck.exe" "serve --open" "$INSTDIR\taledeck.exe" 0 \
    SW_SHOWNORMAL "" "Manage the stories on the player from a web page"

  WriteRegStr SHCTX "${UNINSTALL_KEY}" "DisplayName" "taledeck ${VERSION} (${MENU_ENTRY})"
  WriteRegStr SHCTX "${UNINSTALL_KEY}" "DisplayVersion" "${VERSION}"
  WriteRegStr SHCTX "${UNINSTALL_KEY}" "Publisher" "taledeck developers"
  WriteRegStr SHCTX "${UNINSTALL_KEY}" "DisplayIcon" "$INSTDIR\taledeck.exe"
  WriteRegStr SHCTX "${UNINSTALL_KEY}" "InstallLocation" "$INSTDIR"
  WriteRegStr SHCTX "${UNINSTALL_KEY}" "UninstallString" '"$INSTDIR\uninstall.exe"'
  WriteRegStr SHCTX "${UNINSTALL_KEY}" "QuietUninstallString" '"$INSTDIR\uninstall.exe" /S'
  WriteRegDWORD SHCTX "${UNINSTALL_KEY}" "NoModify" 1
  WriteRegDWORD SHCTX "${UNINSTALL_KEY}" "NoRepair" 1
  ; A PATH entry of an earlier install stays recorded as this one's.
  ReadRegDWORD $0 SHCTX "${UNINSTALL_KEY}" "PathAdded"
  ${If} $0 != 1
    WriteRegDWORD SHCTX "${UNINSTALL_KEY}" "PathAdded" 0
  ${EndIf}
  ${GetSize} "$INSTDIR" "/S=0K" $0 $1 $2
  WriteRegDWORD SHCTX "${UNINSTALL_KEY}" "EstimatedSize" $0
SectionEnd

Section "Add the folder to the PATH (taledeck in any console)" SecPath
  Call ReadPath
  ${If} ${Errors}
    DetailPrint "The PATH is too long to change safely; left as it is."
    Return
  ${EndIf}
  ${If} $R0 == ""
    StrCpy $R2 "$INSTDIR"
  ${Else}
    ${WordAdd} "$R0" ";" "+$INSTDIR" $R2
  ${EndIf}
  ${If} $R2 != $R0
    WriteRegExpandStr SHCTX "$EnvKey" "Path" "$R2"
    SendMessage ${HWND_BROADCAST} ${WM_SETTINGCHANGE} 0 "STR:Environment" /TIMEOUT=2000
    DetailPrint "Added $INSTDIR to the PATH."
  ${EndIf}
  ; Already there counts as ours too: the uninstaller takes it out.
  WriteRegDWORD SHCTX "${UNINSTALL_KEY}" "PathAdded" 1
SectionEnd

; Sections first: .onInit names them.
Function .onInit
  ${GetParameters} $R9
  ClearErrors
  ${GetOptions} $R9 "/CurrentUser" $R8
  ${If} ${Errors}
    UserInfo::GetAccountType
    Pop $R7
    ${If} $R7 == "Admin"
      StrCpy $AllUsers 1
    ${Else}
      StrCpy $AllUsers 0
    ${EndIf}
  ${Else}
    StrCpy $AllUsers 0
  ${EndIf}
  ClearErrors
  ${GetOptions} $R9 "/AllUsers" $R8
  ${IfNot} ${Errors}
  ${AndIf} $AllUsers != 1
    MessageBox MB_ICONSTOP "Installing for all users needs administrator rights." /SD IDOK
    SetErrorLevel 5
    Quit
  ${EndIf}
  ClearErrors
  ${GetOptions} $R9 "/NoPath" $R8
  ${IfNot} ${Errors}
    SectionSetFlags ${SecPath} 0
  ${EndIf}
  Call UseScope
  ; /D= chose the folder already.
  ${If} $INSTDIR == ""
    ${If} $AllUsers == 1
      StrCpy $INSTDIR "$PROGRAMFILES\taledeck"
    ${Else}
      StrCpy $INSTDIR "$LOCALAPPDATA\Programs\taledeck"
    ${EndIf}
  ${EndIf}
FunctionEnd

Section "un.taledeck and its libraries" UnSecProgram
  SectionIn RO
  ReadRegDWORD $0 SHCTX "${UNINSTALL_KEY}" "PathAdded"
  ${If} $0 == 1
    Call un.ReadPath
    ${If} ${Errors}
      DetailPrint "The PATH is too long to change safely: remove $INSTDIR from it by hand."
    ${Else}
      ${un.WordAdd} "$R0" ";" "-$INSTDIR" $R2
      ${If} $R2 != $R0
        ${If} $R2 == ""
        ${AndIf} $AllUsers != 1
          DeleteRegValue SHCTX "$EnvKey" "Path"
        ${Else}
          WriteRegExpandStr SHCTX "$EnvKey" "Path" "$R2"
        ${EndIf}
        SendMessage ${HWND_BROADCAST} ${WM_SETTINGCHANGE} 0 "STR:Environment" /TIMEOUT=2000
      ${EndIf}
    ${EndIf}
  ${EndIf}
  Delete "$SMPROGRAMS\${MENU_ENTRY}.lnk"
  !include "${FILES}/uninstall-files.nsh"
  Delete "$INSTDIR\uninstall.exe"
  ; Only when empty: whatever else lies there is the user's.
  RMDir "$INSTDIR"
  DeleteRegKey SHCTX "${UNINSTALL_KEY}"
SectionEnd

Section /o "un.My saved state and player images (%LOCALAPPDATA%\taledeck)" UnSecUserData
  SetShellVarContext current
  RMDir /r "$LOCALAPPDATA\taledeck"
  Call un.UseScope
SectionEnd

Function un.onInit
  ; All users when the machine's entry names this folder.
  ReadRegStr $R0 HKLM "${UNINSTALL_KEY}" "InstallLocation"
  ${If} $R0 == $INSTDIR
    StrCpy $AllUsers 1
    UserInfo::GetAccountType
    Pop $R7
    ${If} $R7 != "Admin"
      MessageBox MB_ICONSTOP "taledeck was installed for all users: removing it needs administrator rights." /SD IDOK
      SetErrorLevel 5
      Quit
    ${EndIf}
  ${Else}
    StrCpy $AllUsers 0
  ${EndIf}
  Call un.UseScope
  ${GetParameters} $R9
  ClearErrors
  ${GetOptions} $R9 "/RemoveUserData" $R8
  ${IfNot} ${Errors}
    SectionSetFlags ${UnSecUserData} ${SF_SELECTED}
  ${EndIf}
FunctionEnd
