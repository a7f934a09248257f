#!/usr/bin/python
# -*- coding: utf-8 -*-
# Copyright: Velmora
# Apache License 2.0 (see LICENSE in the collection)

from __future__ import absolute_import, division, print_function

__metaclass__ = type

DOCUMENTATION = r"""
---
module: tessora_configuration
short_description: A converter's configuration with the wanted communication values
description:
  - Creates the configuration folder when it is missing (as C(tessora-cli new) does) and sets the wanted
    values (as C(tessora-cli set) does), only when a value differs from the saved one.
  - The wanted values are first applied to a scratch copy of the saved C(ParGen.xml), so that the 28 rules are
    tested and the result is known before anything is written, in check mode too.
  - A value that breaks a rule fails the task with the rule's message and number; nothing is written.
  - The warnings of C(tessora-cli check) are returned (and shown as Ansible warnings) when the program gives any.
  - Configurations are never removed by this module; I(state=absent) is refused.
version_added: "1.0.0"
author:
  - Velmora
options:
  folder:
    description:
      - The configuration folder on the managed host. Its parent folder must exist.
    type: path
    required: true
  values:
    description:
      - The wanted values, by the names C(tessora-cli set) takes, for example C(eip.ip), C(eip.mask),
        C(eip.gateway) (an address or C(none)), C(eip.in), C(eip.out), C(mb.ip), C(mb.port), or the element names
        of C(ParGen.xml) such as C(EtherNetIP_NB_Input).
      - Values are saved as typed; numbers are written in decimal, C(true)/C(false) as C(1)/C(0).
      - Values that are not given keep their saved value (the window's defaults for a new configuration).
    type: dict
    default: {}
  state:
    description:
      - C(present) is the only state. C(absent) is refused; configurations are removed by hand.
    type: str
    choices: [present, absent]
    default: present
  tessora_cli:
    description:
      - The tessora-cli program to run on the managed host, a path or a name looked up on the C(PATH).
    type: str
    default: tessora-cli
notes:
  - Supports check mode (nothing is written, the result says what would change) and diff mode (the values as
    C(tessora-cli get) shows them, before and after).
  - Two writers of one configuration do not undo each other; C(tessora-cli set) holds the configuration's lock.
"""

EXAMPLES = r"""
- name: Converter of line 1
  velmora.tessora.tessora_configuration:
    folder: /srv/tessora/PROJECTS/Line01
    values:
      eip.ip: 10.20.1.10
      eip.mask: 255.255.255.0
      eip.gateway: 10.20.1.1
      eip.in: 496
      eip.out: 496
      mb.ip: 10.20.1.11
      mb.gateway: none
      mb.port: 502

- name: Only the Modbus TCP port, with a program outside the PATH
  velmora.tessora.tessora_configuration:
    folder: /srv/tessora/PROJECTS/Line02
    tessora_cli: /opt/tessora/tessora-cli
    values:
      mb.port: 1502
"""

RETURN = r"""
folder:
  description: The configuration folder.
  returned: always
  type: str
created:
  description: Whether the folder was (or, in check mode, would be) created.
  returned: success
  type: bool
values:
  description: The ten values of the short names after the task, as C(tessora-cli get) shows them.
  returned: success
  type: dict
  sample: {"eip.ip": "10.20.1.10", "eip.gateway": "none", "eip.in": "496", "mb.port": "502"}
elements:
  description: The 30 elements of C(ParGen.xml) after the task, as texts.
  returned: success
  type: dict
image:
  description: The values as C(tessora-cli build) would put them into the image, with the image's checksum.
  returned: success
  type: dict
differences:
  description: What changes in the device image, field by field as C(tessora-cli diff) lists them
    (empty when only the typed form of a value changes; absent for a new configuration).
  returned: when changed
  type: list
  elements: dict
  sample: [{"field": "eip.ip", "label": "EtherNet/IP IP ADDRESS", "a": "10.20.1.10", "b": "10.20.1.12"}]
check_warnings:
  description: The warnings of C(tessora-cli check) for the values after the task (empty when there are none
    or the program gives none).
  returned: success
  type: list
rule:
  description: The number (1 to 28) of the rule a wanted value breaks.
  returned: failed on a broken rule
  type: int
element:
  description: The element the broken rule names.
  returned: failed on a broken rule, when the program names one
  type: str
"""

import os
import shutil
import tempfile

from ansible.module_utils.basic import AnsibleModule
from ansible.module_utils.six import string_types
from ansible_collections.velmora.tessora.plugins.module_utils.tessora_cli import (
    EXIT_OK, EXIT_FAILED, TESSORA_CLI_ARGUMENT, TessoraCli, TessoraCliError, shown_values, values_text,
    warnings_of, warning_text)


def value_text(value):
    if isinstance(value, bool):
        return "1" if value else "0"
    if value is None:
        return ""
    if isinstance(value, string_types):
        return value
    return str(value)


def assignments_of(values):
    # set applies its assignments left to right: a stable order keeps runs alike.
    return ["%s=%s" % (name, value_text(values[name])) for name in sorted(values)]


def main():
    module = AnsibleModule(
        argument_spec=dict(
            folder=dict(type="path", required=True),
            values=dict(type="dict", default={}),
            state=dict(type="str", choices=["present", "absent"], default="present"),
            tessora_cli=TESSORA_CLI_ARGUMENT,
        ),
        supports_check_mode=True,
    )
    folder = module.params["folder"]
    values = module.params["values"]
    if module.params["state"] == "absent":
        module.fail_json(msg="state=absent is refused: configurations are removed by hand, not by a playbook",
                         folder=folder)
    for name in values:
        if not name or "=" in name:
            module.fail_json(msg="Not a field name: %r" % name, folder=folder)

    cli = TessoraCli(module)
    exists = os.path.lexists(folder)
    if exists and not os.path.isdir(folder):
        module.fail_json(msg="Not a folder: %s" % folder, folder=folder)
    saved = os.path.isfile(os.path.join(folder, "ParGen.xml"))
    scratch_root = tempfile.mkdtemp(prefix="tessora-configuration-", dir=module.tmpdir)
    try:
        before = None
        if saved:
            rc, before, err = cli.run("get", operands=[folder])
            if "elements" not in before:
                module.fail_json(msg=before.get("error") or err.strip() or "tessora-cli get failed",
                                 rc=rc, folder=folder)

        # The wanted values applied to a copy of the saved file: the rules are
        # tested and the values after the task are known before anything is written.
        scratch = os.path.join(scratch_root, "configuration")
        os.makedirs(os.path.join(scratch, "bin"))
        if saved:
            shutil.copyfile(os.path.join(folder, "ParGen.xml"), os.path.join(scratch, "ParGen.xml"))
        assignments = assignments_of(values)
        if not assignments and not saved:
            # The window's defaults, saved: the one value set must keep anyway.
            assignments = ["eip.port=44818"]
        if assignments:
            rc, result, err = cli.run("set", operands=[scratch] + assignments)
            if rc != EXIT_OK or not result.get("saved"):
                extra = dict((k, result[k]) for k in ("rule", "element") if k in result)
                module.fail_json(msg=result.get("error") or err.strip() or "tessora-cli set failed",
                                 rc=rc, folder=folder, **extra)
        rc, after, err = cli.run("get", operands=[scratch])
        if "elements" not in after:
            module.fail_json(msg=after.get("error") or err.strip() or "tessora-cli get failed", rc=rc, folder=folder)

        changed = before is None or before.get("elements") != after.get("elements")
        response = dict(changed=changed, folder=folder, created=not exists, values=shown_values(after),
                        elements=after.get("elements"), image=after.get("image"))
        if changed and before is not None:
            rc, compared, err = cli.run("diff", operands=[folder, scratch])
            if rc in (EXIT_OK, EXIT_FAILED) and "differences" in compared:
                response["differences"] = compared["differences"]
        if module._diff:
            file_name = os.path.join(folder, "ParGen.xml")
            response["diff"] = dict(
                before_header=file_name if before is not None else "%s (not saved yet)" % file_name,
                after_header=file_name,
                before=values_text(shown_values(before)) if before is not None else "",
                after=values_text(response["values"]),
            )

        target = scratch
        if changed and not module.check_mode:
            if not exists:
                rc, made, err = cli.run("new", operands=[folder])
                if not made.get("created"):
                    module.fail_json(msg=made.get("error") or err.strip() or "tessora-cli new failed",
                                     rc=rc, folder=folder)
            if assignments:
                rc, result, err = cli.run("set", operands=[folder] + assignments)
                if rc != EXIT_OK or not result.get("saved"):
                    extra = dict((k, result[k]) for k in ("rule", "element") if k in result)
                    module.fail_json(msg=result.get("error") or err.strip() or "tessora-cli set failed",
                                     rc=rc, folder=folder, created=not exists, **extra)
            target = folder
        elif not changed:
            target = folder

        rc, checked, err = cli.run("check", operands=[target])
        found = warnings_of(checked) or warnings_of(after)
        response["check_warnings"] = found
        for warning in found:
            module.warn("%s: %s" % (folder, warning_text(warning)))
        module.exit_json(**response)
    except TessoraCliError as e:
        cli.fail(e, folder=folder)
    finally:
        shutil.rmtree(scratch_root, ignore_errors=True)


if __name__ == "__main__":
    main()
