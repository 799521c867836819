#!/usr/bin/env python3
"""Counts integer literals in engine/*.cpp that stand where a parameter index, a host-map entry or
a stream/child slot is meant: file-local integer constants (scalars and arrays) declared in .cpp
files, literals inside subscripts, and literal index arguments of parameter calls. Data-only table
files (the host-parameter table and names, the global part's rows, module rows) are left out, since
they are where the numbers are defined."""
import re, sys, pathlib
root = pathlib.Path(sys.argv[1] if len(sys.argv) > 1 else '.')
tables = {'host_parameter_table.cpp', 'host_parameter_names.cpp', 'global_part_parameters.cpp',
          'module_rows.cpp', 'voice_layout.cpp', 'randomise_list.cpp', 'effect_types.cpp',
          'module_classes.cpp', 'modulation_matrix.cpp'}
def strip(src):
    src = re.sub(r'//[^\n]*', '', src)
    src = re.sub(r'/\*.*?\*/', '', src, flags=re.S)
    return re.sub(r'"(\\.|[^"\\])*"', '""', src)
lit = r'(?<![\w.])(\d+)(?![\w.])'
total = 0
for f in sorted((root / 'engine').glob('*.cpp')):
    if f.name in tables:
        continue
    s = strip(f.read_text())
    n = 0
    # file-local integer constants
    for m in re.finditer(r'constexpr\s+(?:int32_t|int|int16_t|int8_t|uint8_t)\s+k\w+(\[[^\]]*\])*\s*(=\s*)?(\{[^;]*\}|[^;]*);', s):
        n += len([v for v in re.findall(lit, m.group(3)) if int(v) >= 2])
    # literals in subscripts: s[12], streams[18 + g]
    for m in re.finditer(r'\[([^\[\]]*)\]', s):
        n += len([v for v in re.findall(lit, m.group(1)) if int(v) >= 2])
    # literal index arguments of parameter calls
    for m in re.finditer(r'(?:Parameter\w*|ParaValue\w*|GetValue|SetValue|RawValue\w*|Entry\w*)\s*\(([^()]*)\)', s):
        n += len([v for v in re.findall(lit, m.group(1)) if int(v) >= 2])
    if n:
        print(f'{n:5d} {f.relative_to(root)}')
    total += n
print(f'{total:5d} total')
