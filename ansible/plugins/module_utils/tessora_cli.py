# -*- coding: utf-8 -*-
# Copyright: Velmora
# Apache License 2.0 (see LICENSE in the collection)
"""Runs tessora-cli on the managed host and reads its --json documents.

The modules never read tessora-cli's text output: every command is run with
--json and only the one JSON document on standard output is used. Standard
error is kept for usage errors (exit status 2), which print no document.
"""

from __future__ import absolute_import, division, print_function

__metaclass__ = type

import hashlib
import json
import os

# Exit statuses of tessora-cli (docs/cli.md, "Exit statuses").
EXIT_OK = 0
EXIT_FAILED = 1
EXIT_USAGE = 2
EXIT_FILE = 3
EXIT_NOT_FOUND = 4
EXIT_NOT_STARTED = 5
EXIT_UPDATE_FAILED = 6
EXIT_UPDATE_STOPPED = 7
EXIT_OUTPUT_LOST = 8
EXIT_HISTORY_NOT_WRITTEN = 9

# set's short names and where `get --json` shows their current text.
SHORT_NAMES = (
    "eip.ip", "eip.mask", "eip.gateway", "eip.port", "eip.in", "eip.out",
    "mb.ip", "mb.mask", "mb.gateway", "mb.port",
)

TESSORA_CLI_ARGUMENT = dict(type="str", default="tessora-cli")


class TessoraCliError(Exception):
    """A run that gave no JSON document (a usage error, a program that is missing)."""

    def __init__(self, message, rc=None, stderr=""):
        super(TessoraCliError, self).__init__(message)
        self.rc = rc
        self.stderr = stderr


class TessoraCli(object):
    """tessora-cli as a module runs it: one JSON document per command."""

    def __init__(self, module, program=None):
        self.module = module
        program = program or module.params.get("tessora_cli") or "tessora-cli"
        if "/" in program:
            self.program = program
        else:
            self.program = module.get_bin_path(program, required=True)

    def run(self, command, options=None, operands=None):
        """Runs `tessora-cli COMMAND --json OPTIONS -- OPERANDS`.

        Returns (exit status, document, standard error). Operands come after
        `--`, so that a folder may begin with a hyphen.
        """
        args = [self.program, command, "--json"] + list(options or [])
        args += ["--"] + [str(o) for o in (operands or [])]
        # The messages are the program's English texts; the locale does not change them.
        rc, out, err = self.module.run_command(args, check_rc=False, encoding="utf-8", errors="replace")
        text = out.strip()
        if not text:
            raise TessoraCliError(
                "tessora-cli %s gave no JSON document (exit status %d): %s" % (command, rc, err.strip()),
                rc=rc, stderr=err)
        try:
            document = json.loads(text)
        except ValueError as e:
            raise TessoraCliError(
                "tessora-cli %s printed no valid JSON (exit status %d): %s" % (command, rc, e), rc=rc, stderr=err)
        return rc, document, err

    def fail(self, error, **extra):
        self.module.fail_json(msg=str(error), rc=getattr(error, "rc", None), stderr=getattr(error, "stderr", ""),
                              **extra)


def sha256_of(path):
    """SHA-256 of a file as hex, or None when it cannot be read."""
    try:
        with open(path, "rb") as f:
            return hashlib.sha256(f.read()).hexdigest()
    except (IOError, OSError):
        return None


def read_bytes(path):
    try:
        with open(path, "rb") as f:
            return f.read()
    except (IOError, OSError):
        return None


def shown_values(get_document):
    """The ten values of set's short names as `get --json` shows them (texts as typed)."""
    shown = {}
    for name in SHORT_NAMES:
        part, key = name.split(".")
        value = (get_document.get(part) or {}).get(key)
        if value is not None:
            shown[name] = str(value)
    return shown


def values_text(values):
    """Lines `name: value`, sorted as set's short names come, then the element names."""
    order = {name: i for i, name in enumerate(SHORT_NAMES)}
    names = sorted(values, key=lambda n: (order.get(n, len(order)), n))
    return "".join("%s: %s\n" % (name, values[name]) for name in names)


def warnings_of(document):
    """The warnings a `check` or `get` document holds, as a list (none when it has no such key)."""
    if isinstance(document, list):
        found = []
        for entry in document:
            found.extend(warnings_of(entry))
        return found
    if not isinstance(document, dict):
        return []
    warnings = document.get("warnings")
    if not warnings:
        return []
    return list(warnings) if isinstance(warnings, list) else [warnings]


def warning_text(warning):
    """One warning as a line for Ansible's own warnings, whatever its shape."""
    if isinstance(warning, dict):
        for key in ("message", "text", "warning"):
            if warning.get(key):
                field = warning.get("field") or warning.get("element")
                return "%s: %s" % (field, warning[key]) if field else str(warning[key])
        return json.dumps(warning, sort_keys=True)
    return str(warning)


def is_configuration(folder):
    """A configuration folder holds ParGen.xml or a bin folder."""
    return os.path.isfile(os.path.join(folder, "ParGen.xml")) or os.path.isdir(os.path.join(folder, "bin"))
