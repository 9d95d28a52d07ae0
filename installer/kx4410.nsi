; Installs both builds of the module into the program files folder of their bitness, registers
; them, and adds an uninstaller that unregisters and removes them. Silent with /S.
; makensis -DDLL32=<32-bit DLL> -DDLL64=<64-bit DLL> -DOUTFILE=<setup.exe> -DVERSION=1.2.1.0 kx4410.nsi
Unicode true
!include "LogicLib.nsh"
!include "x64.nsh"

!define PRODUCT "KX-4410"
!define FOLDER "KX4410"
!define UNINSTALL_KEY "Software\Microsoft\Windows\CurrentVersion\Uninstall\KX4410"

Name "${PRODUCT}"
OutFile "${OUTFILE}"
RequestExecutionLevel admin
InstallDir "$PROGRAMFILES32\${FOLDER}"
ShowInstDetails show
ShowUninstDetails show

VIProductVersion "${VERSION}"
VIAddVersionKey /LANG=1033 "ProductName" "${PRODUCT}"
VIAddVersionKey /LANG=1033 "FileDescription" "${PRODUCT} setup"
VIAddVersionKey /LANG=1033 "FileVersion" "${VERSION}"
VIAddVersionKey /LANG=1033 "ProductVersion" "${VERSION}"
VIAddVersionKey /LANG=1033 "LegalCopyright" ""

Page instfiles
UninstPage uninstConfirm
UninstPage instfiles

; A registration that fails ends the installation with exit code 2.
!macro Register REGSVR32 DLL
  ExecWait '"${REGSVR32}" /s "${DLL}"' $0
  ${If} $0 != 0
    MessageBox MB_ICONSTOP "Registering ${DLL} failed ($0)." /SD IDOK
    SetErrorLevel 2
    Quit
  ${EndIf}
!macroend

Section "Install"
  SetOutPath "$INSTDIR"
  File "/oname=KX4410.DLL" "${DLL32}"
  WriteUninstaller "$INSTDIR\Uninstall.exe"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "DisplayName" "${PRODUCT}"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "DisplayVersion" "${VERSION}"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "UninstallString" '"$INSTDIR\Uninstall.exe"'
  WriteRegStr HKLM "${UNINSTALL_KEY}" "QuietUninstallString" '"$INSTDIR\Uninstall.exe" /S'
  WriteRegDWORD HKLM "${UNINSTALL_KEY}" "NoModify" 1
  WriteRegDWORD HKLM "${UNINSTALL_KEY}" "NoRepair" 1
  ; This installer is a 32-bit program: $SYSDIR is the 32-bit system folder.
  !insertmacro Register "$SYSDIR\regsvr32.exe" "$INSTDIR\KX4410.DLL"

  ${If} ${RunningX64}
    ${DisableX64FSRedirection}
    SetOutPath "$PROGRAMFILES64\${FOLDER}"
    File "/oname=KX4410.DLL" "${DLL64}"
    !insertmacro Register "$WINDIR\System32\regsvr32.exe" "$PROGRAMFILES64\${FOLDER}\KX4410.DLL"
    ${EnableX64FSRedirection}
  ${EndIf}
SectionEnd

Section "Uninstall"
  ${If} ${RunningX64}
    ${DisableX64FSRedirection}
    ExecWait '"$WINDIR\System32\regsvr32.exe" /s /u "$PROGRAMFILES64\${FOLDER}\KX4410.DLL"'
    Delete "$PROGRAMFILES64\${FOLDER}\KX4410.DLL"
    RMDir "$PROGRAMFILES64\${FOLDER}"
    ${EnableX64FSRedirection}
  ${EndIf}
  ExecWait '"$SYSDIR\regsvr32.exe" /s /u "$INSTDIR\KX4410.DLL"'
  Delete "$INSTDIR\KX4410.DLL"
  Delete "$INSTDIR\Uninstall.exe"
  RMDir "$INSTDIR"
  DeleteRegKey HKLM "${UNINSTALL_KEY}"
SectionEnd
