#!/usr/bin/python
# -*- coding: utf-8 -*-
# Copyright: Velmora
# Apache License 2.0 (see LICENSE in the collection)

from __future__ import absolute_import, division, print_function

__metaclass__ = type

DOCUMENTATION = r"""
---
module: tessora_image
short_description: The device image bin/bank.bin of a configuration, built when it is not up to date
description:
  - Builds the image from the saved C(ParGen.xml) as C(tessora-cli build) does, first into a scratch copy, and
    writes C(bin/bank.bin) only when its bytes would change. The task is C(changed) only then.
  - A configuration that breaks one of the 28 rules, or that has no saved values, fails the task; the old image
    stays as it was.
  - Returns the image's checksum (as stored in the image) and its SHA-256.
version_added: "1.0.0"
author:
  - Velmora
options:
  folder:
    description:
      - The configuration folder on the managed host (it holds C(ParGen.xml)).
    type: path
    required: true
  tessora_cli:
    description:
      - The tessora-cli program to run on the managed host, a path or a name looked up on the C(PATH).
    type: str
    default: tessora-cli
notes:
  - Supports check mode (nothing is written; checksum and SHA-256 are those the image would have) and diff mode
    (the image's checksum and SHA-256 before and after).
"""

EXAMPLES = r"""
- name: Image of line 1
  velmora.tessora.tessora_image:
    folder: /srv/tessora/PROJECTS/Line01
  register: image

- name: Show it
  ansible.builtin.debug:
    msg: "{{ image.file }}: checksum {{ image.checksum }}, SHA-256 {{ image.sha256 }}"
"""

RETURN = r"""
folder:
  description: The configuration folder.
  returned: always
  type: str
file:
  description: The image file, C(FOLDER/bin/bank.bin).
  returned: success
  type: str
checksum:
  description: The image's checksum (the sum of its bytes 0 to 2043, as stored in the image).
  returned: success
  type: int
  sample: 3771
sha256:
  description: The SHA-256 of the image's 2048 bytes, as hex.
  returned: success
  type: str
previous_sha256:
  description: The SHA-256 of the image before the task; null when there was none.
  returned: success
  type: str
differences:
  description: The image's fields that change, as C(tessora-cli diff) lists them (only when an older image was there).
  returned: when changed
  type: list
  elements: dict
rule:
  description: The number of the rule the configuration breaks.
  returned: failed on a broken rule
  type: int
"""

import hashlib
import os
import shutil
import tempfile

from ansible.module_utils.basic import AnsibleModule
from ansible_collections.velmora.tessora.plugins.module_utils.tessora_cli import (
    EXIT_OK, EXIT_FAILED, TESSORA_CLI_ARGUMENT, TessoraCli, TessoraCliError, read_bytes)


def build(cli, module, folder):
    """Runs build on one folder; returns its entry, failing the task when nothing was written."""
    rc, result, err = cli.run("build", operands=[folder])
    entry = result[0] if isinstance(result, list) and result else {}
    if rc != EXIT_OK or not entry.get("written"):
        extra = dict((k, entry[k]) for k in ("rule", "element") if k in entry)
        module.fail_json(msg=entry.get("error") or err.strip() or "tessora-cli build failed", rc=rc,
                         folder=folder, **extra)
    return entry


def main():
    module = AnsibleModule(
        argument_spec=dict(
            folder=dict(type="path", required=True),
            tessora_cli=TESSORA_CLI_ARGUMENT,
        ),
        supports_check_mode=True,
    )
    folder = module.params["folder"]
    cli = TessoraCli(module)
    image_file = os.path.join(folder, "bin", "bank.bin")
    pargen = os.path.join(folder, "ParGen.xml")
    scratch_root = tempfile.mkdtemp(prefix="tessora-image-", dir=module.tmpdir)
    try:
        if not os.path.isfile(pargen):
            # build says so in the program's own words ("No communication settings saved yet").
            build(cli, module, folder)
        # The image as build writes it, made from a copy: compared byte for byte
        # with the one there, so that an image already up to date is not rewritten.
        scratch = os.path.join(scratch_root, "configuration")
        os.makedirs(os.path.join(scratch, "bin"))
        shutil.copyfile(pargen, os.path.join(scratch, "ParGen.xml"))
        entry = build(cli, module, scratch)
        wanted = read_bytes(os.path.join(scratch, "bin", "bank.bin"))
        if wanted is None:
            module.fail_json(msg="The image built from %s could not be read" % pargen, folder=folder)
        old = read_bytes(image_file)
        changed = old != wanted
        response = dict(changed=changed, folder=folder, file=image_file, checksum=entry.get("checksum"),
                        sha256=hashlib.sha256(wanted).hexdigest(),
                        previous_sha256=hashlib.sha256(old).hexdigest() if old is not None else None)
        if changed and old is not None:
            rc, compared, err = cli.run("diff", operands=[image_file, os.path.join(scratch, "bin", "bank.bin")])
            if rc in (EXIT_OK, EXIT_FAILED) and "differences" in compared:
                response["differences"] = compared["differences"]
        if module._diff:
            def state(data):
                if data is None:
                    return ""
                return "size: %d\nsha256: %s\n" % (len(data), hashlib.sha256(data).hexdigest())
            response["diff"] = dict(before_header=image_file, after_header=image_file,
                                    before=state(old), after=state(wanted))
        if changed and not module.check_mode:
            written = build(cli, module, folder)
            now = read_bytes(image_file)
            if now != wanted:
                # Another writer changed ParGen.xml between the two builds: say what is there now.
                response["sha256"] = hashlib.sha256(now or b"").hexdigest()
                response["checksum"] = written.get("checksum")
        module.exit_json(**response)
    except TessoraCliError as e:
        cli.fail(e, folder=folder)
    finally:
        shutil.rmtree(scratch_root, ignore_errors=True)


if __name__ == "__main__":
    main()
