#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# The processor check of an x86-64-v3 build, on processors that qemu
# emulates: an older one (Nehalem, no AVX2) gets one line naming the build
# without -v3 and status 1 before any AVX2 instruction runs; a newer one
# (Haswell) runs the program. Exit 77 (skipped) without qemu-x86_64.
#
#   tests/scripts/processor_check.sh PROBE
#
# PROBE is tests/processor_probe.cpp built for x86-64-v3, its name ending
# in -x86-64-v3.
set -uo pipefail

probe=$1
qemu=${QEMU_X86_64:-$(command -v qemu-x86_64 || true)}
if [[ -z $qemu ]]; then
  echo "processor_check: qemu-x86_64 not found (apt-get install qemu-user), skipped"
  exit 77
fi
name=$(basename "$probe")
failures=0

out=$("$qemu" -cpu Nehalem "$probe" 2>&1)
status=$?
expected="$name: this program needs a processor with AVX2 and BMI2; use ${name%-v3} instead"
if [[ $status -ne 1 || $out != "$expected" ]]; then
  echo "processor_check: on Nehalem, status $status and output:"
  echo "$out"
  echo "expected status 1 and: $expected"
  failures=1
fi

out=$("$qemu" -cpu Haswell "$probe" 2>/dev/null)
status=$?
if [[ $status -ne 0 || $out != "ran 1" ]]; then
  echo "processor_check: on Haswell, status $status and output: $out"
  failures=1
fi

(( failures == 0 )) && echo "processor_check: Nehalem refused in one line, Haswell runs"
exit $failures
