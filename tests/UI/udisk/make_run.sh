#!/usr/bin/env bash
# A making run of the USB flow on a 16 GiB disk image, checked from Linux.
#   make_run.sh <build folder> <work folder> <7z|dism> <win7|win10> [pull]
# Runs the host bridge (the disk's letters become real drives of the test
# prefix, FAT written into the image when the world ends) and the test
# program's UDiskMakeRun test (make command, downloads from the API stand-in,
# making page) on the image, then checks the disk from Linux: the work folder
# on "Qamor重装", the WinPE package on "QamorPE" and what its winpe.wim holds
# (wimlib-imagex), fsck.fat on both partitions. With "pull" the disk is
# pulled once the making page shows: the run must end on the missing-disk
# panel with nothing written onto the disk. Needs root, loop devices and FUSE.
set -euo pipefail
build="$(cd "$1" && pwd)"
workdir=$2 method=$3 family=$4 pull=${5:-}
here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
prefix="${VELMORA_WINEPREFIX:-${WINEPREFIX:-$build/wineprefix}}"
fail() { echo "FAIL: $*" >&2; exit 1; }
[[ -d "$prefix/dosdevices" ]] || fail "no Wine prefix at $prefix"
for tool in mdir mcopy fsck.fat wimlib-imagex 7zz sfdisk python3; do
  command -v "$tool" >/dev/null || fail "$tool is needed"
done
source "$here/../../../testworld/hostbridge/bridge-session.sh"
bridge_need_machine

rm -rf "$workdir"
mkdir -p "$workdir"
run="$(cd "$workdir" && pwd)"
loops=()
made_bootdata=""
cleanup() {
  bridge_stop || true
  [[ -n "$made_bootdata" ]] && rm -f "$made_bootdata"
  for d in "${loops[@]}"; do losetup -d "$d" 2>/dev/null || true; done
  # The 16 GiB image is sparse; the rest is kept for a failed check's reader.
  rm -f "$run/usb.img"
}
trap cleanup EXIT
trap 'echo "make run: stopped" >&2; exit 143' INT TERM

truncate -s 16G "$run/usb.img"
letters=""
for l in p q t u v w y; do
  [[ -e "$prefix/dosdevices/$l:" ]] && continue
  letters+=$l
  [[ ${#letters} -eq 2 ]] && break
done
[[ ${#letters} -eq 2 ]] || fail "no two free drive letters in the prefix"
bridge_start "$run/bridge" "$prefix" "$run"
# The boot data file beside the program (here the test program), as the
# product ships it.
bootdata="$build/tests/bin/qmmbr.dat"
if [[ ! -e "$bootdata" ]]; then
  python3 -B "$here/../../../testworld/demoworld/bootdata.py" write "$bootdata"
  made_bootdata=$bootdata
fi

status=0
VELMORA_UDISK_RUN="$run" VELMORA_UDISK_RUN_LETTERS="${letters^^}" VELMORA_UDISK_RUN_METHOD="$method" \
  VELMORA_UDISK_RUN_FAMILY="$family" VELMORA_UDISK_RUN_PULL="$([[ $pull == pull ]] && echo 1 || echo 0)" \
  GTEST_FILTER='UDiskMakeRun.*' \
  bash "$build/run-gtest.sh" "$build/tests/bin/ui_udisk_tests.exe" --gtest_color=no &
# In the background, so that a TERM from CTest's time-out reaches the trap at once.
wait $! || status=$?
tr -d '\r' < "$run/run.txt" 2>/dev/null || true
[[ $status -eq 0 ]] || fail "the run under Wine failed ($status)"
grep -q '^outcome=' "$run/run.txt" || fail "the run wrote no outcome (skipped?)"
# The world has ended: its drives are gone from the prefix.
for l in ${letters:0:1} ${letters:1:1}; do [[ -e "$prefix/dosdevices/$l:" ]] && fail "drive $l: outlived the run"; done

# The partitions: WinPE first, main second.
read -r pe_start pe_size main_start main_size < <(sfdisk -J "$run/usb.img" | python3 -c '
import json, sys
p = json.load(sys.stdin)["partitiontable"]["partitions"]
print(p[0]["start"] * 512, p[0]["size"] * 512, p[1]["start"] * 512, p[1]["size"] * 512)')
pe_img="$run/usb.img@@$pe_start"
main_img="$run/usb.img@@$main_start"
export MTOOLS_SKIP_CHECK=1 LC_ALL=C.UTF-8
python3 - "$run/usb.img" "$pe_start" "$main_start" <<'EOF' || fail "volume labels"
import sys
img, pe, main = sys.argv[1], int(sys.argv[2]), int(sys.argv[3])
with open(img, "rb") as f:
    def label(off):
        f.seek(off)
        bs = f.read(512)
        at = 0x47 if bs[0x52:0x57] == b"FAT32" else 0x2B
        return bs[at:at + 11].decode("gbk").rstrip()
    got = (label(pe), label(main))
print("labels:", got)
sys.exit(0 if tuple(x.upper() for x in got) == ("QAMORPE", "QAMOR重装") else 1)
EOF

out="$run/out"
mkdir -p "$out"
work='::/$$QMVelmoraReNew$$'
if [[ $pull == pull ]]; then
  grep -q '^outcome=missing' "$run/run.txt" || fail "a pulled disk did not end on the missing-disk panel"
  [[ -z "$(mdir -b -i "$main_img" :: 2>/dev/null)" && -z "$(mdir -b -i "$pe_img" :: 2>/dev/null)" ]] \
    || fail "files were written onto the pulled disk"
  echo "PASS: pulled disk, missing-disk panel, nothing written"
  exit 0
fi
grep -q '^outcome=finish' "$run/run.txt" || fail "the run did not end on the finish panel"
mdir -/ -b -i "$main_img" "$work" > "$out/tree.txt" || fail "no work folder on the main partition"
sed -e 's/^/  /' "$out/tree.txt"
has() { grep -qiF "$1" "$out/tree.txt" || fail "missing on the main partition: $1"; }
has '$$QMVelmoraReNew$$/main/QMVelmoraReNew.exe'
has '$$QMVelmoraReNew$$/driver/driver/'
mcopy -n -i "$main_img" "$work/config/config.ini" "$out/config.ini" || fail "no config\\config.ini"
tr -d '\r' < "$out/config.ini" | grep -qx 'userid=' || fail "userid is not empty: $(cat "$out/config.ini")"
tr -d '\r' < "$out/config.ini" | grep -qx 'tvmid=' || fail "tvmid is not empty"
tr -d '\r' < "$out/config.ini" | grep -qx 'sid=009' || fail "sid was not kept"
upgrades=$(mdir -b -i "$main_img" "$work/upgrades" 2>/dev/null | grep -c . || true)
if [[ $family == win7 ]]; then
  [[ $upgrades -eq 4 ]] || fail "expected the four win7 update packages, found $upgrades"
else
  [[ $upgrades -eq 0 ]] || fail "expected no update packages, found $upgrades"
fi
mapfile -t markers < <(mdir -b -i "$main_img" "$work/guid" | sed 's|.*/||' | grep .)
[[ ${#markers[@]} -eq 1 ]] || fail "expected exactly one GUID marker, found ${#markers[@]}"
guid=${markers[0]}
image=$(grep '^image=' "$run/run.txt" | cut -d= -f2 | tr -d '\r')
mcopy -n -i "$main_img" "$work/image/$image" "$out/image.bin" || fail "no image $image"
md5=$(md5sum "$out/image.bin" | cut -d' ' -f1)
stem=${image%.*}
[[ "${md5^^}" == "${stem^^}" ]] || fail "image MD5 $md5 does not name $image"

# The WinPE partition: the package with its customised winpe.wim.
mdir -/ -b -i "$pe_img" :: > "$out/pe.txt"
grep -qi '::/readme.txt' "$out/pe.txt" || fail "the package's readme.txt is not on QamorPE"
grep -qi '::/boot/boot.sdi' "$out/pe.txt" || fail "the package's boot.sdi is not on QamorPE"
mcopy -n -i "$pe_img" ::/pe/winpe.wim "$out/winpe.wim" || fail "no pe\\winpe.wim on QamorPE"
package=$(ls "$build"/apiserver-files/*/files/resources/QMWinPE_Plus_udisk.7z | head -1)
7zz e -y -bd -o"$out/orig" "$package" pe/winpe.wim >/dev/null
facts() { wimlib-imagex info "$1" | grep -E '^(Image Count|Boot Index):' | tr -s ' '; }
[[ "$(facts "$out/winpe.wim")" == "$(facts "$out/orig/winpe.wim")" ]] \
  || fail "image count or boot index changed: $(facts "$out/winpe.wim") vs $(facts "$out/orig/winpe.wim")"
wimlib-imagex extract "$out/winpe.wim" 1 --dest-dir="$out/wim" \
  '/Program Files/QMPE/identifier' '/Program Files/QMPE/QMDuvEzoduPE.exe' \
  /Windows/Web/Wallpaper/Windows/img0.jpg /Windows/Web/Wallpaper/Windows/img1.jpg \
  /Windows/System32/pecmd.ini --no-acls >/dev/null || fail "files missing from winpe.wim"
cmp -s "$out/wim/QMDuvEzoduPE.exe" "$run/program/x64/QMDuvEzoduPE.exe" || fail "QMDuvEzoduPE.exe is not the x64 one"
for w in img0.jpg img1.jpg; do [[ -s "$out/wim/$w" ]] || fail "wallpaper $w is empty"; done
python3 - "$out/wim" "$guid" "$image" "$out/orig" <<'EOF' || fail "identifier or boot script"
import base64, json, os, subprocess, sys
wim, guid, image, orig = sys.argv[1:5]
raw = base64.b64decode(open(os.path.join(wim, "identifier"), "rb").read())
for enc in ("utf-8", "utf-16-le"):
    try:
        record = json.loads(raw.decode(enc))
        break
    except Exception:
        record = None
assert record is not None, raw[:80]
print("identifier:", {k: record.get(k) for k in ("WinPERunType", "Guid", "ImagePath")})
assert record["WinPERunType"] == 2, record
assert record["Guid"].upper() == guid.upper(), (record["Guid"], guid)
assert record["ImagePath"].upper() == image.upper(), (record["ImagePath"], image)
subprocess.run(["wimlib-imagex", "extract", os.path.join(orig, "winpe.wim"), "1",
                "/Windows/System32/pecmd.ini", "--dest-dir=" + orig, "--no-acls"],
               check=True, stdout=subprocess.DEVNULL)
old = open(os.path.join(orig, "pecmd.ini"), "rb").read()
want = b"\xff\xfe" + "SET QmProductName=Velmora一键重装\r\n".encode("utf-16-le") + old
got = open(os.path.join(wim, "pecmd.ini"), "rb").read()
assert got == want, (got[:80], want[:80])
EOF

# Both file systems are clean. fsck.fat cannot decode a double-byte OEM
# label ("Qamor重装" in code page 936, as Windows stores it) and calls it
# invalid; every other complaint counts.
fsck_clean() {
  local target=$1 report=$2
  fsck.fat -n "$target" > "$report" 2>&1 && return 0
  ! grep -vE "^fsck.fat |Volume label '.*' stored in root directory is not valid|Auto-removing label|^$|Leaving filesystem unchanged|files, .* clusters" \
    "$report"
}
check_fat() {
  local start=$1 size=$2 name=$3 dev
  if dev=$(losetup -f --show -r -o "$start" --sizelimit "$size" "$run/usb.img" 2>/dev/null); then
    loops+=("$dev")
    fsck_clean "$dev" "$out/fsck-$name.txt" || { cat "$out/fsck-$name.txt"; fail "fsck.fat on $name"; }
  else
    dd if="$run/usb.img" of="$out/$name.part" bs=1M iflag=skip_bytes,count_bytes skip="$start" \
      count="$size" conv=sparse status=none
    fsck_clean "$out/$name.part" "$out/fsck-$name.txt" || { cat "$out/fsck-$name.txt"; fail "fsck.fat on $name"; }
    rm -f "$out/$name.part"
  fi
}
check_fat "$pe_start" "$pe_size" QamorPE
check_fat "$main_start" "$main_size" main
echo "PASS: $method run of a $family image: work folder, WinPE package and winpe.wim checked, both partitions clean"
