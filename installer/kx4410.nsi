; Installs both builds of the module into the program files folder of their bitness, registers
; them, and adds an uninstaller that unregisters and removes them. Silent with /S.
; makensis -DDLL32=<32-bit DLL> -DDLL64=<64-bit DLL> -DICON=<.ico> -DWIZARD_BITMAP=<164x314 .bmp>
;          -DOUTFILE=<setup.exe> -DVERSION=1.2.1 kx4410.nsi
;
; Exit codes, the same with and without /S:
;   0 installed or removed
;   1 the user cancelled on a page
;   2 a DLL did not register; what this run installed is removed again
;   3 a newer version is installed and was kept (always so with /S)
;   4 a DLL to be replaced or removed is loaded by a running program; nothing was changed
Unicode true
ManifestDPIAware true
!include "MUI2.nsh"
!include "LogicLib.nsh"
!include "x64.nsh"
!include "FileFunc.nsh"
!include "WordFunc.nsh"

!define PRODUCT "KX-4410"
!define PUBLISHER "Vortan"
!define FOLDER "KX4410"
!define DLL "KX4410.DLL"
!define UNINSTALLER "Uninstall.exe"
!define UNINSTALL_KEY "Software\Microsoft\Windows\CurrentVersion\Uninstall\KX4410"
!define EXIT_REGISTRATION 2
!define EXIT_NEWER_INSTALLED 3
!define EXIT_IN_USE 4

Name "${PRODUCT} ${VERSION}"
OutFile "${OUTFILE}"
RequestExecutionLevel admin
InstallDir "$PROGRAMFILES32\${FOLDER}"
BrandingText "${PRODUCT} ${VERSION}"
ShowInstDetails show
ShowUninstDetails show
SetCompressor /SOLID lzma

VIProductVersion "${VERSION}.0"
VIAddVersionKey /LANG=1033 "ProductName" "${PRODUCT}"
VIAddVersionKey /LANG=1033 "CompanyName" "${PUBLISHER}"
VIAddVersionKey /LANG=1033 "FileDescription" "${PRODUCT} setup"
VIAddVersionKey /LANG=1033 "FileVersion" "${VERSION}"
VIAddVersionKey /LANG=1033 "ProductVersion" "${VERSION}"
VIAddVersionKey /LANG=1033 "LegalCopyright" ""

Var Folder64        ; where the 64-bit DLL goes, empty on 32-bit Windows
Var OldFolder       ; the 32-bit folder of the installed version, empty when none is
Var OldVersion
Var DirectoryText
Var Deferred        ; 1 once the user chose to go on with a file in use

!define MUI_ICON "${ICON}"
!define MUI_UNICON "${ICON}"
!define MUI_WELCOMEFINISHPAGE_BITMAP "${WIZARD_BITMAP}"
!define MUI_UNWELCOMEFINISHPAGE_BITMAP "${WIZARD_BITMAP}"
!define MUI_ABORTWARNING
; The progress page stays until the user goes on, so that its details can be read.
!define MUI_FINISHPAGE_NOAUTOCLOSE
!define MUI_UNFINISHPAGE_NOAUTOCLOSE

!define MUI_WELCOMEPAGE_TEXT "Setup installs the ${PRODUCT} control surface module, version ${VERSION}, for \
the 32-bit and the 64-bit host.$\r$\n$\r$\nClose the host before you go on: a DLL that a running host has \
loaded cannot be replaced.$\r$\n$\r$\n$_CLICK"
!insertmacro MUI_PAGE_WELCOME
!define MUI_DIRECTORYPAGE_TEXT_TOP "$DirectoryText"
!define MUI_DIRECTORYPAGE_TEXT_DESTINATION "Folder of the 32-bit DLL"
!insertmacro MUI_PAGE_DIRECTORY
!insertmacro MUI_PAGE_INSTFILES
!insertmacro MUI_PAGE_FINISH

!insertmacro MUI_UNPAGE_CONFIRM
!insertmacro MUI_UNPAGE_INSTFILES
!insertmacro MUI_UNPAGE_FINISH

!insertmacro MUI_LANGUAGE "English"

; The entry lives in the view that Windows lists for the machine: the 64-bit one where there is one.
!macro EntryView
  ${If} ${RunningX64}
    SetRegView 64
  ${EndIf}
!macroend

!macro DefineShared UN
  ; IsInUse PATH -> $R9 "1" when a running program has the file open or loaded. A file that
  ; does not exist is not in use (and the probe must not create it).
  Function ${UN}IsInUse
    Exch $R0
    Push $R1
    StrCpy $R9 0
    ${If} ${FileExists} "$R0"
      ClearErrors
      FileOpen $R1 "$R0" a
      ${If} ${Errors}
        StrCpy $R9 1
      ${Else}
        FileClose $R1
      ${EndIf}
    ${EndIf}
    Pop $R1
    Pop $R0
  FunctionEnd

  ; CheckFree PATH: asks until the file is free, the user goes on (it is then replaced or removed
  ; at restart) or gives up, which ends the run with nothing changed. /S gives up at once.
  Function ${UN}CheckFree
    Exch $R0
    retry:
      Push $R0
      Call ${UN}IsInUse
      ${If} $R9 == 1
        MessageBox MB_ABORTRETRYIGNORE|MB_ICONEXCLAMATION|MB_DEFBUTTON2 \
          "$R0 is in use: a running program, probably the host, has it loaded.$\r$\n$\r$\n\
Close the host, then choose Retry.$\r$\nAbort stops here and changes nothing.$\r$\n\
Ignore goes on: the file is replaced or removed when Windows restarts." \
          /SD IDABORT IDRETRY retry IDIGNORE later
        DetailPrint "$R0 is in use: stopped, nothing changed."
        SetErrorLevel ${EXIT_IN_USE}
        Quit
      later:
        StrCpy $Deferred 1
      ${EndIf}
    Pop $R0
  FunctionEnd

  ; Unregister REGSVR32 PATH: removes one DLL's registration, if the file is there.
  Function ${UN}Unregister
    Exch $R0   ; path
    Exch
    Exch $R1   ; regsvr32
    ${If} ${FileExists} "$R0"
      ExecWait '"$R1" /s /u "$R0"'
    ${EndIf}
    Pop $R1
    Pop $R0
  FunctionEnd

  ; RemoveFile PATH: deletes it now, or at restart when it is in use.
  Function ${UN}RemoveFile
    Exch $R0
    ClearErrors
    Delete "$R0"
    ${If} ${Errors}
      Delete /REBOOTOK "$R0"
      DetailPrint "$R0 is removed when Windows restarts."
    ${EndIf}
    Pop $R0
  FunctionEnd

  ; Removes the 64-bit DLL, its registration and its folder.
  Function ${UN}Remove64
    ${If} $Folder64 != ""
      ${DisableX64FSRedirection}
      Push "$WINDIR\System32\regsvr32.exe"
      Push "$Folder64\${DLL}"
      Call ${UN}Unregister
      ${EnableX64FSRedirection}
      Push "$Folder64\${DLL}"
      Call ${UN}RemoveFile
      Push "$Folder64"
      Call ${UN}RemoveFolder
    ${EndIf}
  FunctionEnd

  ; Remove32 FOLDER: removes a 32-bit folder's DLL, its registration, the uninstaller and the folder.
  Function ${UN}Remove32
    Exch $R0
    Push "$SYSDIR\regsvr32.exe"
    Push "$R0\${DLL}"
    Call ${UN}Unregister
    Push "$R0\${DLL}"
    Call ${UN}RemoveFile
    Push "$R0\${UNINSTALLER}"
    Call ${UN}RemoveFile
    Push "$R0"
    Call ${UN}RemoveFolder
    Pop $R0
  FunctionEnd

  ; RemoveFolder PATH: removes it if empty; at restart only when a file in it goes then.
  Function ${UN}RemoveFolder
    Exch $R0
    ${If} $Deferred == 1
      RMDir /REBOOTOK "$R0"
    ${Else}
      RMDir "$R0"
    ${EndIf}
    Pop $R0
  FunctionEnd

  ; Both views: installers before this one wrote the entry into the 32-bit view only.
  Function ${UN}RemoveEntry
    SetRegView 32
    DeleteRegKey HKLM "${UNINSTALL_KEY}"
    ${If} ${RunningX64}
      SetRegView 64
      DeleteRegKey HKLM "${UNINSTALL_KEY}"
    ${EndIf}
  FunctionEnd

  Function ${UN}FindFolder64
    StrCpy $Folder64 ""
    ${If} ${RunningX64}
      StrCpy $Folder64 "$PROGRAMFILES64\${FOLDER}"
    ${EndIf}
  FunctionEnd
!macroend
!insertmacro DefineShared ""
!insertmacro DefineShared "un."

; The installed version and its 32-bit folder, from its uninstall entry in either view.
Function FindInstalled
  StrCpy $OldVersion ""
  StrCpy $OldFolder ""
  !insertmacro EntryView
  ReadRegStr $OldVersion HKLM "${UNINSTALL_KEY}" "DisplayVersion"
  ReadRegStr $OldFolder HKLM "${UNINSTALL_KEY}" "InstallLocation"
  ${If} $OldVersion == ""
    SetRegView 32
    ReadRegStr $OldVersion HKLM "${UNINSTALL_KEY}" "DisplayVersion"
    ; That entry has no location; its uninstaller sits in the folder.
    ReadRegStr $0 HKLM "${UNINSTALL_KEY}" "UninstallString"
    ${WordReplace} $0 '"' "" "+" $0
    ${If} $0 != ""
      ${GetParent} $0 $OldFolder
    ${EndIf}
  ${EndIf}
  SetRegView 32
  ; A version that names no folder of ours is not one to clean up after.
  ${IfNot} ${FileExists} "$OldFolder\${UNINSTALLER}"
  ${AndIfNot} ${FileExists} "$OldFolder\${DLL}"
    StrCpy $OldFolder ""
  ${EndIf}
FunctionEnd

Function .onInit
  StrCpy $Deferred 0
  Call FindFolder64
  Call FindInstalled
  ${If} $OldVersion != ""
    ${VersionCompare} "${VERSION}" "$OldVersion" $0
    ${If} $0 == 2
      MessageBox MB_YESNO|MB_ICONQUESTION|MB_DEFBUTTON2 \
        "${PRODUCT} $OldVersion is installed, which is newer than this version, ${VERSION}.$\r$\n$\r$\n\
Replace it with the older version?" /SD IDNO IDYES downgrade
      SetErrorLevel ${EXIT_NEWER_INSTALLED}
      Quit
    downgrade:
    ${EndIf}
  ${EndIf}
  ${If} $OldFolder != ""
    StrCpy $INSTDIR $OldFolder
  ${EndIf}
  ${If} $Folder64 != ""
    StrCpy $DirectoryText "Setup installs the 32-bit DLL of ${PRODUCT} in the folder below. To install it in a \
different folder, click Browse and select another folder.$\r$\n$\r$\nThe 64-bit DLL goes into the 64-bit \
program files folder, $Folder64, wherever the 32-bit one goes."
  ${Else}
    StrCpy $DirectoryText "Setup installs ${PRODUCT} in the folder below. To install it in a different folder, \
click Browse and select another folder."
  ${EndIf}
FunctionEnd

; Registers one DLL. A failure removes what this run installed, so that no registration or entry
; is left pointing at a half installation, and ends with its own exit code.
!macro Register REGSVR32 PATH
  ExecWait '"${REGSVR32}" /s "${PATH}"' $0
  ${If} $0 != 0
    ${EnableX64FSRedirection}
    MessageBox MB_ICONSTOP "Registering ${PATH} failed ($0). ${PRODUCT} was not installed." /SD IDOK
    Call Remove64
    Push "$INSTDIR"
    Call Remove32
    Call RemoveEntry
    SetErrorLevel ${EXIT_REGISTRATION}
    Quit
  ${EndIf}
!macroend

; A new DLL beside the one in use, to take its place at restart. In functions, so that the space
; the destination page asks for counts each DLL once.
!macro DefineWaitingCopy NAME SOURCE
  Function ${NAME}
    Exch $R0
    File "/oname=$R0.new" "${SOURCE}"
    Rename /REBOOTOK "$R0.new" "$R0"
    DetailPrint "$R0 is replaced when Windows restarts."
    Pop $R0
  FunctionEnd
!macroend
!insertmacro DefineWaitingCopy PutWaiting32 "${DLL32}"
!insertmacro DefineWaitingCopy PutWaiting64 "${DLL64}"

; PutDll SOURCE TARGET WAITING: the new file in place, or, when the old one is in use and the user
; chose to go on, beside it (WAITING puts it there).
!macro PutDll SOURCE TARGET WAITING
  Push "${TARGET}"
  Call IsInUse
  ${If} $R9 == 1
    Push "${TARGET}"
    Call ${WAITING}
  ${Else}
    File "/oname=${TARGET}" "${SOURCE}"
  ${EndIf}
!macroend

; AddFileSize PATH: adds the file's size in bytes to $R8.
Function AddFileSize
  Exch $R0
  Push $R1
  Push $R2
  ClearErrors
  FileOpen $R1 "$R0" r
  ${IfNot} ${Errors}
    FileSeek $R1 0 END $R2
    FileClose $R1
    IntOp $R8 $R8 + $R2
  ${EndIf}
  Pop $R2
  Pop $R1
  Pop $R0
FunctionEnd

; AddInstalledSize PATH: the size of the DLL that PATH holds after the restart.
Function AddInstalledSize
  Exch $R0
  ${If} ${FileExists} "$R0.new"
    Push "$R0.new"
  ${Else}
    Push "$R0"
  ${EndIf}
  Call AddFileSize
  Pop $R0
FunctionEnd

Section "Install"
  SetShellVarContext all
  ; Nothing is changed until every file this run replaces or removes may be.
  ${If} $OldFolder != ""
  ${AndIf} $OldFolder != $INSTDIR
    Push "$OldFolder\${DLL}"
    Call CheckFree
  ${EndIf}
  Push "$INSTDIR\${DLL}"
  Call CheckFree
  ${If} $Folder64 != ""
    Push "$Folder64\${DLL}"
    Call CheckFree
  ${EndIf}

  ; An installation in another folder goes first, so that one copy stays.
  ${If} $OldFolder != ""
  ${AndIf} $OldFolder != $INSTDIR
    DetailPrint "Removing the version in $OldFolder"
    Push "$OldFolder"
    Call Remove32
  ${EndIf}

  SetOutPath "$INSTDIR"
  !insertmacro PutDll "${DLL32}" "$INSTDIR\${DLL}" PutWaiting32
  ; This installer is a 32-bit program: $SYSDIR is the 32-bit system folder.
  !insertmacro Register "$SYSDIR\regsvr32.exe" "$INSTDIR\${DLL}"

  ${If} $Folder64 != ""
    SetOutPath "$Folder64"
    !insertmacro PutDll "${DLL64}" "$Folder64\${DLL}" PutWaiting64
    ${DisableX64FSRedirection}
    !insertmacro Register "$WINDIR\System32\regsvr32.exe" "$Folder64\${DLL}"
    ${EnableX64FSRedirection}
  ${EndIf}

  WriteUninstaller "$INSTDIR\${UNINSTALLER}"
  ; One entry: one an older installer left in the other view goes.
  Call RemoveEntry
  ; The size of the files as they are once any waiting for the restart have taken their place.
  StrCpy $R8 0
  Push "$INSTDIR\${UNINSTALLER}"
  Call AddFileSize
  Push "$INSTDIR\${DLL}"
  Call AddInstalledSize
  ${If} $Folder64 != ""
    Push "$Folder64\${DLL}"
    Call AddInstalledSize
  ${EndIf}
  IntOp $1 $R8 + 1023
  IntOp $1 $1 / 1024
  !insertmacro EntryView
  WriteRegStr HKLM "${UNINSTALL_KEY}" "DisplayName" "${PRODUCT}"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "DisplayVersion" "${VERSION}"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "Publisher" "${PUBLISHER}"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "DisplayIcon" '"$INSTDIR\${UNINSTALLER}",0'
  WriteRegStr HKLM "${UNINSTALL_KEY}" "InstallLocation" "$INSTDIR"
  WriteRegDWORD HKLM "${UNINSTALL_KEY}" "EstimatedSize" $1
  WriteRegStr HKLM "${UNINSTALL_KEY}" "UninstallString" '"$INSTDIR\${UNINSTALLER}"'
  WriteRegStr HKLM "${UNINSTALL_KEY}" "QuietUninstallString" '"$INSTDIR\${UNINSTALLER}" /S'
  WriteRegDWORD HKLM "${UNINSTALL_KEY}" "NoModify" 1
  WriteRegDWORD HKLM "${UNINSTALL_KEY}" "NoRepair" 1
  SetRegView 32
SectionEnd

Function un.onInit
  StrCpy $Deferred 0
  ; Run from anywhere but an installation's folder it would remove files it never installed.
  ${IfNot} ${FileExists} "$INSTDIR\${UNINSTALLER}"
    MessageBox MB_ICONSTOP "$INSTDIR holds no installation of ${PRODUCT}." /SD IDOK
    Abort
  ${EndIf}
  Call un.FindFolder64
FunctionEnd

Section "Uninstall"
  ${If} $Folder64 != ""
    Push "$Folder64\${DLL}"
    Call un.CheckFree
  ${EndIf}
  Push "$INSTDIR\${DLL}"
  Call un.CheckFree

  Call un.Remove64
  Push "$INSTDIR"
  Call un.Remove32
  Call un.RemoveEntry
SectionEnd
