; SPDX-License-Identifier: MIT
; Per-user installer of the TavoraAI desktop shell: no administrator rights,
; installs under the user's local programs folder, one Start-menu entry and
; an uninstaller. Built by the `installer` target of the Windows build:
;   makensis -DVERSION=... -DSHELL_EXE=... -DICON=... -DCOMPANY=... -DOUTFILE=... [-DLOADER_DLL=...]
;            [-DSIGN=command] tavora.nsi
; SIGN signs a PE file in place (its path is the last argument): the
; uninstaller before it goes into the installer, then the installer itself.

Unicode true
Target amd64-unicode
SetCompressor /SOLID lzma
RequestExecutionLevel user
; Installed files get the time of installation, not the build's: the same
; sources then give the same installer.
SetDateSave off

!ifdef SIGN
  !uninstfinalize '"${SIGN}" "%1"' = 0
  !finalize '"${SIGN}" "%1"' = 0
!endif

!define PRODUCT "TavoraAI"
!define UNINSTALL_KEY "Software\Microsoft\Windows\CurrentVersion\Uninstall\${PRODUCT}"

; The installer and the uninstaller speak the user's language where it is one
; of these, English otherwise (the first one loaded).
LoadLanguageFile "${NSISDIR}\Contrib\Language files\English.nlf"
LoadLanguageFile "${NSISDIR}\Contrib\Language files\SimpChinese.nlf"

LangString DIR_TEXT ${LANG_ENGLISH} \
  "${PRODUCT} will be installed for your user account only, in the folder below. No administrator rights are needed."
LangString DIR_TEXT ${LANG_SIMPCHINESE} \
  "${PRODUCT} 将只为当前用户安装到下面的文件夹中，无需管理员权限。"
LangString UNINSTALL_TEXT ${LANG_ENGLISH} \
  "${PRODUCT} will be removed from this computer. Your sign-in and browsing data stay in your user profile."
LangString UNINSTALL_TEXT ${LANG_SIMPCHINESE} \
  "将从这台电脑上移除 ${PRODUCT}。登录信息和浏览数据仍保留在您的用户配置文件中。"
LangString SHORTCUT_TEXT ${LANG_ENGLISH} "Desktop client of the ${PRODUCT} cloud workbench"
LangString SHORTCUT_TEXT ${LANG_SIMPCHINESE} "${PRODUCT} 云端工作台的桌面客户端"

Name "${PRODUCT}"
OutFile "${OUTFILE}"
Icon "${ICON}"
UninstallIcon "${ICON}"
InstallDir "$LOCALAPPDATA\Programs\${PRODUCT}"
DirText "$(DIR_TEXT)"
UninstallText "$(UNINSTALL_TEXT)"
VIProductVersion "${VERSION}.0"
!macro VERSION_STRINGS LANG DESCRIPTION
  VIAddVersionKey /LANG=${LANG} "ProductName" "${PRODUCT}"
  VIAddVersionKey /LANG=${LANG} "CompanyName" "${COMPANY}"
  VIAddVersionKey /LANG=${LANG} "FileDescription" "${DESCRIPTION}"
  VIAddVersionKey /LANG=${LANG} "FileVersion" "${VERSION}"
  VIAddVersionKey /LANG=${LANG} "ProductVersion" "${VERSION}"
  VIAddVersionKey /LANG=${LANG} "LegalCopyright" "${COMPANY}"
!macroend
!insertmacro VERSION_STRINGS ${LANG_ENGLISH} "${PRODUCT} Setup"
!insertmacro VERSION_STRINGS ${LANG_SIMPCHINESE} "${PRODUCT} 安装程序"

Page directory
Page instfiles
UninstPage uninstConfirm
UninstPage instfiles

Function .onInit
  SetShellVarContext current
FunctionEnd

Function un.onInit
  SetShellVarContext current
FunctionEnd

Section "Install"
  SetOutPath "$INSTDIR"
  File "/oname=tavora-shell.exe" "${SHELL_EXE}"
!ifdef LOADER_DLL
  File "/oname=WebView2Loader.dll" "${LOADER_DLL}"
!endif
  WriteUninstaller "$INSTDIR\uninstall.exe"
  CreateShortcut "$SMPROGRAMS\${PRODUCT}.lnk" "$INSTDIR\tavora-shell.exe" "" "" 0 \
    SW_SHOWNORMAL "" "$(SHORTCUT_TEXT)"

  WriteRegStr HKCU "${UNINSTALL_KEY}" "DisplayName" "${PRODUCT}"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "DisplayVersion" "${VERSION}"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "Publisher" "${COMPANY}"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "DisplayIcon" "$INSTDIR\tavora-shell.exe"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "InstallLocation" "$INSTDIR"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "UninstallString" '"$INSTDIR\uninstall.exe"'
  WriteRegStr HKCU "${UNINSTALL_KEY}" "QuietUninstallString" '"$INSTDIR\uninstall.exe" /S'
  WriteRegDWORD HKCU "${UNINSTALL_KEY}" "NoModify" 1
  WriteRegDWORD HKCU "${UNINSTALL_KEY}" "NoRepair" 1
SectionEnd

; The web view's profile (cookies, storage) stays: it belongs to the user.
Section "Uninstall"
  Delete "$SMPROGRAMS\${PRODUCT}.lnk"
  Delete "$INSTDIR\tavora-shell.exe"
  Delete "$INSTDIR\WebView2Loader.dll"
  Delete "$INSTDIR\uninstall.exe"
  RMDir "$INSTDIR"
  DeleteRegKey HKCU "${UNINSTALL_KEY}"
SectionEnd
