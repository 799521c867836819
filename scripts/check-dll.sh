#!/usr/bin/env bash
# Checks a cross-built plug-in DLL without running it: the PE machine of its architecture, exactly
# the entry points `main` and `VSTPluginMain` exported, and imports only from DLLs that every
# Windows has (no mingw runtime DLLs beside it).
#   check-dll.sh win64|win32 DLL
set -uo pipefail
arch=$1
dll=$2
case $arch in
  win64) objdump=x86_64-w64-mingw32-objdump format=pei-x86-64 ;;
  win32) objdump=i686-w64-mingw32-objdump format=pei-i386 ;;
  *) echo "check-dll.sh: unknown architecture $arch" >&2; exit 2 ;;
esac
[[ -f $dll ]] || { echo "check-dll: $dll: no such file"; exit 1; }
info=$("$objdump" -p "$dll" 2>&1) || { echo "check-dll: $dll: not readable as $format"; exit 1; }
status=0
grep -q "file format $format\$" <<<"$info" || { echo "check-dll: $dll: not $format"; status=1; }

exports=$(sed -n '/^\[Ordinal\/Name Pointer\] Table/,/^$/p' <<<"$info" | sed -n 's/^\s*\[ *[0-9]*\] //p' | sort -u | tr '\n' ' ')
[[ $exports == "VSTPluginMain main " ]] || { echo "check-dll: $dll exports '$exports', wanted only main and VSTPluginMain"; status=1; }

# System DLLs present on every Windows this plug-in targets.
allowed=" advapi32.dll comdlg32.dll gdi32.dll kernel32.dll msvcrt.dll ole32.dll oleaut32.dll shell32.dll user32.dll winmm.dll comctl32.dll shlwapi.dll "
while read -r name; do
  [[ -z $name ]] && continue
  lower=${name,,}
  [[ $allowed == *" $lower "* ]] || { echo "check-dll: $dll imports $name, which not every Windows has"; status=1; }
done < <(sed -n 's/^\s*DLL Name: //p' <<<"$info")
[[ $status -eq 0 ]] && echo "check-dll: $dll: $format, exports main and VSTPluginMain, system imports only"
exit $status
