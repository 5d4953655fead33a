#!/usr/bin/env bash
# Strict mode: both toys' images run every session of cases/ without touching a register that common
# emulators of the console do not implement; and a probe firmware that touches one of them, one per
# case, is stopped with the register's name and the PC of the very instruction.
#   strict.sh RIG CONSOLE_BUILD_DIR
set -u
here=$(cd "$(dirname "$0")" && pwd)
[[ $# == 2 ]] || { echo "usage: $0 RIG CONSOLE_BUILD_DIR" >&2; exit 2; }
rig=$1 console=$2
toy_name=$("$here/../../tools/toys.sh" --pattern)
tmp=$(mktemp -d); trap 'rm -rf "$tmp"' EXIT
fail=0

for case in "$here"/cases/*.txt; do
  name=$(basename "$case" .txt)
  program=$(grep -m1 -oE "program=$toy_name" "$case" | cut -d= -f2)
  if "$rig" "$console/$program/$program.elf" --script "$case" --strict --quiet >"$tmp/$name.log" 2>&1; then
    echo "ok   $name runs in strict mode"
  else
    echo "FAIL $name in strict mode: $(tail -n 1 "$tmp/$name.log")"; fail=1
  fi
done

# address, access, what the rig must say ("-" = not flagged: a plain write of FLASHCFG is fine), and the
# SYSAHBCLKCTRL bits the probe sets first (CT32B1's bit 10, so the rig's model serves it)
while read -r addr op expect clocks; do
  elf=$tmp/probe-$addr-$op.elf
  if ! arm-none-eabi-gcc -mcpu=cortex-m0plus -mthumb -nostdlib -Wl,-Ttext=0,-e,reset -DADDR="$addr" -DOP="$op" \
      ${clocks:+-DCLOCKS="$clocks"} "$here/strict-probe.S" -o "$elf"; then
    echo "FAIL the probe for $addr does not build"; fail=1; continue
  fi
  pc=$(printf '0x%08X' "0x$(arm-none-eabi-nm "$elf" | awk '$3 == "probe_access" {print $1}')")
  out=$("$rig" "$elf" --frames 2 --strict --any-picture --quiet 2>&1); rc=$?
  if [[ $expect == - ]]; then
    if [[ $rc == 0 ]]; then echo "ok   $op $addr is not flagged"; else echo "FAIL $op $addr: $out"; fail=1; fi
  elif [[ $rc != 0 && $out == *"strict mode: ${expect//_/ } ($addr) at PC $pc"* ]]; then
    echo "ok   $op $addr: ${expect//_/ } at $pc"
  else
    echo "FAIL $op $addr: wanted '${expect//_/ } ($addr) at PC $pc', got: $out"; fail=1
  fi
done <<'CASES'
0x4003C010 ldr read_of_FLASHCFG
0x4003C000 ldr read_of_flash_controller_register
0x4003C010 str -
0x4000C004 str write_to_CT16B0_TCR
0x4000C008 ldr read_of_CT16B0_TC
0x4000C070 str write_to_CT16B0_CTCR
0x40018004 str - 0x400
0x40018008 ldr - 0x400
0x4001800C str - 0x400
0x40018000 ldr read_of_CT32B1_IR
0x40018010 ldr read_of_CT32B1_PC
0x40018014 str write_to_CT32B1_MCR
0x40018018 str write_to_CT32B1_MR0
0xE000E180 str write_to_NVIC_ICER
0xE000E180 ldr read_of_NVIC_ICER
0xE000E414 str write_to_NVIC_IPR5
0xE000ED04 ldr read_of_ICSR
0xE000ED04 str write_to_ICSR
CASES
exit $fail
