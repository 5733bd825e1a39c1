#!/usr/bin/env python3
# SPDX-License-Identifier: Apache-2.0
"""Checks event stream entries against DMTF's published standard.

Usage: redfish_event_check.py DMTF_DIR ENTRIES

ENTRIES holds one JSON object a line, {"id": ..., "fields": {...}}, the
entries as the store holds them. Each is turned into a Redfish Event payload
by the README's consumer (examples/redfish_event.py), validated against the
Event v1.13.0 schema of DMTF_DIR/json-schema, and its MessageId, argument
count, argument types and severity checked against the registries in
DMTF_DIR/registries. Prints every fault; exit status 1 when there is one.
"""
import glob
import json
import os
import sys
import warnings

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..",
                                "examples"))
import redfish_event  # noqa: E402

import jsonschema  # noqa: E402

SCHEMA_BASE = "http://redfish.dmtf.org/schemas/v1/"


def load_registries(folder):
    """{"SensorEvent.1.0": registry, ...} from the registry files."""
    registries = {}
    for path in glob.glob(os.path.join(folder, "registries", "*.json")):
        with open(path) as f:
            registry = json.load(f)
        major, minor = registry["RegistryVersion"].split(".")[:2]
        registries["%s.%s.%s" % (registry["RegistryPrefix"], major, minor)] = registry
    return registries


def validator(folder):
    schemas = os.path.join(folder, "json-schema")
    with open(os.path.join(schemas, "Event.v1_13_0.json")) as f:
        event = json.load(f)

    def load(uri):
        name = uri[len(SCHEMA_BASE):] if uri.startswith(SCHEMA_BASE) else uri
        with open(os.path.join(schemas, name.split("#")[0])) as f:
            return json.load(f)

    with warnings.catch_warnings():
        warnings.simplefilter("ignore", DeprecationWarning)
        resolver = jsonschema.RefResolver(SCHEMA_BASE + "Event.v1_13_0.json", event,
                                          handlers={"http": load})
        return jsonschema.Draft4Validator(event, resolver=resolver)


def number(text):
    try:
        float(text)
        return True
    except ValueError:
        return False


def check_registry(registries, fields, args):
    faults = []
    message_id = fields["MessageId"]
    prefix, _, key = message_id.rpartition(".")
    registry = registries.get(prefix)
    if registry is None or key not in registry["Messages"]:
        return ["%s is in no registry" % message_id]
    message = registry["Messages"][key]
    count = message.get("NumberOfArgs", 0)
    if len(args) != count:
        faults.append("%s takes %d arguments, the entry has %d" % (message_id, count, len(args)))
    for i, kind in enumerate(message.get("ParamTypes", [])[:len(args)]):
        if kind == "number" and not number(args[i]):
            faults.append("%s argument %d is a number: %r" % (message_id, i + 1, args[i]))
    severity = message.get("MessageSeverity", message.get("Severity"))
    if fields["Severity"] != severity:
        faults.append("%s is %s in its registry, the entry says %s" %
                      (message_id, severity, fields["Severity"]))
    return faults


def main():
    folder, entries_path = sys.argv[1], sys.argv[2]
    registries = load_registries(folder)
    check = validator(folder)
    faults = 0
    checked = 0
    with open(entries_path) as f:
        for line in f:
            entry = json.loads(line)
            payload = redfish_event.to_redfish_event(entry["id"], entry["fields"])
            problems = ["schema: %s at %s" % (e.message, "/".join(str(p) for p in e.path))
                        for e in check.iter_errors(payload)]
            problems += check_registry(registries, entry["fields"],
                                       payload["Events"][0]["MessageArgs"])
            for problem in problems:
                print("%s %s: %s" % (entry["id"], entry["fields"].get("MessageId"), problem))
            faults += len(problems)
            checked += 1
    print("%d entries checked, %d faults" % (checked, faults))
    return 1 if faults or checked == 0 else 0


if __name__ == "__main__":
    sys.exit(main())
