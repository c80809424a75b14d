#!/bin/sh
# Writes and assembles the 32-bit delay-load thunks of one system library, one archive member per function, so
# that a program links only those it calls. Usage: delaythunks32.sh <nm> <as> <ar> <import library> <dll> <out.a>
#
# Each member holds the function's address slot (__imp__Name@N, first pointing at its own lazy stub), the entry
# that jumps through the slot (_Name@N) and the stub, which has orvex_delay_resolve load the library, fill the
# slot and jump on. No .idata sections: GNU ld 2.40 treats members that have them as import stubs and drops the
# 32-bit thunks of dlltool's delay-load libraries.
set -eu
nm=$1 as=$2 ar=$3 implib=$4 dll=$5 out=$6
work="$out.d"
rm -rf "$work" "$out"
mkdir -p "$work"
tag=$(printf '%s' "$dll" | tr -c 'A-Za-z0-9_\n' '_')
cat >"$work/head.s" <<HEAD
	.data
	.globl	__orvex_delay_$tag
	.p2align 2
__orvex_delay_$tag:
	.long	.Ldll, 0
	.section .rdata,"dr"
.Ldll:
	.asciz	"$dll.dll"
HEAD
i=0
"$nm" "$implib" | sed -n 's/^[0-9a-fA-F]* T \(_[^ ]*\)$/\1/p' | sort -u | while read -r sym; do
  name=${sym#_}
  name=${name%@*}
  i=$((i + 1))
  cat >"$work/f$i.s" <<FN
	.text
	.globl	$sym
$sym:
	jmp	*__imp_$sym
.Llazy:
	pushl	%ecx
	pushl	%edx
	pushl	\$.Lname
	pushl	\$__imp_$sym
	pushl	\$__orvex_delay_$tag
	call	_orvex_delay_resolve@12
	popl	%edx
	popl	%ecx
	jmp	*%eax
	.data
	.globl	__imp_$sym
	.p2align 2
__imp_$sym:
	.long	.Llazy
	.section .rdata,"dr"
.Lname:
	.asciz	"$name"
FN
done
cd "$work"
ls ./*.s | xargs -P 4 -n 1 sh -c 'exec "$0" --32 -o "${1%.s}.o" "$1"' "$as"
"$ar" rcs "../$(basename "$out")" ./*.o
cd ..
rm -rf "$work"
