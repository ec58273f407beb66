#!/usr/bin/env python3
"""Keeps hand-aligned tables out of clang-format's reach: every brace-initialised table that
spans three or more lines gets `// clang-format off` before it and `// clang-format on` after."""
import re, sys

OPEN = re.compile(r'(=\s*\{|\[\]\s*\{|\{\{?)\s*(//.*)?$')

def wrap(lines):
    out, i, n = [], 0, len(lines)
    off = False
    while i < n:
        line = lines[i]
        s = line.strip()
        if s.startswith('// clang-format off'): off = True
        if s.startswith('// clang-format on'): off = False
        if not off and re.search(r'(=\s*\{|\[\]\s*=\s*\{)\s*(//.*)?$', line) and not s.startswith('//'):
            # find the closing line: brace depth back to the line's starting depth
            depth, j = 0, i
            while j < n:
                code = re.sub(r'"(\\.|[^"\\])*"|\'(\\.|[^\'\\])*\'|//.*$', '', lines[j])
                depth += code.count('{') - code.count('}')
                if depth <= 0 and j > i: break
                j += 1
            if j < n and j - i >= 2:
                ind = re.match(r'\s*', line).group(0)
                out.append(ind + '// clang-format off\n')
                out.extend(lines[i:j + 1])
                out.append(ind + '// clang-format on\n')
                i = j + 1
                continue
        out.append(line)
        i += 1
    return out

for p in sys.argv[1:]:
    with open(p, encoding='utf-8') as f: lines = f.readlines()
    new = wrap(lines)
    if new != lines:
        with open(p, 'w', encoding='utf-8') as f: f.writelines(new)
