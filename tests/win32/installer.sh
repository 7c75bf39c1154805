#!/usr/bin/env bash
# The installer under Wine, in a prefix and home of its own (winemenubuilder
# off: nothing reaches the desktop's menus). Wine's user is an
# administrator, so a plain /S installs for all users; /CurrentUser takes the
# per-user branch. Each time: silent install, the installed taledeck.exe
# from a new console through the PATH, the Start-menu shortcut, the Apps &
# Features entry, then a silent uninstall that leaves no installed file, and
# the user's state folder only when asked. A PATH too long for the
# installer's strings stays untouched.
# Usage: installer.sh DIST WORK
set -euo pipefail
dist=$(realpath "$1") work=$2
. "$dist/../windows-dist.env"
setup=$dist/taledeck-$TD_VERSION-setup.exe
[ -f "$setup" ] || { echo "no $setup: run make windows-dist"; exit 1; }
here=$(cd "$(dirname "$0")" && pwd)
rm -rf "$work" && mkdir -p "$work/home"
work=$(realpath "$work")
export HOME=$work/home WINEPREFIX=$work/prefix WINEDEBUG=-all
export WINEDLLOVERRIDES="winemenubuilder.exe=d;mscoree=;mshtml="
unset WINEPATH DISPLAY WAYLAND_DISPLAY
fail() { echo "installer: $*" >&2; exit 1; }
trap 'wineserver -k 2>/dev/null || true' EXIT
cd "$work"
wine cmd /c exit >/dev/null 2>&1 || true
wineserver -w

# win CMD...: a new console of the prefix; output without carriage returns.
win() { wine cmd /c "$@" 2>/dev/null | tr -d '\r'; }
# run_setup EXE ARGS...: waits for every process of the prefix (the
# uninstaller hands over to a copy of itself in the temporary folder).
run_setup() {
  local rc=0
  wine "$@" || rc=$?
  wineserver -w
  return $rc
}
reg_value() {  # reg_value KEY NAME [VIEW]: the value's data, or nothing
  wine reg query "$1" /v "$2" ${3:+/reg:$3} 2>/dev/null | tr -d '\r' |
    sed -n "s/^ *$2 *REG_[A-Z_]* *//p"
}
unix_of() { winepath -u "$1" 2>/dev/null; }
local_appdata=$(win echo %LOCALAPPDATA%)
appdata=$(win echo %APPDATA%)
programdata=$(win echo %ProgramData%)
[ -n "$local_appdata" ] && [ -n "$appdata" ] || fail "no profile folders in the prefix"
installed=$(cd "$dist/bin" && ls; echo README-windows.txt; echo uninstall.exe)
uninstall_key='HKLM\Software\Microsoft\Windows\CurrentVersion\Uninstall\taledeck'
system_env='HKLM\SYSTEM\CurrentControlSet\Control\Session Manager\Environment'
user_env='HKCU\Environment'

# check_installed SCOPE DIR MENU_FOLDER KEY ENV_KEY
check_installed() {
  local scope=$1 dir=$2 menu=$3 key=$4 env=$5 udir f link
  udir=$(unix_of "$dir")
  for f in $installed; do [ -f "$udir/$f" ] || fail "$scope: $dir\\$f not installed"; done
  [ "$(reg_value "$key" InstallLocation 32)" = "$dir" ] || fail "$scope: no Apps & Features entry for $dir"
  [ "$(reg_value "$key" UninstallString 32)" = "\"$dir\\uninstall.exe\"" ] || fail "$scope: wrong UninstallString"
  [ "$(reg_value "$key" DisplayVersion 32)" = "$TD_VERSION" ] || fail "$scope: wrong DisplayVersion"
  case ";$(reg_value "$env" Path);" in *";$dir;"*) ;; *) fail "$scope: $dir not on the PATH of $env" ;; esac
  # A new console finds the installed host through the PATH alone.
  [ "$(win taledeck version)" = "taledeck $TD_VERSION" ] || fail "$scope: taledeck version from a new console: $(win taledeck version)"
  link="$(unix_of "$menu")/Story player.lnk"
  [ -f "$link" ] || fail "$scope: no Start-menu entry in $menu"
  mapfile -t target < <(python3 "$here/lnk_target.py" "$link")
  [ "${target[0]}" = "$dir\\taledeck.exe" ] || fail "$scope: the shortcut points at ${target[0]}"
  [ "${target[1]}" = "serve --open" ] || fail "$scope: the shortcut runs '${target[1]}'"
}
# check_removed SCOPE DIR MENU_FOLDER KEY
check_removed() {
  local scope=$1 dir=$2 menu=$3 key=$4 udir f
  udir=$(unix_of "$dir")
  for f in $installed; do [ ! -e "$udir/$f" ] || fail "$scope: $dir\\$f left after the uninstall"; done
  [ ! -e "$udir" ] || fail "$scope: $dir left after the uninstall"
  [ ! -e "$(unix_of "$menu")/Story player.lnk" ] || fail "$scope: Start-menu entry left"
  [ -z "$(reg_value "$key" InstallLocation 32)" ] || fail "$scope: Apps & Features entry left"
}
# The user's state: kept by a plain uninstall, removed with /RemoveUserData.
state=$(unix_of "$local_appdata\\taledeck")
make_state() { mkdir -p "$state" && echo saved >"$state/state.txt"; }

# All users (Wine's user is an administrator).
system_path=$(reg_value "$system_env" Path)
make_state
run_setup "$setup" /S || fail "silent install for all users failed"
dir=$(reg_value "$uninstall_key" InstallLocation 32)
case "$dir" in *"Program Files"*\\taledeck) ;; *) fail "all users: installed in '$dir', not Program Files" ;; esac
check_installed "all users" "$dir" "$programdata\\Microsoft\\Windows\\Start Menu\\Programs" "$uninstall_key" "$system_env"
run_setup "$(unix_of "$dir\\uninstall.exe")" /S || fail "silent uninstall for all users failed"
check_removed "all users" "$dir" "$programdata\\Microsoft\\Windows\\Start Menu\\Programs" "$uninstall_key"
[ "$(reg_value "$system_env" Path)" = "$system_path" ] || fail "all users: the system PATH was not given back"
[ -f "$state/state.txt" ] || fail "all users: the uninstall took the user's state folder"
echo "all users: installed, run from a new console, uninstalled"

# The current user, with a PATH of their own that holds a variable.
user_key='HKCU\Software\Microsoft\Windows\CurrentVersion\Uninstall\taledeck'
own_path='%USERPROFILE%\bin;C:\tools'
wine reg add "$user_env" /v Path /t REG_EXPAND_SZ /d "$own_path" /f >/dev/null 2>&1
run_setup "$setup" /S /CurrentUser || fail "silent install for the current user failed"
dir="$local_appdata\\Programs\\taledeck"
check_installed "current user" "$dir" "$appdata\\Microsoft\\Windows\\Start Menu\\Programs" "$user_key" "$user_env"
[ "$(reg_value "$user_env" Path)" = "$own_path;$dir" ] || fail "current user: PATH is $(reg_value "$user_env" Path)"
[ -z "$(reg_value "$uninstall_key" InstallLocation 32)" ] || fail "current user: an all-users entry was written"
run_setup "$(unix_of "$dir\\uninstall.exe")" /S /RemoveUserData || fail "silent uninstall for the current user failed"
check_removed "current user" "$dir" "$appdata\\Microsoft\\Windows\\Start Menu\\Programs" "$user_key"
[ "$(reg_value "$user_env" Path)" = "$own_path" ] || fail "current user: PATH after the uninstall: $(reg_value "$user_env" Path)"
[ ! -e "$state" ] || fail "current user: /RemoveUserData left the state folder"
echo "current user: installed, run from a new console, uninstalled with the user's state"

# A PATH longer than the installer's 1024-character strings: left as it is.
long_path=$(python3 -c "print(';'.join('C:\\\\long\\\\folder%03d' % i for i in range(70)))")
wine reg add "$user_env" /v Path /t REG_EXPAND_SZ /d "$long_path" /f >/dev/null 2>&1
[ "$(reg_value "$user_env" Path)" = "$long_path" ] || fail "cannot set a long PATH in the prefix"
run_setup "$setup" /S /CurrentUser || fail "silent install with a long PATH failed"
[ "$(reg_value "$user_env" Path)" = "$long_path" ] || fail "a ${#long_path}-character PATH was changed"
[ "$(reg_value "$user_key" PathAdded 32)" = "0x0" ] || fail "a PATH left alone is recorded as changed"
run_setup "$(unix_of "$dir\\uninstall.exe")" /S || fail "silent uninstall with a long PATH failed"
[ "$(reg_value "$user_env" Path)" = "$long_path" ] || fail "the uninstall changed a ${#long_path}-character PATH"
check_removed "long PATH" "$dir" "$appdata\\Microsoft\\Windows\\Start Menu\\Programs" "$user_key"
echo "a ${#long_path}-character PATH: untouched by install and uninstall"

# Nothing reached the desktop's own menus.
[ ! -e "$HOME/.local/share/applications" ] || fail "Wine wrote desktop menu entries"
echo "installer: all checks passed"
