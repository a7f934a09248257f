# -*- coding: utf-8 -*-
# Copyright: Velmora
# Apache License 2.0 (see LICENSE in the collection)
"""tessora_table: the rows of a table as `tessora-cli import` reads it.

The first row names the columns: `folder` once, and field names as
`tessora-cli set` takes them. Every other row becomes
{"folder": FOLDER, "values": {NAME: TEXT, ...}, "line": N}; an empty cell is an
empty text, as import sets it. Cells are quoted as RFC 4180 says.
"""

from __future__ import absolute_import, division, print_function

__metaclass__ = type

import csv
import io

from ansible.errors import AnsibleFilterError
from ansible.module_utils.common.text.converters import to_text


def tessora_table(text, name="table"):
    text = to_text(text)
    if text.startswith(u"\ufeff"):
        text = text[1:]
    reader = csv.reader(io.StringIO(text, newline=""), strict=True)
    try:
        rows = list(reader)
    except csv.Error as e:
        raise AnsibleFilterError("%s:%d: %s" % (name, reader.line_num, e))
    if not rows:
        raise AnsibleFilterError("%s: the table is empty" % name)
    columns = rows[0]
    if columns.count("folder") != 1:
        raise AnsibleFilterError("%s:1: the first row must name the column 'folder' once" % name)
    seen = set()
    for column in columns:
        if not column or column in seen:
            raise AnsibleFilterError("%s:1: empty or repeated column name %r" % (name, column))
        seen.add(column)
    result = []
    for line, row in enumerate(rows[1:], start=2):
        if not row:
            continue
        if len(row) != len(columns):
            raise AnsibleFilterError("%s:%d: %d cells, the first row names %d columns"
                                     % (name, line, len(row), len(columns)))
        cells = dict(zip(columns, row))
        folder = cells.pop("folder")
        if not folder:
            raise AnsibleFilterError("%s:%d: the folder cell is empty" % (name, line))
        result.append({"folder": folder, "values": cells, "line": line})
    return result


class FilterModule(object):
    def filters(self):
        return {"tessora_table": tessora_table}
