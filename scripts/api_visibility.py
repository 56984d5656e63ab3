#!/usr/bin/env python3
"""Marks the declarations of every public header as exported.

Both libraries build with hidden visibility; a declaration inside a public header's extern "C"
block is what makes a function part of the ABI. Run it after adding a public header (it is
idempotent, and `--check` exits 1 when a header lacks the marks)."""
import pathlib, re, sys

OPEN = '#ifdef __cplusplus\nextern "C" {\n#endif\n'
CLOSE = '#ifdef __cplusplus\n}\n#endif\n'
PUSH = '#pragma GCC visibility push(default)\n'
POP = '#pragma GCC visibility pop\n'

def mark(text):
    if PUSH in text:
        return text
    if OPEN not in text or CLOSE not in text:
        return None
    text = text.replace(OPEN, OPEN + PUSH, 1)
    head, sep, tail = text.rpartition(CLOSE)
    return head + POP + sep + tail

root = pathlib.Path(__file__).resolve().parent.parent
check = '--check' in sys.argv
bad = []
for header in sorted([*root.glob('quelt/include/quelt/*.h'), *root.glob('libvextrel/include/vextrel/*.h')]):
    text = header.read_text()
    marked = mark(text)
    if marked is None:
        if 'visibility' not in text and re.search(r'^\w[\w\s\*]*\(', text, re.M):
            bad.append(f'{header}: no extern "C" block to mark')
        continue
    if marked != text:
        if check:
            bad.append(f'{header}: not marked')
        else:
            header.write_text(marked)
for line in bad:
    print(line)
sys.exit(1 if bad else 0)
