#!/usr/bin/python
# -*- coding: utf-8 -*-
# Copyright: Velmora
# Apache License 2.0 (see LICENSE in the collection)

from __future__ import absolute_import, division, print_function

__metaclass__ = type

DOCUMENTATION = r"""
---
module: tessora_facts
short_description: The converters the managed host finds on its network, and whether configurations' interfaces answer
description:
  - Runs C(tessora-cli discover) (Find) and C(tessora-cli probe) (Probe) on the managed host and returns what they
    find as facts, C(tessora_devices) and C(tessora_probes).
  - No device answering, or an interface that does not answer, is a fact, not a failure. The task fails when the
    network cannot be used or a configuration cannot be read.
  - It writes nothing and never reports a change.
version_added: "1.0.0"
author:
  - Velmora
options:
  discover:
    description:
      - Look for EtherNet/IP devices (by broadcast, or with I(discover_range) by unicast to every host address of a
        range).
    type: bool
    default: true
  discover_address:
    description: An address also asked directly, besides the broadcast.
    type: str
  discover_range:
    description:
      - A range in CIDR form (at most a /16) whose every host address is asked by unicast, for converters on routed
        subnets. Sweep only networks you own.
    type: str
  discover_rate:
    description: Requests per second of a range sweep (the program's default, 1000, when not given).
    type: int
  discover_timeout:
    description: Milliseconds to listen after the last request (the program's default, 1000, when not given).
    type: int
  probe_folders:
    description: Configuration folders whose EtherNet/IP and Modbus TCP interfaces are probed.
    type: list
    elements: path
    default: []
  probe_address:
    description: An address probed for EtherNet/IP and, with I(probe_port), Modbus TCP.
    type: str
  probe_port:
    description: The Modbus TCP port probed at I(probe_address).
    type: int
  probe_timeout:
    description: Milliseconds of each question's time-out (the program's default when not given).
    type: int
  jobs:
    description: How many folders are probed at a time (the program's default when not given).
    type: int
  tessora_cli:
    description:
      - The tessora-cli program to run on the managed host, a path or a name looked up on the C(PATH).
    type: str
    default: tessora-cli
notes:
  - Supports check mode (it only asks; it runs the same in check mode).
  - I(probe_address) and I(probe_port) go together.
"""

EXAMPLES = r"""
- name: What answers on the line's network
  velmora.tessora.tessora_facts:
    discover_range: 10.20.0.0/22
    probe_folders:
      - /srv/tessora/PROJECTS/Line01
      - /srv/tessora/PROJECTS/Line02

- name: Converters found
  ansible.builtin.debug:
    msg: "{{ tessora_devices | selectattr('this_product') | map(attribute='address') | list }}"

- name: Every interface of line 1 answers
  ansible.builtin.assert:
    that: tessora_probes[0].all_answer
"""

RETURN = r"""
ansible_facts:
  description: The facts.
  returned: always
  type: complex
  contains:
    tessora_devices:
      description:
        - The devices that answered, sorted by address, as C(tessora-cli discover --json) lists them (address,
          product_name, revision, serial_number, vendor_id, device_type, product_code, status, state,
          this_product).
      returned: always
      type: list
      elements: dict
      sample: [{"address": "10.77.0.2", "product_name": "KD40125 EtherNet/IP - Modbus TCP", "this_product": true}]
    tessora_probes:
      description:
        - One entry per probed folder (in the order given), then one for I(probe_address), as C(tessora-cli probe
          --json) gives them (folder, ethernetip, modbus_tcp, all_answer, or error).
      returned: always
      type: list
      elements: dict
"""

from ansible.module_utils.basic import AnsibleModule
from ansible_collections.velmora.tessora.plugins.module_utils.tessora_cli import (
    EXIT_OK, EXIT_FAILED, EXIT_OUTPUT_LOST, TESSORA_CLI_ARGUMENT, TessoraCli, TessoraCliError)


def main():
    module = AnsibleModule(
        argument_spec=dict(
            discover=dict(type="bool", default=True),
            discover_address=dict(type="str"),
            discover_range=dict(type="str"),
            discover_rate=dict(type="int"),
            discover_timeout=dict(type="int"),
            probe_folders=dict(type="list", elements="path", default=[]),
            probe_address=dict(type="str"),
            probe_port=dict(type="int"),
            probe_timeout=dict(type="int"),
            jobs=dict(type="int"),
            tessora_cli=TESSORA_CLI_ARGUMENT,
        ),
        required_together=[["probe_address", "probe_port"]],
        supports_check_mode=True,
    )
    p = module.params
    cli = TessoraCli(module)
    devices = []
    probes = []
    errors = []
    try:
        if p["discover"]:
            options = []
            if p["discover_range"]:
                options += ["--range", p["discover_range"]]
            if p["discover_rate"] is not None:
                options += ["--rate", str(p["discover_rate"])]
            if p["discover_timeout"] is not None:
                options += ["--timeout", str(p["discover_timeout"])]
            operands = [p["discover_address"]] if p["discover_address"] else []
            rc, found, err = cli.run("discover", options=options, operands=operands)
            devices = found.get("devices", []) if isinstance(found, dict) else []
            if rc not in (EXIT_OK, EXIT_FAILED, EXIT_OUTPUT_LOST):
                errors.append((found.get("error") if isinstance(found, dict) else None) or err.strip()
                              or "tessora-cli discover failed (exit status %d)" % rc)
        options = []
        if p["probe_timeout"] is not None:
            options += ["--timeout", str(p["probe_timeout"])]
        if p["probe_folders"]:
            folder_options = options + (["--jobs", str(p["jobs"])] if p["jobs"] is not None else [])
            rc, found, err = cli.run("probe", options=folder_options, operands=p["probe_folders"])
            entries = found if isinstance(found, list) else [found]
            probes.extend(entries)
            errors.extend("%s: %s" % (e.get("folder"), e["error"]) for e in entries if e.get("error"))
            if rc not in (EXIT_OK, EXIT_FAILED, EXIT_OUTPUT_LOST) and not errors:
                errors.append(err.strip() or "tessora-cli probe failed (exit status %d)" % rc)
        if p["probe_address"]:
            rc, found, err = cli.run("probe", options=options, operands=[p["probe_address"], p["probe_port"]])
            probes.append(found)
            if rc not in (EXIT_OK, EXIT_FAILED, EXIT_OUTPUT_LOST):
                errors.append(found.get("error") or err.strip() or "tessora-cli probe failed (exit status %d)" % rc)
    except TessoraCliError as e:
        cli.fail(e, ansible_facts=dict(tessora_devices=devices, tessora_probes=probes))
    facts = dict(tessora_devices=devices, tessora_probes=probes)
    if errors:
        module.fail_json(msg="; ".join(errors), ansible_facts=facts)
    module.exit_json(changed=False, ansible_facts=facts)


if __name__ == "__main__":
    main()
