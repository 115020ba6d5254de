; The installer's and the uninstaller's own steps, included into CPack's NSIS
; script (CPACK_NSIS_DEFINES in windows.cmake), which calls them from its
; sections before they change anything.
;
; Windows does not let a running program's executable, nor the DLLs it has
; loaded, be opened for writing or deleted; NSIS would skip such a file and
; report success. So both first look for an installed file that cannot be
; opened for writing, and while there is one they ask the player to close the
; launcher (Retry, Cancel); run silently (/S) they give up at once, with the
; exit code 2, before anything has changed.
;
; The uninstaller then removes the installed files itself. Whatever is still
; in use (a file that a program opened in the meantime) is scheduled for
; removal at the next restart; the uninstaller says so, exits with 3010
; (restart required) and leaves the launcher listed among the installed
; programs, with its uninstaller, so that it can be uninstalled for good after
; the restart. Only when every file is gone does CPack's part remove the
; shortcuts and the Apps entry.
;
; An update runs the installed version's uninstaller only after the check,
; and stops when that uninstaller fails, so a refused update leaves the old
; install whole.

!include FileFunc.nsh
!include LogicLib.nsh
; The list of the installed files, made by installed-files.cmake.
!include "${INST_DIR}-files.nsh"

!define LAUNCHER_UNINSTALL_KEY \
    "Software\Microsoft\Windows\CurrentVersion\Uninstall\${LAUNCHER_REGISTRY_KEY}"
!define LAUNCHER_EXIT_RESTART_REQUIRED 3010

; $R9 := the first installed file under $R0 that is in use, or "".
!macro LauncherFindInUse file
  ${If} $R9 == ""
  ${AndIf} ${FileExists} "$R0\${file}"
    ClearErrors
    FileOpen $R8 "$R0\${file}" a
    ${If} ${Errors}
      StrCpy $R9 "$R0\${file}"
    ${Else}
      FileClose $R8
    ${EndIf}
  ${EndIf}
!macroend

!macro LauncherDeleteFile file
  Delete /REBOOTOK "$INSTDIR\${file}"
!macroend

!macro LauncherDeleteFolder folder
  RMDir /REBOOTOK "$INSTDIR\${folder}"
!macroend

; Both the installer and the uninstaller need these; NSIS wants the
; uninstaller's functions to be named un.*.
!macro LauncherInUseFunctions un
  ; Returns once no installed file under $R0 is in use; aborts the install or
  ; uninstall when the player cancels, and at once when run silently.
  Function ${un}LauncherWaitUntilClosed
    retry:
      StrCpy $R9 ""
      !insertmacro LauncherInstalled_files LauncherFindInUse
      ${If} $R9 != ""
        DetailPrint "In use: $R9"
        MessageBox MB_RETRYCANCEL|MB_ICONEXCLAMATION \
          "${LAUNCHER_PRODUCT} is running: $R9 is in use.$\n$\n\
Close the launcher, then choose Retry. Cancel leaves the launcher as it is." \
          /SD IDCANCEL IDRETRY retry
        Abort "${LAUNCHER_PRODUCT} is running; nothing was changed."
      ${EndIf}
  FunctionEnd
!macroend
!insertmacro LauncherInUseFunctions ""
!insertmacro LauncherInUseFunctions "un."

; The installer's step before its files: the installed version (where the
; Apps entry says it is) and the target folder must not be in use; then the
; installed version is uninstalled, by a copy of its uninstaller so that it
; can remove itself, and the install goes on only when that succeeded.
!macro LauncherBeforeInstall
  ReadRegStr $R1 HKLM "${LAUNCHER_UNINSTALL_KEY}" "UninstallString"
  ; CPack writes the path of Uninstall.exe in quotes.
  StrCpy $R5 $R1 1
  ${If} $R5 == '"'
    StrCpy $R1 $R1 "" 1
    StrCpy $R1 $R1 -1
  ${EndIf}
  StrCpy $R2 ""
  ${If} $R1 != ""
  ${AndIf} ${FileExists} $R1
    ${GetParent} $R1 $R2
    StrCpy $R0 $R2
    Call LauncherWaitUntilClosed
  ${EndIf}
  StrCpy $R0 $INSTDIR
  Call LauncherWaitUntilClosed
  ${If} $R2 != ""
    DetailPrint "Removing the installed version from $R2"
    InitPluginsDir
    CopyFiles /SILENT $R1 "$PLUGINSDIR\installed-uninstall.exe"
    StrCpy $R3 ""
    ClearErrors
    ExecWait '"$PLUGINSDIR\installed-uninstall.exe" /S _?=$R2' $R3
    ${If} ${Errors}
    ${OrIf} $R3 != 0
      ${If} $R3 == ${LAUNCHER_EXIT_RESTART_REQUIRED}
        StrCpy $R4 "Some of its files are in use and are removed when Windows restarts. \
Restart Windows, then run this installer again."
      ${Else}
        StrCpy $R4 "Its uninstaller ended with exit code $R3."
      ${EndIf}
      MessageBox MB_OK|MB_ICONSTOP \
        "The installed ${LAUNCHER_PRODUCT} could not be removed. $R4$\n$\nNothing was installed." \
        /SD IDOK
      Abort "The installed version could not be removed; nothing was installed."
    ${EndIf}
    ; Its uninstaller may have removed the folder.
    SetOutPath $INSTDIR
  ${EndIf}
!macroend

!macro LauncherBeforeUninstall
  StrCpy $R0 $INSTDIR
  Call un.LauncherWaitUntilClosed
  !insertmacro LauncherInstalled_files LauncherDeleteFile
  !insertmacro LauncherInstalled_folders LauncherDeleteFolder
  ${If} ${RebootFlag}
    MessageBox MB_OK|MB_ICONEXCLAMATION \
      "Some files of ${LAUNCHER_PRODUCT} are in use. They are removed when Windows restarts.$\n$\n\
Until then the launcher stays listed among the installed programs: after the restart, \
uninstall it once more to remove that entry and its Start-menu folder." \
      /SD IDOK
    SetErrorLevel ${LAUNCHER_EXIT_RESTART_REQUIRED}
    Abort "Files in use are removed at the next restart."
  ${EndIf}
!macroend
