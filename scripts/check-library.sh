#!/usr/bin/env bash
# Checks a built plug-in library without running it: exactly the entry points `main` and
# `VSTPluginMain` exported; for a Windows DLL also the PE machine of its architecture and imports
# only from DLLs that every Windows has (no mingw runtime DLLs beside it); for the Linux library
# no "GNU unique" symbol (it would keep the library mapped after dlclose).
#   check-library.sh linux|win64|win32 LIBRARY
set -uo pipefail
arch=$1
dll=$2
if [[ $arch == linux ]]; then
  [[ -f $dll ]] || { echo "check-library: $dll: no such file"; exit 1; }
  symbols=$(nm -D --defined-only "$dll" 2>&1) || { echo "check-library: $dll: not readable"; exit 1; }
  names=$(awk '{print $3}' <<<"$symbols" | sort | tr '\n' ' ')
  status=0
  [[ $names == "VSTPluginMain main " ]] || { echo "check-library: $dll exports '$names', wanted only main and VSTPluginMain"; status=1; }
  if awk '$2 == "u"' <<<"$symbols" | grep -q .; then
    echo "check-library: $dll carries unique symbols"
    status=1
  fi
  [[ $status -eq 0 ]] && echo "check-library: $dll: exports main and VSTPluginMain only"
  exit $status
fi
case $arch in
  win64) objdump=x86_64-w64-mingw32-objdump format=pei-x86-64 ;;
  win32) objdump=i686-w64-mingw32-objdump format=pei-i386 ;;
  *) echo "check-library.sh: unknown architecture $arch" >&2; exit 2 ;;
esac
[[ -f $dll ]] || { echo "check-library: $dll: no such file"; exit 1; }
info=$("$objdump" -p "$dll" 2>&1) || { echo "check-library: $dll: not readable as $format"; exit 1; }
status=0
grep -q "file format $format\$" <<<"$info" || { echo "check-library: $dll: not $format"; status=1; }

exports=$(sed -n '/^\[Ordinal\/Name Pointer\] Table/,/^$/p' <<<"$info" | sed -n 's/^\s*\[ *[0-9]*\] //p' | sort -u | tr '\n' ' ')
[[ $exports == "VSTPluginMain main " ]] || { echo "check-library: $dll exports '$exports', wanted only main and VSTPluginMain"; status=1; }

# System DLLs present on every Windows this plug-in targets.
allowed=" advapi32.dll comdlg32.dll gdi32.dll kernel32.dll msvcrt.dll ole32.dll oleaut32.dll shell32.dll user32.dll winmm.dll comctl32.dll shlwapi.dll "
while read -r name; do
  [[ -z $name ]] && continue
  lower=${name,,}
  [[ $allowed == *" $lower "* ]] || { echo "check-library: $dll imports $name, which not every Windows has"; status=1; }
done < <(sed -n 's/^\s*DLL Name: //p' <<<"$info")
[[ $status -eq 0 ]] && echo "check-library: $dll: $format, exports main and VSTPluginMain, system imports only"
exit $status
