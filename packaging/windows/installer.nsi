; The Windows installer of kv morvane2, built by scripts/package with
; Debian's makensis from the staged release:
;   makensis -DVERSION=x.y.z -DSTAGE=<folder with 32-bit\ and 64-bit\> -DOUTFILE=<setup.exe> installer.nsi
;
; It installs, of the width Windows runs, the VST3 bundle into
; Common Files\VST3 and the CLAP file into Common Files\CLAP, and the host
; library of the width the host runs (Windows' own unless /HOST=32) into a
; folder the user chooses (default Program Files\kv morvane2), with the
; README and the licence. Silently:
;   kv-morvane2-x.y.z-setup.exe /S [/HOST=32|/HOST=64] [/D=C:\path\to\host\effects]
; The uninstaller, in that folder, is listed in Windows' programs, one entry
; an install folder: installs for hosts of either width, or of one width in
; several folders, live side by side and share the plug-ins, which go with
; the last install that needs them.
Unicode true
SetCompressor /SOLID lzma
RequestExecutionLevel admin
ManifestDPIAware true

!include LogicLib.nsh
!include x64.nsh
!include FileFunc.nsh
!include Sections.nsh
!include MUI2.nsh

!define PRODUCT "kv morvane2"
; Each install's uninstall entry is ENTRY-N under the programs' list, N a
; number no other install has; 0.9.0's was ENTRY alone.
!define UNINSTALL_LIST "Software\Microsoft\Windows\CurrentVersion\Uninstall"
!define ENTRY "kv-morvane2"
!define UNINSTALL_KEY "${UNINSTALL_LIST}\${ENTRY}"
!define HOST_LIBRARY "kv morvane2.dll"
; Named for the product: the folder may be a host's, holding others' files.
!define README "kv morvane2 README.txt"
!define LICENSE "kv morvane2 LICENSE.txt"

Name "${PRODUCT} ${VERSION}"
OutFile "${OUTFILE}"
BrandingText "${PRODUCT} ${VERSION}"
VIProductVersion "${VERSION}.0"
VIAddVersionKey ProductName "${PRODUCT}"
VIAddVersionKey ProductVersion "${VERSION}"
VIAddVersionKey FileVersion "${VERSION}"
VIAddVersionKey FileDescription "${PRODUCT} ${VERSION} installer"
VIAddVersionKey CompanyName "kv"
VIAddVersionKey LegalCopyright "${LICENSE_NOTICE}"

!define MUI_COMPONENTSPAGE_NODESC
!insertmacro MUI_PAGE_LICENSE "${STAGE}\LICENSE"
!insertmacro MUI_PAGE_COMPONENTS
!define MUI_DIRECTORYPAGE_TEXT_TOP "The host library goes into this folder: choose your host's effects folder."
!insertmacro MUI_PAGE_DIRECTORY
!insertmacro MUI_PAGE_INSTFILES
!insertmacro MUI_UNPAGE_CONFIRM
!insertmacro MUI_UNPAGE_INSTFILES
!insertmacro MUI_LANGUAGE English

Var HostSection
Var HostWidth
Var PluginWidth

Var EntryHere
Var FreeEntry
Var VST3Elsewhere
Var CLAPElsewhere

; FindEntries: EntryHere the key of the entry naming this folder ("" where
; none does), FreeEntry a number no entry has, VST3Elsewhere and
; CLAPElsewhere 1 where another install needs that plug-in.
!macro FindEntries un
Function ${un}FindEntries
  StrCpy $EntryHere ""
  StrCpy $FreeEntry 1
  StrCpy $VST3Elsewhere 0
  StrCpy $CLAPElsewhere 0
  StrCpy $R0 0
  ${Do}
    EnumRegKey $R1 HKLM "${UNINSTALL_LIST}" $R0
    ${If} $R1 == ""
      ${ExitDo}
    ${EndIf}
    IntOp $R0 $R0 + 1
    StrLen $R2 "${ENTRY}-"
    StrCpy $R3 $R1 $R2
    ${If} $R3 != "${ENTRY}-"
      ${Continue}
    ${EndIf}
    StrCpy $R3 $R1 "" $R2
    ${If} $R3 >= $FreeEntry
      IntOp $FreeEntry $R3 + 1
    ${EndIf}
    ReadRegStr $R4 HKLM "${UNINSTALL_LIST}\$R1" InstallLocation
    ${If} $R4 == $INSTDIR
      StrCpy $EntryHere "${UNINSTALL_LIST}\$R1"
      ${Continue}
    ${EndIf}
    ReadRegDWORD $R4 HKLM "${UNINSTALL_LIST}\$R1" VST3
    ${If} $R4 == 1
      StrCpy $VST3Elsewhere 1
    ${EndIf}
    ReadRegDWORD $R4 HKLM "${UNINSTALL_LIST}\$R1" CLAP
    ${If} $R4 == 1
      StrCpy $CLAPElsewhere 1
    ${EndIf}
  ${Loop}
FunctionEnd
!macroend
!insertmacro FindEntries ""
!insertmacro FindEntries "un."

; The plug-ins of Windows' width, from the stage's folder of that width.
!macro InstallPlugins width commonFiles
  ${If} ${SectionIsSelected} ${SecVst3}
    SetOutPath "${commonFiles}\VST3"
    File /r "${STAGE}\${width}\kv morvane2.vst3"
  ${EndIf}
  ${If} ${SectionIsSelected} ${SecClap}
    SetOutPath "${commonFiles}\CLAP"
    File "${STAGE}\${width}\kv morvane2.clap"
  ${EndIf}
!macroend

Section "Host library for 64-bit hosts" SecHost64
  SetOutPath "$INSTDIR"
  File "${STAGE}\64-bit\${HOST_LIBRARY}"
SectionEnd

Section /o "Host library for 32-bit hosts" SecHost32
  SetOutPath "$INSTDIR"
  File "${STAGE}\32-bit\${HOST_LIBRARY}"
SectionEnd

Section "VST3 plug-in" SecVst3
SectionEnd

Section "CLAP plug-in" SecClap
SectionEnd

Section "-Plug-ins and uninstaller"
  ${If} $PluginWidth == 64
    !insertmacro InstallPlugins 64-bit "$COMMONFILES64"
  ${Else}
    !insertmacro InstallPlugins 32-bit "$COMMONFILES32"
  ${EndIf}
  SetOutPath "$INSTDIR"
  File "/oname=${README}" "${STAGE}\README.md"
  File "/oname=${LICENSE}" "${STAGE}\LICENSE"
  WriteUninstaller "$INSTDIR\Uninstall kv morvane2.exe"
  ; 0.9.0's entry for this folder is replaced by this one.
  ReadRegStr $0 HKLM "${UNINSTALL_KEY}" InstallLocation
  ${If} $0 == $INSTDIR
    DeleteRegKey HKLM "${UNINSTALL_KEY}"
  ${EndIf}
  ; An install into a folder that has one again takes its entry.
  Call FindEntries
  StrCpy $0 $EntryHere
  ${If} $0 == ""
    StrCpy $0 "${UNINSTALL_KEY}-$FreeEntry"
  ${EndIf}
  DeleteRegKey HKLM $0
  WriteRegStr HKLM $0 DisplayName "${PRODUCT} ($HostWidth-bit host, $INSTDIR)"
  WriteRegStr HKLM $0 DisplayVersion "${VERSION}"
  WriteRegStr HKLM $0 Publisher "kv"
  WriteRegStr HKLM $0 InstallLocation "$INSTDIR"
  WriteRegStr HKLM $0 UninstallString '"$INSTDIR\Uninstall kv morvane2.exe"'
  WriteRegStr HKLM $0 QuietUninstallString '"$INSTDIR\Uninstall kv morvane2.exe" /S'
  WriteRegDWORD HKLM $0 NoModify 1
  WriteRegDWORD HKLM $0 NoRepair 1
  WriteRegStr HKLM $0 PluginWidth "$PluginWidth"
  ; Which plug-ins this install needs, for the uninstallers to share them.
  ${If} ${SectionIsSelected} ${SecVst3}
    WriteRegDWORD HKLM $0 VST3 1
  ${EndIf}
  ${If} ${SectionIsSelected} ${SecClap}
    WriteRegDWORD HKLM $0 CLAP 1
  ${EndIf}
SectionEnd

Function .onInit
  ${If} ${RunningX64}
    StrCpy $PluginWidth 64
    SetRegView 64
  ${Else}
    StrCpy $PluginWidth 32
  ${EndIf}
  ; No /D=: the default folder, of Windows' width.
  ${If} $INSTDIR == ""
    ${If} ${RunningX64}
      StrCpy $INSTDIR "$PROGRAMFILES64\${PRODUCT}"
    ${Else}
      StrCpy $INSTDIR "$PROGRAMFILES32\${PRODUCT}"
    ${EndIf}
  ${EndIf}
  ; The host's width: Windows' own unless /HOST= says otherwise.
  StrCpy $0 $PluginWidth
  ${GetParameters} $1
  ClearErrors
  ${GetOptions} $1 "/HOST=" $2
  ${IfNot} ${Errors}
    StrCpy $0 $2
  ${EndIf}
  ${If} $0 == 64
  ${AndIf} $PluginWidth == 32
    MessageBox MB_ICONSTOP "A 64-bit host cannot run on 32-bit Windows." /SD IDOK
    Abort
  ${EndIf}
  StrCpy $HostWidth $0
  ${If} $0 == 32
    !insertmacro UnselectSection ${SecHost64}
    !insertmacro SelectSection ${SecHost32}
    StrCpy $HostSection ${SecHost32}
  ${ElseIf} $0 == 64
    StrCpy $HostSection ${SecHost64}
  ${Else}
    MessageBox MB_ICONSTOP "/HOST= takes 32 or 64." /SD IDOK
    Abort
  ${EndIf}
  ${If} $PluginWidth == 32
    SectionSetText ${SecHost64} ""
  ${EndIf}
FunctionEnd

; One host library: a host loads one width.
Function .onSelChange
  !insertmacro StartRadioButtons $HostSection
    !insertmacro RadioButton ${SecHost64}
    !insertmacro RadioButton ${SecHost32}
  !insertmacro EndRadioButtons
  ${If} $HostSection == ${SecHost32}
    StrCpy $HostWidth 32
  ${Else}
    StrCpy $HostWidth 64
  ${EndIf}
FunctionEnd

Function un.onInit
  ${If} ${RunningX64}
    SetRegView 64
  ${EndIf}
  ; This install's entry is the one naming this folder.
  Call un.FindEntries
FunctionEnd

; NeededHere VALUE: $2 is 1 when this install put the plug-in VALUE names
; there and no other install needs it too.
!macro NeededHere value
  ReadRegDWORD $2 HKLM $EntryHere ${value}
  ${If} $${value}Elsewhere == 1
    StrCpy $2 0
  ${EndIf}
!macroend

Section Uninstall
  ReadRegStr $0 HKLM $EntryHere PluginWidth
  ${If} $0 == 64
    StrCpy $1 "$COMMONFILES64"
  ${Else}
    StrCpy $1 "$COMMONFILES32"
  ${EndIf}
  !insertmacro NeededHere VST3
  ${If} $2 == 1
    RMDir /r "$1\VST3\kv morvane2.vst3"
    RMDir "$1\VST3"
  ${EndIf}
  !insertmacro NeededHere CLAP
  ${If} $2 == 1
    Delete "$1\CLAP\kv morvane2.clap"
    RMDir "$1\CLAP"
  ${EndIf}
  Delete "$INSTDIR\${HOST_LIBRARY}"
  Delete "$INSTDIR\${README}"
  Delete "$INSTDIR\${LICENSE}"
  Delete "$INSTDIR\Uninstall kv morvane2.exe"
  RMDir "$INSTDIR"
  DeleteRegKey HKLM $EntryHere
SectionEnd
