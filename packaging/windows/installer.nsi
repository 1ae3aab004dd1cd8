; KX-3's Windows installer, made on Debian with makensis (scripts/package-lib.sh,
; kx3_make_installer), which defines:
;   VERSION     the project's version, e.g. 1.0.2
;   STAGING     a folder with KX-3.vst3\, KX-3.exe, kx3-render.exe, licences\ and the lists
;               files-*.nsh / remove-*.nsh written from it, so that the uninstaller deletes
;               exactly the files the installer put down
;   OUTFILE     the installer to write
;   SIZE_KB     what an installation of everything takes, for "Apps and features"
;
; /S installs silently with the defaults (everything but the PATH entry; /ADDTOPATH adds it);
; uninstall.exe /S removes silently. Installing over an installed KX-3, older or the same, first runs its
; uninstaller silently, so nothing of the old version is left beside the new.

Unicode true
Target amd64-unicode
SetCompressor /SOLID lzma
RequestExecutionLevel admin
ManifestSupportedOS all

!include MUI2.nsh
!include LogicLib.nsh
!include x64.nsh
!include FileFunc.nsh
!include Sections.nsh
!include StrFunc.nsh
!include WinMessages.nsh
${UnStrRep}

!define PRODUCT "KX-3"
!define PUBLISHER "Norvane"
!define UNINSTALL_KEY "Software\Microsoft\Windows\CurrentVersion\Uninstall\KX-3"
!define VST3_DIR "$COMMONFILES64\VST3\KX-3.vst3"

Name "${PRODUCT} ${VERSION}"
OutFile "${OUTFILE}"
InstallDir "$PROGRAMFILES64\${PUBLISHER}\${PRODUCT}"
BrandingText "${PRODUCT} ${VERSION} by ${PUBLISHER}"

VIProductVersion "${VERSION}.0"
VIAddVersionKey "ProductName" "${PRODUCT}"
VIAddVersionKey "CompanyName" "${PUBLISHER}"
VIAddVersionKey "FileDescription" "${PRODUCT} ${VERSION} installer"
VIAddVersionKey "FileVersion" "${VERSION}"
VIAddVersionKey "ProductVersion" "${VERSION}"
VIAddVersionKey "LegalCopyright" "GNU GPL version 3 or later"

!define MUI_ABORTWARNING
!define MUI_WELCOMEPAGE_TEXT "This installs ${PRODUCT} ${VERSION}:$\r$\n$\r$\n\
  - the VST3 plug-in, into $COMMONFILES64\VST3, where every VST3 host looks;$\r$\n\
  - the Standalone application and the command-line kx3-render.exe, into a folder you choose.$\r$\n$\r$\n\
  An installed ${PRODUCT} of any version is replaced."
!insertmacro MUI_PAGE_WELCOME
!insertmacro MUI_PAGE_LICENSE "${STAGING}/licences/LICENSE-KX-3.txt"
!insertmacro MUI_PAGE_COMPONENTS
!insertmacro MUI_PAGE_DIRECTORY
!insertmacro MUI_PAGE_INSTFILES
!insertmacro MUI_PAGE_FINISH
!insertmacro MUI_UNPAGE_CONFIRM
!insertmacro MUI_UNPAGE_INSTFILES
!insertmacro MUI_LANGUAGE "English"


Function un.onInit
    SetRegView 64
FunctionEnd

; An installed version, older or the same, goes first, through its own uninstaller, which
; removes what it put down and its PATH entry.
Section "-Remove an installed KX-3"
    ReadRegStr $0 HKLM "${UNINSTALL_KEY}" "InstallLocation"
    ${If} $0 != ""
    ${AndIf} ${FileExists} "$0\uninstall.exe"
        DetailPrint "Removing the installed KX-3 from $0"
        ExecWait '"$0\uninstall.exe" /S _?=$0' $1
        ${If} $1 != 0
            MessageBox MB_ICONSTOP "The installed KX-3 could not be removed (exit code $1)." /SD IDOK
            Abort
        ${EndIf}
        Delete "$0\uninstall.exe"
        RMDir "$0"
    ${EndIf}
SectionEnd

Section "VST3 plug-in (required)" SecVst3
    SectionIn RO
    !include "${STAGING}/files-vst3.nsh"
SectionEnd

Section "Standalone application" SecStandalone
    SetOutPath "$INSTDIR"
    File "${STAGING}/KX-3.exe"
    SetShellVarContext all
    CreateShortcut "$SMPROGRAMS\${PRODUCT}.lnk" "$INSTDIR\KX-3.exe"
SectionEnd

Section "kx3-render.exe (command line)" SecRender
    SetOutPath "$INSTDIR"
    File "${STAGING}/kx3-render.exe"
SectionEnd

Section /o "Put kx3-render.exe's folder on my PATH" SecPath
    ReadRegStr $0 HKCU "Environment" "Path"
    ${If} $0 == ""
        WriteRegExpandStr HKCU "Environment" "Path" "$INSTDIR"
    ${Else}
        WriteRegExpandStr HKCU "Environment" "Path" "$0;$INSTDIR"
    ${EndIf}
    WriteRegDWORD HKLM "${UNINSTALL_KEY}" "AddedToPath" 1
    SendMessage ${HWND_BROADCAST} ${WM_WININICHANGE} 0 "STR:Environment" /TIMEOUT=2000
SectionEnd

Section "-Licences and uninstaller"
    !include "${STAGING}/files-licences.nsh"
    SetOutPath "$INSTDIR"
    WriteUninstaller "$INSTDIR\uninstall.exe"
    WriteRegStr HKLM "${UNINSTALL_KEY}" "DisplayName" "${PRODUCT}"
    WriteRegStr HKLM "${UNINSTALL_KEY}" "DisplayVersion" "${VERSION}"
    WriteRegStr HKLM "${UNINSTALL_KEY}" "Publisher" "${PUBLISHER}"
    WriteRegStr HKLM "${UNINSTALL_KEY}" "URLInfoAbout" "https://norvane.com/plugins/kx3"
    WriteRegStr HKLM "${UNINSTALL_KEY}" "InstallLocation" "$INSTDIR"
    WriteRegStr HKLM "${UNINSTALL_KEY}" "UninstallString" '"$INSTDIR\uninstall.exe"'
    WriteRegStr HKLM "${UNINSTALL_KEY}" "QuietUninstallString" '"$INSTDIR\uninstall.exe" /S'
    WriteRegDWORD HKLM "${UNINSTALL_KEY}" "EstimatedSize" ${SIZE_KB}
    WriteRegDWORD HKLM "${UNINSTALL_KEY}" "NoModify" 1
    WriteRegDWORD HKLM "${UNINSTALL_KEY}" "NoRepair" 1
    ${If} ${FileExists} "$INSTDIR\KX-3.exe"
        WriteRegStr HKLM "${UNINSTALL_KEY}" "DisplayIcon" "$INSTDIR\KX-3.exe"
    ${EndIf}
SectionEnd

Function .onInit
    ; The installer is a 64-bit program: a 32-bit Windows refuses to start it at all. This is
    ; for a 64-bit Windows that reports itself otherwise (a compatibility layer).
    ${IfNot} ${RunningX64}
        MessageBox MB_ICONSTOP "${PRODUCT} needs a 64-bit Windows (10 or 11)." /SD IDOK
        Abort
    ${EndIf}
    SetRegView 64
    ; /ADDTOPATH ticks the PATH entry, for a silent install that wants it.
    ${GetParameters} $0
    ClearErrors
    ${GetOptions} $0 "/ADDTOPATH" $1
    ${IfNot} ${Errors}
        !insertmacro SelectSection ${SecPath}
    ${EndIf}
    ; Upgrading keeps the folder the user chose last time.
    ReadRegStr $0 HKLM "${UNINSTALL_KEY}" "InstallLocation"
    ${If} $0 != ""
        StrCpy $INSTDIR $0
    ${EndIf}
FunctionEnd

!insertmacro MUI_FUNCTION_DESCRIPTION_BEGIN
    !insertmacro MUI_DESCRIPTION_TEXT ${SecVst3} "The plug-in, in $COMMONFILES64\VST3\KX-3.vst3."
    !insertmacro MUI_DESCRIPTION_TEXT ${SecStandalone} "KX-3.exe, which runs without a host, and its Start menu entry."
    !insertmacro MUI_DESCRIPTION_TEXT ${SecRender} "kx3-render.exe, which cleans recordings from the command line."
    !insertmacro MUI_DESCRIPTION_TEXT ${SecPath} "Lets you type kx3-render in a new command window without its folder."
!insertmacro MUI_FUNCTION_DESCRIPTION_END

; Only what the installer put down: named files, then their folders when nothing else is left in
; them, so another plug-in in the VST3 folder or a file of the user's beside KX-3 stays.
Section "Uninstall"
    ReadRegDWORD $0 HKLM "${UNINSTALL_KEY}" "AddedToPath"
    ${If} $0 == 1
        ReadRegStr $1 HKCU "Environment" "Path"
        ${UnStrRep} $1 "$1" ";$INSTDIR" ""
        ${UnStrRep} $1 "$1" "$INSTDIR;" ""
        ${If} $1 == "$INSTDIR"
            DeleteRegValue HKCU "Environment" "Path"
        ${Else}
            WriteRegExpandStr HKCU "Environment" "Path" "$1"
        ${EndIf}
        SendMessage ${HWND_BROADCAST} ${WM_WININICHANGE} 0 "STR:Environment" /TIMEOUT=2000
    ${EndIf}

    !include "${STAGING}/remove-vst3.nsh"
    !include "${STAGING}/remove-licences.nsh"
    SetShellVarContext all
    Delete "$SMPROGRAMS\${PRODUCT}.lnk"
    Delete "$INSTDIR\KX-3.exe"
    Delete "$INSTDIR\kx3-render.exe"
    Delete "$INSTDIR\uninstall.exe"
    RMDir "$INSTDIR"
    ${If} $INSTDIR == "$PROGRAMFILES64\${PUBLISHER}\${PRODUCT}"
        RMDir "$PROGRAMFILES64\${PUBLISHER}"
    ${EndIf}
    DeleteRegKey HKLM "${UNINSTALL_KEY}"
SectionEnd
