; Quelm_File_Setup.exe: a per-user installer that needs no administrator. build-installer.sh runs
; makensis with QUELM_VERSION, QUELM_ICON, QUELM_SIDEBAR (the finish page's picture), QUELM_FILES
; (the staged files, as the macros QUELM_INSTALL_FILES and QUELM_REMOVE_FILES), QUELM_OUTFILE and
; QUELM_SIGN (sign.sh) defined.
; Options: /S silent, /D=FOLDER the target folder (last; quoted as a whole when it has blanks),
; /LAUNCH start the program when done (for silent updates).
; The user's profiles (registry, Credential Manager) and known hosts (%LOCALAPPDATA%\quelm-file)
; are never touched: only the files listed here are written and removed.

; A 64-bit installer for a 64-bit program: it also runs where Windows (or Wine) has no 32-bit layer.
Target amd64-unicode
ManifestDPIAware true
SetCompressor /SOLID lzma
RequestExecutionLevel user

!define PRODUCT "Quelm File"
!define EXE "quelm-file.exe"
!define PUBLISHER "Quelm File developers"
!define UNINSTALL_KEY "Software\Microsoft\Windows\CurrentVersion\Uninstall\QuelmFile"
; How long the installer waits for a running copy to end (an update starts it as the old one ends).
!define WAIT_STEPS 40
!define WAIT_STEP_MS 250

!include "MUI2.nsh"
!include "FileFunc.nsh"
!include "${QUELM_FILES}"
; The uninstaller is signed as the installer is (or left unsigned, and sign.sh says so).
!uninstfinalize '"${QUELM_SIGN}" "%1" Uninstall.exe'

Name "${PRODUCT}"
OutFile "${QUELM_OUTFILE}"
InstallDir "$LOCALAPPDATA\Programs\${PRODUCT}"
; An update goes where the program already is.
InstallDirRegKey HKCU "${UNINSTALL_KEY}" "InstallLocation"
BrandingText "${PRODUCT} ${QUELM_VERSION}"

VIProductVersion "${QUELM_VERSION}.0"
VIAddVersionKey "ProductName" "${PRODUCT}"
VIAddVersionKey "ProductVersion" "${QUELM_VERSION}"
VIAddVersionKey "FileVersion" "${QUELM_VERSION}"
VIAddVersionKey "FileDescription" "${PRODUCT} Setup"
VIAddVersionKey "CompanyName" "${PUBLISHER}"
VIAddVersionKey "LegalCopyright" "Copyright 2026 the Quelm File developers"

!define MUI_ICON "${QUELM_ICON}"
!define MUI_UNICON "${QUELM_ICON}"
!define MUI_WELCOMEFINISHPAGE_BITMAP "${QUELM_SIDEBAR}"
!define MUI_UNWELCOMEFINISHPAGE_BITMAP "${QUELM_SIDEBAR}"
!define MUI_ABORTWARNING
!define MUI_FINISHPAGE_RUN "$INSTDIR\${EXE}"
!define MUI_FINISHPAGE_RUN_TEXT "Start ${PRODUCT}"

!insertmacro MUI_PAGE_DIRECTORY
!insertmacro MUI_PAGE_INSTFILES
!insertmacro MUI_PAGE_FINISH
!insertmacro MUI_UNPAGE_CONFIRM
!insertmacro MUI_UNPAGE_INSTFILES
!insertmacro MUI_LANGUAGE "English"

; NSIS reads /D= only unquoted, but a program that starts the installer with an argument list (the
; update does) quotes an argument with blanks as a whole: "/D=C:\My Apps\Quelm File".
Function .onInit
    ${GetParameters} $0
    StrLen $2 $0
    StrCpy $1 0
    find:
        IntCmp $1 $2 done 0 done
        StrCpy $3 $0 4 $1
        StrCmpS $3 '"/D=' found
        IntOp $1 $1 + 1
        Goto find
    found:
        IntOp $1 $1 + 4
        StrCpy $3 $0 "" $1
        StrCpy $4 0
    closing:
        StrCpy $5 $3 1 $4
        StrCmp $5 "" done
        StrCmp $5 '"' 0 +3
            StrCpy $INSTDIR $3 $4
            Goto done
        IntOp $4 $4 + 1
        Goto closing
    done:
FunctionEnd

; Leaves "1" on the stack when the program in $INSTDIR can be replaced, waiting for a running copy
; to end for up to WAIT_STEPS x WAIT_STEP_MS; "0" when it still runs.
!macro QUELM_WAIT_FUNCTION PREFIX
Function ${PREFIX}QuelmWaitForProgram
    Push $0
    Push $1
    StrCpy $1 0
    try:
        IfFileExists "$INSTDIR\${EXE}" 0 free
        ClearErrors
        ; Windows refuses to open a running program's file for writing.
        FileOpen $0 "$INSTDIR\${EXE}" a
        IfErrors busy
        FileClose $0
        Goto free
    busy:
        IntCmp $1 0 0 +2 +2
        DetailPrint "Waiting for ${PRODUCT} to close…"
        IntCmp $1 ${WAIT_STEPS} running
        IntOp $1 $1 + 1
        Sleep ${WAIT_STEP_MS}
        Goto try
    free:
        StrCpy $0 1
        Goto done
    running:
        StrCpy $0 0
    done:
    Pop $1
    Exch $0
FunctionEnd
!macroend
!insertmacro QUELM_WAIT_FUNCTION ""
!insertmacro QUELM_WAIT_FUNCTION "un."

; A file that a running copy still holds cannot be overwritten, but it can be renamed: it is moved
; aside as NAME.N.old, and the next install or the uninstaller removes it.
Function QuelmMoveAsideIfBusy
    Exch $0
    Push $1
    Push $2
    IfFileExists "$0" 0 done
    ClearErrors
    FileOpen $1 "$0" a
    IfErrors busy
    FileClose $1
    Goto done
    busy:
        StrCpy $2 1
    find_free_name:
        IfFileExists "$0.$2.old" 0 move
        IntOp $2 $2 + 1
        Goto find_free_name
    move:
        Rename "$0" "$0.$2.old"
    done:
    Pop $2
    Pop $1
    Pop $0
FunctionEnd

!macro QuelmInstallFile TARGET SOURCE
    Delete "$INSTDIR\${TARGET}.*.old"
    Push "$INSTDIR\${TARGET}"
    Call QuelmMoveAsideIfBusy
    File "/oname=$INSTDIR\${TARGET}" "${SOURCE}"
!macroend

!macro QuelmRemoveFile TARGET
    Delete "$INSTDIR\${TARGET}"
    Delete "$INSTDIR\${TARGET}.*.old"
!macroend

Section "Install"
    SetOutPath "$INSTDIR"
    Call QuelmWaitForProgram
    Pop $0
    StrCmp $0 1 +2
        DetailPrint "${PRODUCT} is still running: the new version starts the next time it is opened."
    !insertmacro QUELM_INSTALL_FILES
    WriteUninstaller "$INSTDIR\Uninstall.exe"

    CreateShortcut "$SMPROGRAMS\${PRODUCT}.lnk" "$INSTDIR\${EXE}" "" "$INSTDIR\${EXE}" 0

    WriteRegStr HKCU "${UNINSTALL_KEY}" "DisplayName" "${PRODUCT}"
    WriteRegStr HKCU "${UNINSTALL_KEY}" "DisplayVersion" "${QUELM_VERSION}"
    WriteRegStr HKCU "${UNINSTALL_KEY}" "Publisher" "${PUBLISHER}"
    WriteRegStr HKCU "${UNINSTALL_KEY}" "DisplayIcon" "$INSTDIR\${EXE},0"
    WriteRegStr HKCU "${UNINSTALL_KEY}" "InstallLocation" "$INSTDIR"
    WriteRegStr HKCU "${UNINSTALL_KEY}" "UninstallString" '"$INSTDIR\Uninstall.exe"'
    WriteRegStr HKCU "${UNINSTALL_KEY}" "QuietUninstallString" '"$INSTDIR\Uninstall.exe" /S'
    WriteRegDWORD HKCU "${UNINSTALL_KEY}" "NoModify" 1
    WriteRegDWORD HKCU "${UNINSTALL_KEY}" "NoRepair" 1
    ${GetSize} "$INSTDIR" "/S=0K" $0 $1 $2
    WriteRegDWORD HKCU "${UNINSTALL_KEY}" "EstimatedSize" $0

    ${GetParameters} $0
    ClearErrors
    ${GetOptions} $0 "/LAUNCH" $1
    IfErrors +2
        Exec '"$INSTDIR\${EXE}"'
SectionEnd

Section "Uninstall"
    retry:
    Call un.QuelmWaitForProgram
    Pop $0
    StrCmp $0 1 remove
    MessageBox MB_RETRYCANCEL|MB_ICONEXCLAMATION "${PRODUCT} is still running. Close it, then choose Retry." \
        /SD IDCANCEL IDRETRY retry
    Abort "${PRODUCT} is still running."
    remove:
    !insertmacro QUELM_REMOVE_FILES
    Delete "$INSTDIR\Uninstall.exe"
    Delete "$SMPROGRAMS\${PRODUCT}.lnk"
    RMDir "$INSTDIR"
    DeleteRegKey HKCU "${UNINSTALL_KEY}"
SectionEnd
