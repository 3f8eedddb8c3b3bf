#!/bin/sh
# An installed prefix works where it was moved to: visasys there lists a demo copy's items,
# and every installed program and library finds its own through a RUNPATH relative to
# $ORIGIN, naming no directory of the build.
# Usage: install_relocated.sh BUILD_DIR DEMO_DIR READELF
set -eu
build=$1 demo=$2 readelf=$3
fail() { echo "install_relocated: $*" >&2; exit 1; }
work=$(mktemp -d "${TMPDIR:-/tmp}/zu-install-XXXXXX") || fail "cannot make a temporary directory"
trap 'rm -rf "$work"' EXIT
cmake --install "$build" --prefix "$work/first" > "$work/install.log" 2>&1 ||
  { cat "$work/install.log" >&2; fail "cmake --install failed"; }
mv "$work/first" "$work/moved" || fail "cannot move the prefix"
p=$work/moved

for f in bin/visasys bin/zu-rsrcid bin/zu-identify bin/zu-siminstr \
         lib/zu-visa/libzuVISAsys.so lib/zu-visa/libvisa.so include/zuvisa/zuvisa.h \
         share/doc/zu-visa/README.md; do
  test -f "$p/$f" || fail "$f is not installed"
done
for f in bin/visasys bin/zu-rsrcid bin/zu-identify bin/zu-siminstr; do
  dyn=$("$readelf" -d "$p/$f") || fail "readelf -d $f failed"
  echo "$dyn" | grep -q 'RUNPATH.*\[\$ORIGIN/\.\./lib/zu-visa\]' ||
    fail "$f has no RUNPATH \$ORIGIN/../lib/zu-visa: $(echo "$dyn" | grep -i path)"
done
dyn=$("$readelf" -d "$p/lib/zu-visa/libzuVISAsys.so") || fail "readelf -d of the plug-in failed"
echo "$dyn" | grep -q 'RUNPATH.*\[\$ORIGIN\]' || fail "the plug-in has no RUNPATH \$ORIGIN"
for f in "$p"/bin/* "$p"/lib/zu-visa/*; do
  if "$readelf" -d "$f" | grep -i 'R.*PATH' | grep -qF "$build"; then
    fail "$f names the build directory in its RUNPATH"
  fi
done

mkdir "$work/demo" && cp "$demo/system.yaml" "$demo/visaconf.ini" "$demo/rsrcid.xml" "$work/demo/" ||
  fail "cannot copy the demo"
w=$work/demo
out=$(env -u LD_LIBRARY_PATH SIMVISA_SYSTEM="$w/system.yaml" SIMVISA_CONFIG_INI="$w/visaconf.ini" \
      SIMVISA_FRAMEWORK_DIR="$w" SIMVISA_RSRCID_PATH="$w/rsrcid.xml" "$p/bin/visasys" list) ||
  fail "visasys list failed in the moved prefix: $out"
for item in 'GPIB0::5::INSTR +dmm' 'ASRL1::INSTR +psu' 'GPIB1::9::2::INSTR' 'USB0::0x1AB1::0x0588::DS1ZA1234::0::INSTR +scope' \
            '^19 items$'; do
  echo "$out" | grep -Eq "$item" || fail "visasys list in the moved prefix shows no '$item':
$out"
done
echo "install_relocated: the moved prefix lists the demo's 19 items (fgen, started by scripts/demo, aside)"
