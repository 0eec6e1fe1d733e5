#!/usr/bin/env bash
# Fills a program folder and its Wine prefix for the demo and the end-to-end
# runs, then checks that nothing the program loads is missing: a missing
# stand-in makes the program show a system-modal box that waits for ever, so
# here it is a set-up error instead.
#   program-folder.sh <stage folder> <program folder> <prefix> <API stand-in state folder>
# The program folder gets the staged stand-ins, "qmmbr.dat", and the API
# stand-in's "service.ini" and "dk.ini"; the prefix gets the Windows tools and
# fmifs.dll in system32 and "config.ini" ("sid") and "appset.ini" under
# ProgramData\QMVelmoraReNew, with the account module's settings.
set -euo pipefail
stage=$1 program=$2 prefix=$3 api=$4
here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
fail() { echo "set-up error: $*" >&2; exit 2; }

system32="$prefix/drive_c/windows/system32"
[[ -d "$system32" ]] || fail "no Wine prefix at $prefix (scripts/wine-prefix.sh makes one)"
[[ -d "$stage/program" && -d "$stage/system32" ]] || fail "nothing staged in $stage (build the demo_stage target)"
[[ -f "$api/service.ini" && -f "$api/dk.ini" && -f "$api/account.ini" ]] \
  || fail "the API stand-in has not written service.ini, dk.ini and account.ini into $api"

mkdir -p "$program"
cp -rf "$stage/program/." "$program/"
cp -f "$api/service.ini" "$api/dk.ini" "$program/"
python3 -B "$here/bootdata.py" write "$program/qmmbr.dat"
cp -f "$stage/system32/"* "$system32/"

data="$prefix/drive_c/ProgramData/QMVelmoraReNew"
mkdir -p "$data"
# UTF-16LE with a byte-order mark, as the program's INI class keeps them.
write_ini() { printf '\xff\xfe'; printf '%s' "$1" | iconv -f UTF-8 -t UTF-16LE; }
[[ -f "$data/config.ini" ]] || write_ini $'[App]\r\nsid=001\r\n' > "$data/config.ini"
[[ -f "$data/appset.ini" ]] || write_ini $'[OnlineRenew]\r\n[UDiskRenew]\r\n' > "$data/appset.ini"
# The account module's settings (beside config.ini): the download headers the
# API stand-in expects back, from its account.ini, and any "key=value" lines
# of DEMO_ACCOUNT_SETTINGS (the flows' modes, for example).
ini_value() { sed -n "s/^$1=//p" "$api/account.ini" | tr -d '\r' | head -1; }
settings=$'[settings]\r\n'"downloadUA=$(ini_value downloadUA)"$'\r\n'"downloadToken=$(ini_value downloadToken)"$'\r\n'
while IFS= read -r line; do
  [[ -n "$line" ]] && settings+="$line"$'\r\n'
done <<< "${DEMO_ACCOUNT_SETTINGS:-}"
write_ini "$settings" > "$data/accountmod_settings.ini"

# Everything the program or its tools load, checked last.
need=(
  "$program/QMVelmoraReNew.exe" "$program/dk.dll" "$program/dk.ini" "$program/service.ini" "$program/7z.exe"
  "$program/node.dll" "$program/accountmod.dll" "$program/xllegacy.dll" "$program/ZiZedirUvuzira.exe"
  "$program/qmmbr.dat" "$program/x64/QMDuvEzoduPE.exe" "$program/x86/QMDuvEzoduPE.exe"
  "$system32/bcdedit.exe" "$system32/dism.exe" "$system32/shutdown.exe" "$system32/fmifs.dll"
  "$system32/velmora-dism-7z.exe" "$system32/wimlib-imagex.exe" "$system32/winebrowser.exe"
  "$data/config.ini" "$data/appset.ini"
)
# ...and every stand-in staged, whatever the build carries.
while IFS= read -r -d '' f; do need+=("$program/${f#"$stage/program/"}"); done \
  < <(find "$stage/program" -type f -print0)
missing=()
for f in "${need[@]}"; do [[ -s "$f" ]] || missing+=("$f"); done
if ((${#missing[@]})); then
  printf 'set-up error: missing %s\n' "${missing[@]}" >&2
  exit 2
fi
# Every *_host/*_url key of service.ini must point at loopback: nothing leaves this machine.
if grep -aiE '^[a-z_]*(_host|_url)[[:space:]]*=' "$program/service.ini" | grep -avE '=[[:space:]]*(https?://)?(127\.0\.0\.1|localhost)([:/]|[[:space:]]*$)'; then
  fail "service.ini names a host that is not on loopback"
fi
echo "program folder ready: $program"
