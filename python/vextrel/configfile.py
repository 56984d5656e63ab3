"""Configuration files of the host, as text: the backend settings replaced so that the file
reaches an emulator on 127.0.0.1."""

import re

_BACKEND = re.compile(r'^[ \t]*backend\s*[=:]\s*"[^"]*"\s*;?[ \t]*\n?', re.MULTILINE)
_BACKENDS = re.compile(r'^[ \t]*backends\s*[=:]\s*\{', re.MULTILINE)


_SKIP = re.compile(r'"(?:[^"\\]|\\.)*"|#[^\n]*|//[^\n]*|/\*.*?\*/', re.DOTALL)


def _without_group(text, match):
    """`text` without the group that `match` opens, up to its closing brace and semicolon;
    braces in strings and comments do not count. None when the group never closes."""
    depth, i = 0, match.end() - 1
    while i < len(text):
        if (skipped := _SKIP.match(text, i)) is not None:
            i = skipped.end()
            continue
        depth += {"{": 1, "}": -1}.get(text[i], 0)
        i += 1
        if depth == 0:
            while i < len(text) and text[i] in " \t;":
                i += 1
            if text.startswith("\n", i):
                i += 1
            return text[:match.start()] + text[i:]
    return None


def reaching(text, port):
    """`text` with its backend choice and backend settings replaced by a TCP connection to
    127.0.0.1:`port`, which comes first. ValueError for a backends group that never closes."""
    text = _BACKEND.sub("", text)
    while (match := _BACKENDS.search(text)) is not None:
        stripped = _without_group(text, match)
        if stripped is None:
            raise ValueError("the backends group of the configuration file does not close")
        text = stripped
    return ('backend = "tcp";\n'
            f'backends = {{ tcp = {{ ipaddr = "127.0.0.1"; port = {port}; }}; }};\n' + text)
