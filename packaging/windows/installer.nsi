; The installer of Зорвенд for 64-bit Windows, in Russian: the bundle into
; Program Files (for all users) or into %LOCALAPPDATA%\Programs (for the
; current user only, no administrator rights needed), a Start menu folder
; with the program and the manual of zorvend-say (zorvend-say.html), a
; desktop shortcut when chosen, and an uninstaller registered with Windows.
; The uninstaller removes exactly the files the installer wrote, by name.
;
; Made by packaging/windows/packages.cmake (the windows_packages target):
;   makensis -INPUTCHARSET UTF8 -DVERSION=0.1.0 -DBUNDLE_KB=25700 \
;     -DFILES=install-files.nsh -DUNFILES=uninstall-files.nsh \
;     -DLICENSE=LICENSE.txt -DICON=ailogo.ico -DPUBLISHER=... \
;     -DOUTFILE=zorvend-0.1.0-setup.exe installer.nsi
;
; Command line: /S silent; /CurrentUser installs for the current user only
; (the default without administrator rights), /AllUsers for all users;
; /Desktop adds the desktop shortcut in a silent install; /D=FOLDER, last,
; another folder. The uninstaller takes /S too.
;
; While Зорвенд runs, neither installs nor uninstalls: it asks to close it
; (Retry, Cancel), or when silent ends at once with status 2, having changed
; nothing.
;
; One install at a time: an earlier one, for all users or for the current
; user, in this folder or another, is uninstalled first (a reinstall
; elsewhere moves it).
;
; The uninstaller started as registered works from a copy of itself in Temp
; and ends at once, with status 0: the copy removes the install a moment
; later. A script that waits for the uninstall and needs its status runs it
; in place, `"FOLDER\uninstall.exe" /AllUsers /S _?=FOLDER` (the folder
; last, unquoted): it ends when everything but its own file is gone, with
; status 2 when Зорвенд runs, and the script deletes FOLDER\uninstall.exe
; and the folder, if left empty, after it; so does the installer with an
; earlier install.

Unicode true
Target amd64-unicode
SetCompressor /SOLID lzma
ManifestDPIAware true

!define NAME "Зорвенд"
!define UNINSTALL_KEY "Software\Microsoft\Windows\CurrentVersion\Uninstall\Zorvend"
!define UNINSTALLER "uninstall.exe"
; The Start menu's link to zorvend-say.html, the manual of the command line.
!define MANUAL "Руководство zorvend-say"
; Held by every running zorvend.exe from its start (app/instance_windows.cpp).
!define RUNNING_MUTEX "Local\Zorvend.Running"

Name "${NAME}"
OutFile "${OUTFILE}"
BrandingText "${NAME} ${VERSION}"
ShowInstDetails show
ShowUninstDetails show

; For all users with administrator rights, else for the current user; the
; choice of an earlier install is kept (its key names the folder).
!define MULTIUSER_EXECUTIONLEVEL Highest
!define MULTIUSER_MUI
!define MULTIUSER_INSTALLMODE_COMMANDLINE
!define MULTIUSER_USE_PROGRAMFILES64
!define MULTIUSER_INSTALLMODE_INSTDIR "${NAME}"
!define MULTIUSER_INSTALLMODE_INSTDIR_REGISTRY_KEY "${UNINSTALL_KEY}"
!define MULTIUSER_INSTALLMODE_INSTDIR_REGISTRY_VALUENAME "InstallLocation"
!define MULTIUSER_INSTALLMODE_DEFAULT_REGISTRY_KEY "${UNINSTALL_KEY}"
!define MULTIUSER_INSTALLMODE_DEFAULT_REGISTRY_VALUENAME "InstallLocation"
!include MultiUser.nsh
!include MUI2.nsh
!include FileFunc.nsh
!include Sections.nsh
!include LogicLib.nsh

!define MUI_ICON "${ICON}"
!define MUI_UNICON "${ICON}"
!define MUI_ABORTWARNING
!define MUI_COMPONENTSPAGE_NODESC
!define MUI_FINISHPAGE_RUN
!define MUI_FINISHPAGE_RUN_TEXT "Запустить ${NAME}"
!define MUI_FINISHPAGE_RUN_FUNCTION StartProgram

!insertmacro MUI_PAGE_WELCOME
!insertmacro MUI_PAGE_LICENSE "${LICENSE}"
!insertmacro MULTIUSER_PAGE_INSTALLMODE
!insertmacro MUI_PAGE_COMPONENTS
!insertmacro MUI_PAGE_DIRECTORY
!insertmacro MUI_PAGE_INSTFILES
!insertmacro MUI_PAGE_FINISH

!insertmacro MUI_UNPAGE_CONFIRM
!insertmacro MUI_UNPAGE_INSTFILES

!insertmacro MUI_LANGUAGE "Russian"

VIProductVersion "${VERSION}.0"
VIAddVersionKey /LANG=${LANG_RUSSIAN} "ProductName" "${NAME}"
VIAddVersionKey /LANG=${LANG_RUSSIAN} "ProductVersion" "${VERSION}"
VIAddVersionKey /LANG=${LANG_RUSSIAN} "FileVersion" "${VERSION}"
VIAddVersionKey /LANG=${LANG_RUSSIAN} "FileDescription" "Установка программы ${NAME}"
VIAddVersionKey /LANG=${LANG_RUSSIAN} "CompanyName" "${PUBLISHER}"
VIAddVersionKey /LANG=${LANG_RUSSIAN} "LegalCopyright" "MIT License"

; Uninstalls the install that the uninstall key of ROOT (HKLM or HKCU, for
; MODE AllUsers or CurrentUser) names, if any: its uninstaller run silently
; in place, so that it has ended when ExecWait returns; then that file and
; its folder, if left empty. A key whose uninstaller is gone names nothing
; any more and goes. Ends the installer with status 2 when the uninstall
; fails.
!macro REPLACE_INSTALL ROOT MODE
  ReadRegStr $0 ${ROOT} "${UNINSTALL_KEY}" "InstallLocation"
  ${If} $0 != ""
    ${If} ${FileExists} "$0\${UNINSTALLER}"
      DetailPrint "Удаление прежней установки из $0"
      ClearErrors
      ExecWait '"$0\${UNINSTALLER}" /${MODE} /S _?=$0' $1
      ${If} ${Errors}
      ${OrIf} $1 != 0
        MessageBox MB_OK|MB_ICONSTOP \
          "Не удалось удалить прежнюю установку ${NAME} из папки «$0».$\r$\n$\r$\nУдалите её и запустите установку снова." \
          /SD IDOK
        SetErrorLevel 2
        Quit
      ${EndIf}
      Delete "$0\${UNINSTALLER}"
      RMDir "$0"
    ${Else}
      DeleteRegKey ${ROOT} "${UNINSTALL_KEY}"
    ${EndIf}
  ${EndIf}
!macroend

Section "!${NAME}" SecProgram
  SectionIn RO
  ; Again: it may have been started while the pages were shown.
  Call CloseRunning
  ; Not from a folder that is to go.
  SetOutPath "$TEMP"
  !insertmacro REPLACE_INSTALL HKLM AllUsers
  !insertmacro REPLACE_INSTALL HKCU CurrentUser
  !include "${FILES}"
  WriteUninstaller "$INSTDIR\${UNINSTALLER}"

  ; The shortcut's working folder is the output folder: the install folder,
  ; where the program finds ./ailogo.ico.
  SetOutPath "$INSTDIR"
  CreateDirectory "$SMPROGRAMS\${NAME}"
  CreateShortcut "$SMPROGRAMS\${NAME}\${NAME}.lnk" "$INSTDIR\zorvend.exe"
  CreateShortcut "$SMPROGRAMS\${NAME}\${MANUAL}.lnk" "$INSTDIR\zorvend-say.html"

  ; SHCTX is HKLM for all users and HKCU for the current user.
  WriteRegStr SHCTX "${UNINSTALL_KEY}" "DisplayName" "${NAME}"
  WriteRegStr SHCTX "${UNINSTALL_KEY}" "DisplayIcon" "$INSTDIR\zorvend.exe,0"
  WriteRegStr SHCTX "${UNINSTALL_KEY}" "DisplayVersion" "${VERSION}"
  WriteRegStr SHCTX "${UNINSTALL_KEY}" "Publisher" "${PUBLISHER}"
  WriteRegStr SHCTX "${UNINSTALL_KEY}" "InstallLocation" "$INSTDIR"
  WriteRegStr SHCTX "${UNINSTALL_KEY}" "UninstallString" \
    '"$INSTDIR\${UNINSTALLER}" /$MultiUser.InstallMode'
  WriteRegStr SHCTX "${UNINSTALL_KEY}" "QuietUninstallString" \
    '"$INSTDIR\${UNINSTALLER}" /$MultiUser.InstallMode /S'
  WriteRegDWORD SHCTX "${UNINSTALL_KEY}" "EstimatedSize" ${BUNDLE_KB}
  WriteRegDWORD SHCTX "${UNINSTALL_KEY}" "NoModify" 1
  WriteRegDWORD SHCTX "${UNINSTALL_KEY}" "NoRepair" 1
SectionEnd

Section /o "Ярлык на рабочем столе" SecDesktop
  SetOutPath "$INSTDIR"
  CreateShortcut "$DESKTOP\${NAME}.lnk" "$INSTDIR\zorvend.exe"
SectionEnd

; Whether the program file $0 is in use by a running program: then it cannot
; be opened for writing (a sharing violation), though anyone may read it.
; Sets $1 to 1 or 0.
!macro IN_USE un
Function ${un}InUse
  StrCpy $1 0
  ; GENERIC_WRITE, every share mode, OPEN_EXISTING: the last error comes on the stack.
  System::Call 'kernel32::CreateFileW(w r0, i 0x40000000, i 7, p 0, i 3, i 0, p 0) p.r2 ?e'
  Pop $3
  ${If} $2 == -1
    ${If} $3 == 32
      StrCpy $1 1
    ${EndIf}
  ${Else}
    System::Call 'kernel32::CloseHandle(p r2)'
  ${EndIf}
FunctionEnd
!macroend
!insertmacro IN_USE ""
!insertmacro IN_USE "un."

; Asks to close Зорвенд for as long as it runs: a copy anywhere in this
; session holds the mutex RUNNING_MUTEX, and a copy of $INSTDIR in any
; session keeps its program file in use. Cancel (at once when silent) ends
; the installer or the uninstaller with status 2, before it changes anything:
; called when it starts, before any page, and again before the first change.
!macro CLOSE_RUNNING un verb
Function ${un}CloseRunning
  retry:
    ; SYNCHRONIZE access, enough to learn that it exists.
    System::Call 'kernel32::OpenMutexW(i 0x00100000, i 0, w "${RUNNING_MUTEX}") p.r0'
    ${If} $0 != 0
      System::Call 'kernel32::CloseHandle(p r0)'
      StrCpy $1 1
    ${Else}
      StrCpy $0 "$INSTDIR\zorvend.exe"
      Call ${un}InUse
      ${If} $1 == 0
        StrCpy $0 "$INSTDIR\zorvend-say.exe"
        Call ${un}InUse
      ${EndIf}
    ${EndIf}
    ${If} $1 == 0
      Return
    ${EndIf}
    MessageBox MB_RETRYCANCEL|MB_ICONEXCLAMATION \
      "${NAME} сейчас запущен, и пока он работает, его файлы нельзя ${verb}.$\r$\n$\r$\nЗакройте ${NAME} и нажмите «Повторить»." \
      /SD IDCANCEL IDRETRY retry
    SetErrorLevel 2
    Quit
FunctionEnd
!macroend
!insertmacro CLOSE_RUNNING "" "заменить"
!insertmacro CLOSE_RUNNING "un." "удалить"

; The finish page's «Запустить Зорвенд»: through Explorer, so that the
; program runs as the user, not with the administrator rights of an install
; for all users (a program with them takes no files dropped from Explorer).
Function StartProgram
  Exec '"$WINDIR\explorer.exe" "$INSTDIR\zorvend.exe"'
FunctionEnd

Function .onInit
  SetRegView 64
  ; /D= sets $INSTDIR before this; the install mode would replace it.
  StrCpy $0 $INSTDIR
  !insertmacro MULTIUSER_INIT
  StrCmp $0 "" +2
    StrCpy $INSTDIR $0
  Call CloseRunning
  ${GetParameters} $1
  ClearErrors
  ${GetOptions} $1 "/Desktop" $2
  ${IfNot} ${Errors}
    !insertmacro SelectSection ${SecDesktop}
  ${EndIf}
FunctionEnd

Section "Uninstall"
  Call un.CloseRunning  ; again, after the confirmation page
  !include "${UNFILES}"
  Delete "$INSTDIR\${UNINSTALLER}"
  ; Only when empty: a folder the user has put files into stays, with them.
  RMDir "$INSTDIR"
  Delete "$SMPROGRAMS\${NAME}\${NAME}.lnk"
  Delete "$SMPROGRAMS\${NAME}\${MANUAL}.lnk"
  RMDir "$SMPROGRAMS\${NAME}"
  Delete "$DESKTOP\${NAME}.lnk"
  DeleteRegKey SHCTX "${UNINSTALL_KEY}"
SectionEnd

Function un.onInit
  SetRegView 64
  ; $INSTDIR is the uninstaller's own folder. Started without /AllUsers or
  ; /CurrentUser (from that folder), it removes the install it belongs to:
  ; the one whose key names its folder, whatever the other mode holds.
  StrCpy $0 $INSTDIR
  !insertmacro MULTIUSER_UNINIT
  ${If} $INSTDIR != $0
    ReadRegStr $1 HKCU "${UNINSTALL_KEY}" "InstallLocation"
    ReadRegStr $2 HKLM "${UNINSTALL_KEY}" "InstallLocation"
    ${If} $1 == $0
      Call un.MultiUser.InstallMode.CurrentUser
    ${ElseIf} $2 == $0
      Call un.MultiUser.InstallMode.AllUsers
      ${If} $MultiUser.InstallMode != "AllUsers"
        MessageBox MB_OK|MB_ICONSTOP "${NAME} установлен для всех пользователей: удалить его может только администратор." /SD IDOK
        Quit
      ${EndIf}
    ${EndIf}
    StrCpy $INSTDIR $0
  ${EndIf}
  Call un.CloseRunning
FunctionEnd
