#!/usr/bin/python3
# SPDX-License-Identifier: Apache-2.0
"""Checks the tool's Redfish service as a Redfish client would.

    redfish_check.py schemas BASE SCHEMA_DIR
        walks every resource from the service root (following each
        @odata.id), also fetches every collection with $expand=., and
        validates each document against the DMTF schema its @odata.type
        names; error bodies against the error schema.
    redfish_check.py clients BASE EXPECTED.json
        reads the chassis, sensors, supplies and system with redfishtool and
        sushy, and compares every value with what the store holds
        (EXPECTED.json, written by the test from the store itself).
    redfish_check.py events BASE SCHEMA_DIR REGISTRY_DIR COUNT [LAST_ID]
        reads COUNT events from the SSE stream (from LAST_ID when given),
        validates each against the Event schema and its MessageId and
        argument count against the registries, and prints their ids.

Exits 0 when everything holds, 1 with the reasons otherwise. The DMTF files
are read where they are; nothing is copied.
"""
import base64
import http.client
import json
import os
import subprocess
import sys
import urllib.parse

import jsonschema

AUTH = None
if os.environ.get("IPMI_REDIS_REDFISH_USER"):
    AUTH = "Basic " + base64.b64encode(
        (os.environ["IPMI_REDIS_REDFISH_USER"] + ":" +
         os.environ["IPMI_REDIS_REDFISH_PASSWORD"]).encode()).decode()


def fetch(base, path):
    url = urllib.parse.urlsplit(base)
    conn = http.client.HTTPConnection(url.hostname, url.port, timeout=30)
    headers = {"Authorization": AUTH} if AUTH else {}
    conn.request("GET", path, headers=headers)
    response = conn.getresponse()
    body = response.read()
    conn.close()
    return response.status, json.loads(body)


class Schemas:
    def __init__(self, folder):
        self.folder = folder
        self.cache = {}

    def load(self, name):
        if name not in self.cache:
            with open(os.path.join(self.folder, name), encoding="utf-8") as f:
                self.cache[name] = json.load(f)
        return self.cache[name]

    def resolve_remote(self, uri):
        # http://redfish.dmtf.org/schemas/v1/NAME.json is json-schema/NAME.json
        return self.load(uri.rsplit("/", 1)[1].split("#")[0])

    def validate(self, document, file_name, definition):
        schema = {"$ref": "http://redfish.dmtf.org/schemas/v1/%s#/definitions/%s" %
                          (file_name, definition)}
        resolver = jsonschema.RefResolver(
            "http://redfish.dmtf.org/schemas/v1/", schema,
            handlers={"http": self.resolve_remote, "https": self.resolve_remote})
        validator = jsonschema.Draft7Validator(schema, resolver=resolver)
        return [error.message for error in validator.iter_errors(document)]

    def validate_typed(self, document):
        odata_type = document.get("@odata.type", "")
        if not odata_type.startswith("#") or odata_type.count(".") < 1:
            return ["no @odata.type"]
        namespace, definition = odata_type[1:].rsplit(".", 1)
        return self.validate(document, namespace + ".json", definition)


def links_in(value):
    if isinstance(value, dict):
        for key, item in value.items():
            if key == "@odata.id" and isinstance(item, str):
                yield item.split("#")[0]
            else:
                yield from links_in(item)
    elif isinstance(value, list):
        for item in value:
            yield from links_in(item)


def check_schemas(base, folder):
    schemas = Schemas(folder)
    failures = []
    seen, queue = set(), ["/redfish/v1/"]
    while queue:
        path = queue.pop()
        if path in seen:
            continue
        seen.add(path)
        status, doc = fetch(base, path)
        if status != 200:
            failures.append("%s: HTTP %d" % (path, status))
            continue
        for error in schemas.validate_typed(doc):
            failures.append("%s: %s" % (path, error))
        if "Members" in doc:
            status, expanded = fetch(base, path + "?$expand=.")
            for error in schemas.validate_typed(expanded):
                failures.append("%s?$expand=.: %s" % (path, error))
            for member in expanded.get("Members", []):
                for error in schemas.validate_typed(member):
                    failures.append("%s: %s" % (member.get("@odata.id"), error))
            if len(expanded.get("Members", [])) != len(doc["Members"]):
                failures.append("%s?$expand=.: another member count" % path)
        links = [link for link in links_in(doc) if link.startswith("/redfish/v1")]
        if "Members" in doc and len(doc["Members"]) > 20:
            # Every member was validated in the expanded collection; a sample
            # of them is fetched on its own as well.
            members = {m["@odata.id"] for m in doc["Members"][20:]}
            links = [link for link in links if link not in members]
        queue.extend(links)
    for path in ["/redfish/v1/NoSuchThing", "/redfish/v1/Chassis/NoSuchChassis/Sensors"]:
        status, doc = fetch(base, path)
        if status != 404:
            failures.append("%s: HTTP %d, not 404" % (path, status))
        # The error body's shape, and each of its messages against Message's schema.
        error = doc.get("error", {})
        if not isinstance(error.get("code"), str) or not isinstance(error.get("message"), str):
            failures.append("%s error body: no code and message" % path)
        for info in error.get("@Message.ExtendedInfo", [None]):
            for problem in schemas.validate(info, "Message.v1_3_0.json", "Message"):
                failures.append("%s error body: %s" % (path, problem))
    print("%d resources validated" % len(seen))
    return failures


def redfishtool(base, *args):
    host = urllib.parse.urlsplit(base).netloc
    command = ["redfishtool", "-r", host, "-S", "Never", "-T", "30"]
    if AUTH:
        command += ["-A", "Basic", "-u", os.environ["IPMI_REDIS_REDFISH_USER"],
                    "-p", os.environ["IPMI_REDIS_REDFISH_PASSWORD"]]
    else:
        command += ["-A", "None"]
    result = subprocess.run(command + list(args), capture_output=True, text=True, timeout=120)
    if result.returncode != 0:
        raise RuntimeError("redfishtool %s: %s" % (" ".join(args), result.stderr.strip()))
    return json.loads(result.stdout)


def value_of(field):
    # sushy gives enumerations as Python enums whose value is Redfish's word.
    return getattr(field, "value", field)


def close(a, b):
    return a is not None and b is not None and abs(float(a) - float(b)) < 1e-6


def check_clients(base, expected_file):
    with open(expected_file, encoding="utf-8") as f:
        expected = json.load(f)
    failures = []
    # redfishtool: the chassis, its sensors one by one, and the system.
    chassis = redfishtool(base, "Chassis", "-1", "get")
    if chassis.get("PowerState") != expected["chassis_power"]:
        failures.append("redfishtool chassis PowerState %r" % chassis.get("PowerState"))
    # The sensors in one expanded read (one redfishtool run, not one each).
    sensors = redfishtool(base, "raw", "GET", chassis["Sensors"]["@odata.id"] + "?$expand=.")
    if len(sensors["Members"]) != len(expected["sensors"]):
        failures.append("redfishtool: %d sensors, the store %d" %
                        (len(sensors["Members"]), len(expected["sensors"])))
    for sensor in sensors["Members"]:
        want = expected["sensors"].get(sensor["Id"])
        if want is None:
            failures.append("redfishtool: sensor %s is not in the store" % sensor["Id"])
            continue
        if want["reading"] is not None and not close(sensor.get("Reading"), want["reading"]):
            failures.append("redfishtool: sensor %s Reading %r, store %r" %
                            (sensor["Id"], sensor.get("Reading"), want["reading"]))
        if sensor.get("Status", {}).get("Health") != want["health"]:
            failures.append("redfishtool: sensor %s Health %r, store %r" %
                            (sensor["Id"], sensor.get("Status", {}).get("Health"), want["health"]))
    system = redfishtool(base, "Systems", "-1", "get")
    if system.get("PowerState") != expected["system_power"]:
        failures.append("redfishtool system PowerState %r" % system.get("PowerState"))
    supplies = redfishtool(base, "raw", "GET",
                           chassis["PowerSubsystem"]["@odata.id"] + "/PowerSupplies")
    if len(supplies["Members"]) != len(expected["supplies"]):
        failures.append("redfishtool: %d supplies" % len(supplies["Members"]))

    # sushy: the library most Python Redfish clients are built on.
    import sushy
    auth = None
    if AUTH:
        auth = sushy.auth.BasicAuth(username=os.environ["IPMI_REDIS_REDFISH_USER"],
                                    password=os.environ["IPMI_REDIS_REDFISH_PASSWORD"])
    root = sushy.Sushy(base + "/redfish/v1", auth=auth or sushy.auth.BasicAuth("", ""))
    chassis_list = root.get_chassis_collection().get_members()
    if len(chassis_list) != 1 or value_of(chassis_list[0].power_state) != expected["chassis_power"]:
        failures.append("sushy chassis: %r" % [(c.identity, c.power_state) for c in chassis_list])
    # sushy's System wants boot settings and a reset action, which a view of
    # the store has not: the collection through sushy, the member raw.
    systems = root.get_system_collection()
    if len(systems.members_identities) != 1:
        failures.append("sushy systems: %r" % (systems.members_identities,))
    for path in systems.members_identities:
        system = root._conn.get(path).json()
        if system.get("PowerState") != expected["system_power"]:
            failures.append("sushy system PowerState %r" % system.get("PowerState"))
    power = chassis_list[0].power
    by_id = {supply.identity: supply for supply in power.power_supplies}
    for supply_id, want in expected["supplies"].items():
        got = by_id.get(supply_id)
        if got is None:
            failures.append("sushy: no supply %s" % supply_id)
            continue
        for field, attribute in [("Manufacturer", "manufacturer"), ("Model", "model"),
                                 ("SerialNumber", "serial_number"),
                                 ("FirmwareVersion", "firmware_version")]:
            if field in want and getattr(got, attribute) != want[field]:
                failures.append("sushy: supply %s %s %r, store %r" %
                                (supply_id, field, getattr(got, attribute), want[field]))
        if "MaxRatedOutputPower" in want and not close(got.power_capacity_watts,
                                                        want["MaxRatedOutputPower"]):
            failures.append("sushy: supply %s capacity %r" % (supply_id, got.power_capacity_watts))
    # sushy has no sensor resource of its own: its connector reads them raw,
    # all of them expanded and a few one by one.
    expanded = root._conn.get(chassis["Sensors"]["@odata.id"] + "?$expand=.").json()
    docs = {doc["Id"]: doc for doc in expanded["Members"]}
    for sensor_id in list(expected["sensors"])[:20]:
        path = chassis["Sensors"]["@odata.id"] + "/" + urllib.parse.quote(sensor_id, safe="")
        if root._conn.get(path).json() != docs.get(sensor_id):
            failures.append("sushy: sensor %s reads otherwise alone than expanded" % sensor_id)
    for sensor_id, want in expected["sensors"].items():
        doc = docs.get(sensor_id, {})
        if doc.get("Status", {}).get("State") != want["state"]:
            failures.append("sushy: sensor %s State %r, store %r" %
                            (sensor_id, doc.get("Status", {}).get("State"), want["state"]))
        if want["reading"] is not None and not close(doc.get("Reading"), want["reading"]):
            failures.append("sushy: sensor %s Reading %r, store %r" %
                            (sensor_id, doc.get("Reading"), want["reading"]))
    print("clients read %d sensors, %d supplies" % (len(expected["sensors"]),
                                                    len(expected["supplies"])))
    return failures


def read_events(base, count, last_id):
    url = urllib.parse.urlsplit(base)
    conn = http.client.HTTPConnection(url.hostname, url.port, timeout=30)
    headers = {"Accept": "text/event-stream"}
    if AUTH:
        headers["Authorization"] = AUTH
    if last_id:
        headers["Last-Event-ID"] = last_id
    conn.request("GET", "/redfish/v1/EventService/SSE", headers=headers)
    response = conn.getresponse()
    if response.status != 200:
        raise RuntimeError("SSE: HTTP %d" % response.status)
    events, current = [], {}
    while len(events) < count:
        line = response.fp.readline().decode()
        if line == "":
            break
        line = line.rstrip("\n")
        if line == "":
            if "data" in current:
                events.append(current)
            current = {}
        elif line.startswith("id: "):
            current["id"] = line[4:]
        elif line.startswith("data: "):
            current["data"] = json.loads(line[6:])
    conn.close()
    return events


def registries(folder):
    messages = {}
    for name in os.listdir(folder):
        with open(os.path.join(folder, name), encoding="utf-8") as f:
            registry = json.load(f)
        prefix = registry["RegistryPrefix"]
        major_minor = ".".join(registry["RegistryVersion"].split(".")[:2])
        for key, message in registry["Messages"].items():
            messages["%s.%s.%s" % (prefix, major_minor, key)] = message
    return messages


def check_events(base, schema_dir, registry_dir, count, last_id):
    schemas = Schemas(schema_dir)
    known = registries(registry_dir)
    failures = []
    events = read_events(base, count, last_id)
    if len(events) != count:
        failures.append("SSE: %d events of %d" % (len(events), count))
    for event in events:
        for error in schemas.validate(event["data"], "Event.v1_13_0.json", "Event"):
            failures.append("event %s: %s" % (event.get("id"), error))
        for record in event["data"].get("Events", []):
            message = known.get(record.get("MessageId"))
            if message is None:
                failures.append("event %s: MessageId %s is in no registry" %
                                (event.get("id"), record.get("MessageId")))
            elif message.get("NumberOfArgs", 0) != len(record.get("MessageArgs", [])):
                failures.append("event %s: %s takes %d arguments, not %d" %
                                (event.get("id"), record["MessageId"], message["NumberOfArgs"],
                                 len(record.get("MessageArgs", []))))
        if event["data"].get("Id") != event.get("id"):
            failures.append("event %s: Id %s" % (event.get("id"), event["data"].get("Id")))
    for event in events:
        print(event.get("id"))
    return failures


def main(argv):
    mode = argv[1]
    if mode == "schemas":
        failures = check_schemas(argv[2], argv[3])
    elif mode == "clients":
        failures = check_clients(argv[2], argv[3])
    elif mode == "events":
        failures = check_events(argv[2], argv[3], argv[4], int(argv[5]),
                                argv[6] if len(argv) > 6 else None)
    else:
        print("unknown mode " + mode, file=sys.stderr)
        return 2
    for failure in failures:
        print(failure, file=sys.stderr)
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
