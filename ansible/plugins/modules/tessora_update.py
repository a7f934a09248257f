#!/usr/bin/python
# -*- coding: utf-8 -*-
# Copyright: Velmora
# Apache License 2.0 (see LICENSE in the collection)

from __future__ import absolute_import, division, print_function

__metaclass__ = type

DOCUMENTATION = r"""
---
module: tessora_update
short_description: One update run of a converter, as Update Device does it
description:
  - Runs C(tessora-cli update) once - pings the converter, builds the image, starts the updater, waits for its end
    and records the run in the configuration's update history - and returns the history record.
  - The task is C(changed) when the updater ran (whether it then succeeded or not).
  - A run that does not succeed fails the task with the result's words (the converter did not answer, the updater
    could not be started, ended with an error or was stopped).
  - In check mode nothing is run; the result says what would be run.
version_added: "1.0.0"
author:
  - Velmora
options:
  folder:
    description:
      - The configuration folder on the managed host.
    type: path
    required: true
  address:
    description:
      - The converter's present IPv4 address (where it answers now; after writing a configuration it answers at the
        configuration's address).
    type: str
    required: true
  firmware:
    description: Write the firmware (C(MASTER/sim40125.sim) in the program's folders).
    type: bool
    default: false
  read_firmware:
    description: Read the firmware back.
    type: bool
    default: false
  configuration:
    description: Write the configuration's image C(bin/bank.bin).
    type: bool
    default: false
  read_configuration:
    description: Read the configuration back.
    type: bool
    default: false
  timeout:
    description:
      - Milliseconds after which the updater is stopped (and the run recorded as C(time-out)); the program's default
        (150000) when not given. It limits a first preparation of Wine as well.
    type: int
  tessora_cli:
    description:
      - The tessora-cli program to run on the managed host, a path or a name looked up on the C(PATH).
    type: str
    default: tessora-cli
notes:
  - At least one of I(firmware), I(read_firmware), I(configuration), I(read_configuration) must be true.
  - Check mode runs nothing; diff mode is not supported (an update changes the device, not a file to compare).
  - Use C(throttle) on the task to limit how many updates a line runs at once.
"""

EXAMPLES = r"""
- name: Configuration onto the converter of line 1
  velmora.tessora.tessora_update:
    folder: /srv/tessora/PROJECTS/Line01
    address: 192.168.1.100
    configuration: true
    timeout: 120000
  register: run
  throttle: 1

- name: The run's record
  ansible.builtin.debug:
    var: run.record
"""

RETURN = r"""
folder:
  description: The configuration folder.
  returned: always
  type: str
address:
  description: The address the converter was asked at, as the program writes it.
  returned: when the program ran
  type: str
ping:
  description: How the ping ended, C(found), C(not-found), C(error) or C(stopped).
  returned: when the program ran
  type: str
record:
  description: The run's line of the update history (what was written, how the updater ended, the time it took).
  returned: when the updater ran
  type: dict
message:
  description: The result's words.
  returned: when the program ran
  type: str
exit_status:
  description: The exit status of C(tessora-cli update).
  returned: when the program ran
  type: int
command:
  description: The command that was (or, in check mode, would be) run.
  returned: always
  type: list
  elements: str
"""

from ansible.module_utils.basic import AnsibleModule
from ansible_collections.velmora.tessora.plugins.module_utils.tessora_cli import (
    EXIT_OK, EXIT_NOT_FOUND, EXIT_NOT_STARTED, EXIT_UPDATE_FAILED, EXIT_UPDATE_STOPPED, EXIT_OUTPUT_LOST,
    EXIT_HISTORY_NOT_WRITTEN, TESSORA_CLI_ARGUMENT, TessoraCli, TessoraCliError)

OPERATIONS = (("firmware", "--firmware"), ("read_firmware", "--read-firmware"),
              ("configuration", "--configuration"), ("read_configuration", "--read-configuration"))

# Exit statuses after which the updater had been started.
UPDATER_RAN = (EXIT_OK, EXIT_UPDATE_FAILED, EXIT_UPDATE_STOPPED, EXIT_HISTORY_NOT_WRITTEN)


def main():
    module = AnsibleModule(
        argument_spec=dict(
            folder=dict(type="path", required=True),
            address=dict(type="str", required=True),
            firmware=dict(type="bool", default=False),
            read_firmware=dict(type="bool", default=False),
            configuration=dict(type="bool", default=False),
            read_configuration=dict(type="bool", default=False),
            timeout=dict(type="int"),
            tessora_cli=TESSORA_CLI_ARGUMENT,
        ),
        required_one_of=[[name for name, _ in OPERATIONS]],
        supports_check_mode=True,
    )
    p = module.params
    # required_one_of accepts false as given: at least one must be true.
    options = [flag for name, flag in OPERATIONS if p[name]]
    if not options:
        module.fail_json(msg="One of firmware, read_firmware, configuration, read_configuration must be true",
                         folder=p["folder"])
    if p["timeout"] is not None:
        if p["timeout"] <= 0:
            module.fail_json(msg="timeout must be a number of milliseconds above 0", folder=p["folder"])
        options += ["--timeout", str(p["timeout"])]
    cli = TessoraCli(module)
    command = [cli.program, "update", "--json"] + options + ["--", p["folder"], p["address"]]
    if module.check_mode:
        module.exit_json(changed=True, folder=p["folder"], command=command,
                         msg="Check mode: the updater would be run as shown in command; nothing was run")
    try:
        rc, result, err = cli.run("update", options=options, operands=[p["folder"], p["address"]])
    except TessoraCliError as e:
        cli.fail(e, folder=p["folder"], command=command)
    if rc == EXIT_OUTPUT_LOST:
        rc = result.get("exit_status", rc)
    response = dict(changed=rc in UPDATER_RAN, folder=p["folder"], command=command, exit_status=rc,
                    address=result.get("address"), ping=result.get("ping"), message=result.get("message", ""))
    if "record" in result:
        response["record"] = result["record"]
    if rc == EXIT_OK:
        module.exit_json(**response)
    words = result.get("message") or result.get("error") or err.strip()
    if rc == EXIT_NOT_FOUND and not words:
        words = "The converter did not answer at %s" % p["address"]
    elif rc == EXIT_NOT_STARTED and not words:
        words = "The updater could not be started"
    module.fail_json(msg=words or "tessora-cli update failed (exit status %d)" % rc, stderr=err, **response)


if __name__ == "__main__":
    main()
