#!/usr/bin/env bash
# tools/flash.sh against stand-ins of the console's ISP drive, never the machine's own mounts
# (POKITTO_FLASH_MEDIA): folders named as the automounter names drives, and, where this machine lets us
# (root, loop devices), a FAT image made like the drive (mkfs.vfat -n "CRP DISABLD", one firmware.bin)
# mounted on a loop device. Each refused case must leave every firmware.bin as it was.
#   flash-drive.sh SOURCE_DIR
set -u
flash=$1/tools/flash.sh
tmp=$(mktemp -d)
loopdir=""
cleanup() { [[ -z $loopdir ]] || umount "$loopdir" 2>/dev/null; rm -rf "$tmp"; }
trap cleanup EXIT
cd "$tmp" || exit 1
fail=0
no() { echo "FAIL: $*"; fail=1; }

# Images: a bootable one (stack in SRAM0, Thumb reset vector, boot checksum, no CRP lock), and its faults.
python3 - <<'PY'
import struct
def image(size=0x400, crp=0xFFFFFFFF, checksum=True, sp=0x10008000):
    b = bytearray(b'\xff' * size)
    words = [sp, 0x101] + [0x111] * 5
    struct.pack_into('<7I', b, 0, *words)
    struct.pack_into('<I', b, 28, (-sum(words)) & 0xFFFFFFFF if checksum else 0)
    struct.pack_into('<I', b, 0x2FC, crp)
    return b
open('good.bin', 'wb').write(image())
open('nosum.bin', 'wb').write(image(checksum=False))
open('crp2.bin', 'wb').write(image(crp=0x87654321))
open('noisp.bin', 'wb').write(image(crp=0x4E697370))
open('big.bin', 'wb').write(image(size=256 * 1024 + 4))
open('short.bin', 'wb').write(image()[:0x200])
open('badsp.bin', 'wb').write(image(sp=0x20000000))
open('fake.elf', 'wb').write(b'\x7fELF' + bytes(0x3fc))
PY
drive() {  # drive DIR: a stand-in of the ISP drive, its firmware.bin the erased 256 KiB flash
  mkdir -p "$1"; head -c $((256 * 1024)) /dev/zero | tr '\0' '\377' >"$1/firmware.bin"
}
media=$tmp/media
drive "$media/CRP DISABLD"
drive "$media/USB STICK"
drive "two/a/CRP DISABLD"; drive "two/b/CRP DISABLD"
mkdir -p "empty/CRP DISABLD"
drive "crowded/CRP DISABLD"; touch "crowded/CRP DISABLD/photo.jpg"
snapshot() { find "$tmp" -name firmware.bin -exec sha256sum {} + | sort; }
run() {  # run MEDIA ARGS...: flash.sh with its search limited to MEDIA; output in $out, exit in $rc
  local m=$1; shift
  out=$(POKITTO_FLASH_MEDIA=$m "$flash" "$@" 2>&1); rc=$?
}

# Refused: exit 1, the message, nothing written anywhere.
while IFS='|' read -r img want; do
  before=$(snapshot)
  run "$media" "$img"
  [[ $rc == 1 && $out == *"$want"* ]] || no "$img: exit $rc, '$out', not '$want'"
  [[ $(snapshot) == "$before" ]] || no "$img: a firmware.bin changed"
done <<'EOT'
nosum.bin|do not add up to 0
crp2.bin|code-read protection CRP2
noisp.bin|code-read protection NO_ISP
big.bin|larger than the console's 262144 B
short.bin|too short
badsp.bin|initial stack pointer 0x20000000 outside SRAM0
fake.elf|is an ELF file
missing.bin|no such file
EOT

# Drives: none, another one named, two consoles, one without firmware.bin, one with other files.
before=$(snapshot)
run "$tmp/none" good.bin
[[ $rc == 1 && $out == *"no drive labelled 'CRP DISABLD' is mounted"* ]] || no "no drive: $rc $out"
run "$media" good.bin --drive "$media/USB STICK"
[[ $rc == 1 && $out == *"labelled 'USB STICK', not 'CRP DISABLD'"* ]] || no "another drive named: $rc $out"
run "$tmp/two" good.bin
[[ $rc == 1 && $out == *"2 drives are labelled"* ]] || no "two consoles: $rc $out"
run "$tmp/empty" good.bin
[[ $rc == 1 && $out == *"holds no firmware.bin"* ]] || no "a drive without firmware.bin: $rc $out"
run "$tmp/crowded" good.bin
[[ $rc == 1 && $out == *"holds more than firmware.bin"* ]] || no "a drive with other files: $rc $out"
[[ $(snapshot) == "$before" ]] || no "a refused drive case changed a firmware.bin"

# Written: in place (the file keeps its length), the rest of the flash file untouched, the next steps said.
run "$media" good.bin
[[ $rc == 0 && $out == *"switch the console off and on"* ]] || no "the console's drive: exit $rc: $out"
fw=$media/"CRP DISABLD"/firmware.bin
[[ $(stat -c %s "$fw") == $((256 * 1024)) ]] || no "firmware.bin's length changed to $(stat -c %s "$fw")"
cmp -s -n 1024 good.bin "$fw" || no "firmware.bin does not start with the image"
[[ $(tail -c +1025 "$fw" | tr -d '\377' | wc -c) == 0 ]] || no "firmware.bin changed beyond the image"
cmp -s "$media/USB STICK/firmware.bin" <(head -c $((256 * 1024)) /dev/zero | tr '\0' '\377') || no "the other drive was written"

# The same on a file system labelled as the console labels its drive, on a loop device: FAT as the
# console's (mkfs.vfat -n), or ext4 with the same label where the kernel has no FAT (its label is read
# from the device the same way).
mkfs_as() {  # mkfs_as IMAGE LABEL: FAT where this kernel mounts it, else ext4; prints which
  truncate -s 4M "$1"
  grep -qw vfat /proc/filesystems || modprobe vfat 2>/dev/null
  if grep -qw vfat /proc/filesystems; then mkfs.vfat -n "$2" "$1" >/dev/null && echo FAT
  else mkfs.ext4 -q -F -L "$2" "$1" && echo ext4; fi
}
if [[ $(id -u) == 0 ]] && command -v mkfs.vfat >/dev/null && losetup -f >/dev/null 2>&1; then
  kind=$(mkfs_as fat.img "CRP DISABLD")
  loopdir=$tmp/loop/mnt
  mkdir -p "$loopdir" "$tmp/loopmedia"
  if mount -o loop fat.img "$loopdir" 2>/dev/null; then
    head -c $((256 * 1024)) /dev/zero | tr '\0' '\377' >"$loopdir/firmware.bin"
    rm -rf "$loopdir/lost+found"
    ln -s "$loopdir" "$tmp/loopmedia/disk"  # the folder's own name is no label: the file system's is read
    run "$tmp/loopmedia" good.bin
    [[ $rc == 0 ]] || no "the loop-mounted $kind drive: exit $rc: $out"
    cmp -s -n 1024 good.bin "$loopdir/firmware.bin" || no "the loop-mounted firmware.bin does not start with the image"
    run "$tmp/loopmedia" nosum.bin
    [[ $rc == 1 ]] && cmp -s -n 1024 good.bin "$loopdir/firmware.bin" || no "the loop drive took a refused image: $out"
    umount "$loopdir" && loopdir=""
    # A drive labelled otherwise, mounted at a folder named as the console's drive, is not taken.
    other=$(mkfs_as other.img "NO NAME")
    loopdir=$tmp/loopmedia/"CRP DISABLD"
    mkdir -p "$loopdir" && rm -f "$tmp/loopmedia/disk"
    if mount -o loop other.img "$loopdir" 2>/dev/null; then
      head -c 4096 /dev/zero >"$loopdir/firmware.bin"
      rm -rf "$loopdir/lost+found"
      run "$tmp/loopmedia" good.bin
      [[ $rc == 1 && $out == *"no drive labelled"* ]] || no "a $other drive labelled 'NO NAME' at a folder named 'CRP DISABLD' was taken: $out"
      umount "$loopdir"; loopdir=""
    fi
    echo "ok: also on a loop-mounted $kind drive"
  else
    echo "note: no loop mount here, the folder stand-ins only"
  fi
else
  echo "note: no loop devices here (or not root), the folder stand-ins only"
fi
((fail)) || echo "ok: tools/flash.sh writes a checked image to the console's drive only, and refuses the rest"
exit $fail
