#!/usr/bin/env python3
"""Extracts from the feedparser files' "Expect:" lines the values an RSS reader must find:
the first entry's title and description and the channel's title. Writes expectations.tsv
(file, field, value with; and per file "wellformed" 1 or 0 as expat finds it; \\t, \\n, \\r and \\\\ escaped)."""
import ast
import os
import re
import sys
import xml.parsers.expat

FIELDS = {("entries", "title"): "feed_title", ("entries", "description"): "feed_text",
          ("entries", "summary"): "feed_text", ("feed", "title"): "feed_source"}


def target(node):
    # entries[0]['title'] or feed['title']
    if not isinstance(node, ast.Subscript):
        return None
    key = node.slice
    if not (isinstance(key, ast.Constant) and isinstance(key.value, str)):
        return None
    base = node.value
    if isinstance(base, ast.Name) and base.id == "feed":
        return FIELDS.get(("feed", key.value))
    if isinstance(base, ast.Subscript) and isinstance(base.value, ast.Name) and base.value.id == "entries":
        if isinstance(base.slice, ast.Constant) and base.slice.value == 0:
            return FIELDS.get(("entries", key.value))
    return None


def esc(s):
    return s.replace("\\", "\\\\").replace("\t", "\\t").replace("\n", "\\n").replace("\r", "\\r")


def main(root):
    rows = []
    for dirpath, _, files in sorted(os.walk(root)):
        for f in sorted(files):
            if not f.endswith(".xml"):
                continue
            path = os.path.join(dirpath, f)
            data = open(path, "rb").read()
            text = None
            for enc in ("utf-8", "utf-16", "utf-32", "latin-1"):
                try:
                    text = data.decode(enc)
                    if "Expect:" in text:
                        break
                except Exception:
                    pass
            try:
                xml.parsers.expat.ParserCreate().Parse(data, True)
                wf = "1"
            except Exception:
                wf = "0"
            rows.append((os.path.relpath(path, root), "wellformed", wf))
            m = re.search(r"Expect:\s*(.*)", text or "")
            if not m:
                continue
            try:
                tree = ast.parse(m.group(1).strip(), mode="eval")
            except SyntaxError:
                continue
            for node in ast.walk(tree):
                if isinstance(node, ast.Compare) and len(node.ops) == 1 and isinstance(node.ops[0], ast.Eq):
                    field = target(node.left)
                    right = node.comparators[0]
                    if field and isinstance(right, ast.Constant) and isinstance(right.value, str):
                        rows.append((os.path.relpath(path, root), field, right.value))
    with open(os.path.join(root, "expectations.tsv"), "w", encoding="utf-8") as out:
        for r in rows:
            out.write("%s\t%s\t%s\n" % (r[0], r[1], esc(r[2])))


if __name__ == "__main__":
    main(sys.argv[1] if len(sys.argv) > 1 else os.path.join(os.path.dirname(__file__), "data", "feedparser"))
