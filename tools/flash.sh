#!/usr/bin/env bash
# Puts a firmware image on a console in ISP mode, in one command:
#   tools/flash.sh IMAGE.bin [--drive MOUNTPOINT]
# The console in ISP mode (hold Flash, switch on) shows a USB drive labelled "CRP DISABLD" whose one file,
# firmware.bin, is the flash itself. This finds that drive among the mounted ones by its label (or takes
# --drive, checked the same way), checks the image (the boot checksum of the vector table, the size, the
# initial stack and reset vector, no code-read protection lock at 0x2FC), writes it over firmware.bin in
# place (the drive takes no delete and new file), syncs and says what to do next. It refuses any other
# drive, a drive it cannot identify, more than one console, and an image the chip would not boot or that
# would lock it. POKITTO_FLASH_MEDIA=DIR looks only at the folders in DIR (a folder's label is its name,
# or its file system's when one is mounted there;
# one level deeper too): for tests, never the machine's real mounts.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
label="CRP DISABLD" flash_size=$((256 * 1024))
die() { echo "flash.sh: $*" >&2; exit 1; }
usage() { sed -n '2,2s/^# \{0,1\}//p' "$0" >&2; exit 2; }

image="" drive=""
while (($#)); do
  case $1 in
    --drive) (($# >= 2)) || usage; drive=$2; shift 2 ;;
    -h|--help) sed -n '2,12s/^# \{0,1\}//p' "$0"; exit 0 ;;
    -*) echo "flash.sh: unknown option '$1'" >&2; usage ;;
    *) [[ -z $image ]] || usage; image=$1; shift ;;
  esac
done
[[ -n $image ]] || usage

# The image: what the boot ROM starts, and nothing that locks the chip.
[[ -f $image ]] || die "$image: no such file"
[[ $(head -c 4 "$image" | od -An -tx1 | tr -d ' ') != 7f454c46 ]] ||
  die "$image is an ELF file; flash the raw image beside it (${image%.elf}.bin)"
size=$(stat -c %s "$image")
((size <= flash_size)) || die "$image: $size B, larger than the console's $flash_size B of flash"
((size >= 0x300)) || die "$image: $size B, too short for a console image (the vector table and the CRP word at 0x2FC)"
sum=0
for w in $(od -An -tu4 -N32 -v "$image"); do sum=$(((sum + w) & 0xFFFFFFFF)); done
((sum == 0)) || die "$image: the first eight words of its vector table do not add up to 0 (the boot checksum at 0x1C); the boot ROM would not start it. Build it with cmake (the console preset), which writes the checksum"
# The stack and reset vector, and the code-read protection word, as the build itself checks them.
msg=$(python3 "$root/platform/console/image.py" check "$image" 2>&1) || die "${msg#image.py: }"

# The drive: labelled as the ISP drive, holding firmware.bin, large enough.
label_of() {  # the file system's label when DIR is a mount point, else the folder's name
  local dir src
  dir=$(realpath "$1")
  if src=$(findmnt -n -o SOURCE --mountpoint "$dir" 2>/dev/null) && [[ $src == /dev/* ]]; then
    # udev's record, else the device itself (where no udev runs; needs read access to it)
    { lsblk -no LABEL "$src" 2>/dev/null | grep . || blkid -p -o value -s LABEL "$src" 2>/dev/null; } | sed -n 1p
  elif [[ -n ${POKITTO_FLASH_MEDIA:-} ]]; then
    basename "$dir"
  fi
}
candidates() {  # mounted places to look at, one a line
  if [[ -n ${POKITTO_FLASH_MEDIA:-} ]]; then
    # /media/LABEL and /media/USER/LABEL, as automounters name them
    for d in "$POKITTO_FLASH_MEDIA"/*/ "$POKITTO_FLASH_MEDIA"/*/*/; do [[ -d $d ]] && echo "${d%/}"; done
  else
    findmnt -rn -o TARGET | sed 's/\\x20/ /g'
  fi
}
if [[ -n $drive ]]; then
  drive=${drive%/}
  [[ -d $drive ]] || die "--drive $drive: no such folder"
  got=$(label_of "$drive")
  [[ $got == "$label" ]] || die "--drive $drive is labelled '${got:-(no label found)}', not '$label': not a console in ISP mode. Refused"
else
  found=()
  while IFS= read -r d; do [[ $(label_of "$d") == "$label" ]] && found+=("$d"); done < <(candidates)
  ((${#found[@]})) || die "no drive labelled '$label' is mounted. Connect the console by USB, hold its Flash button while switching it on, and mount the drive that appears (lsblk -o NAME,LABEL,MOUNTPOINT shows it). A drive labelled otherwise may mean code-read protection is set, which this does not handle"
  ((${#found[@]} == 1)) || die "${#found[@]} drives are labelled '$label' (${found[*]}): name one with --drive"
  drive=${found[0]}
fi
target=$drive/firmware.bin
[[ -f $target ]] || die "$drive is labelled '$label' but holds no firmware.bin: not a drive this knows how to write. Refused"
others=$(find "$drive" -mindepth 1 -maxdepth 1 ! -iname firmware.bin ! -name 'System Volume Information' ! -name '.*' | sed -n 1,3p)
[[ -z $others ]] || die "$drive holds more than firmware.bin ($(echo "$others" | tr '\n' ' ')): not the console's ISP drive. Refused"
room=$(stat -c %s "$target")
((size <= room)) || die "$image ($size B) is larger than $target ($room B), the flash the drive offers"

echo "Writing $image ($size B) to $target"
# Over the start of the file, in place: the drive reads a deleted or truncated firmware.bin as erased flash.
dd if="$image" of="$target" bs=4096 conv=notrunc,fsync status=none || die "writing $target failed"
sync
cmp -s -n "$size" "$image" "$target" ||
  echo "flash.sh: warning: $target does not read back as $image yet (the drive may show the new flash only once remounted)" >&2
echo "Done: $size B written and synced. Now eject the drive (umount \"$drive\", or your file manager's eject) and switch the console off and on: the boot ROM checks the image and starts the toy."
