#!/usr/bin/env python3
# SPDX-License-Identifier: Apache-2.0
"""A consumer of the ipmi_redis event stream: each entry as a Redfish Event.

The entry's fields map one to one onto a Redfish EventRecord (Event schema
v1.13.0): Time is EventTimestamp, MessageId and MessageArgs (a JSON array of
strings) are the registry message and its arguments, Severity is
MessageSeverity, OriginOfCondition the resource's path. The stream ID
serves as EventId, so a subscriber can tell events apart and resume after
the last one it handled.

    redis-cli -s /run/redis/redis.sock XRANGE PLATFORM:IpmiRedis:Events - +
gives the entries; `ipmi-redis-sim events --json` prints them one JSON
object a line, which this script turns into Event payloads:

    ipmi-redis-sim events --json | python3 redfish_event.py
"""
import json
import sys


def to_redfish_event(entry_id, fields):
    """The Redfish Event payload of one stream entry (its ID and fields)."""
    args = fields.get("MessageArgs") or "[]"
    if isinstance(args, str):
        args = json.loads(args)
    record = {
        "EventType": "Other",  # required by the schema, deprecated since v1.3
        "EventId": entry_id,
        "EventTimestamp": fields["Time"],
        "MemberId": "0",
        "MessageId": fields["MessageId"],
        "MessageArgs": args,
        "MessageSeverity": fields["Severity"],
        "OriginOfCondition": {"@odata.id": fields["OriginOfCondition"]},
    }
    return {
        "@odata.type": "#Event.v1_13_0.Event",
        "Id": entry_id,
        "Name": "ipmi_redis event",
        "Events": [record],
    }


def main():
    for line in sys.stdin:
        entry = json.loads(line)
        print(json.dumps(to_redfish_event(entry.pop("id"), entry)))


if __name__ == "__main__":
    main()
