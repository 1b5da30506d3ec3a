#!/usr/bin/python3
"""An independent client of the terminal service, written from the wire format alone.

Frames: 4-byte big-endian length L (kind byte + payload), 1 kind byte, L-1 payload bytes.
JSON payloads are compact UTF-8; byte frames start with the 16 raw bytes of the session id.

Usage: pty_peer.py SOCKET_PATH
Speaks hello, create, attach, input and, on a second connection, attach again to read the
replay; then kills the session. Prints "ok" and exits 0 when every step behaved.
"""
import json
import socket
import struct
import sys
import time
import uuid

HELLO, LIST, CREATE, ATTACH, DETACH, INPUT, RESIZE, KILL, SHUTDOWN = range(1, 10)
SESSIONS, REPLAY, OUTPUT, EXITED, CREATED, FAILURE, DISPLACED = range(10, 17)
MAX_LENGTH = 1049600


class Peer:
    def __init__(self, path):
        self.sock = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
        self.sock.settimeout(10)
        self.sock.connect(path)
        self.buffer = b""

    def send(self, kind, payload=b""):
        self.sock.sendall(struct.pack(">IB", len(payload) + 1, kind) + payload)

    def send_json(self, kind, value):
        self.send(kind, json.dumps(value, separators=(",", ":")).encode("utf-8"))

    def frame(self, deadline):
        while True:
            if len(self.buffer) >= 4:
                (length,) = struct.unpack(">I", self.buffer[:4])
                if length == 0 or length > MAX_LENGTH:
                    raise RuntimeError("bad frame length %d" % length)
                if len(self.buffer) >= 4 + length:
                    kind = self.buffer[4]
                    payload = self.buffer[5:4 + length]
                    self.buffer = self.buffer[4 + length:]
                    return kind, payload
            if time.monotonic() > deadline:
                raise RuntimeError("timed out waiting for a frame")
            chunk = self.sock.recv(65536)
            if not chunk:
                raise RuntimeError("service closed the connection")
            self.buffer += chunk

    def expect(self, kind, timeout=5.0):
        deadline = time.monotonic() + timeout
        while True:
            got, payload = self.frame(deadline)
            if got == kind:
                return payload
            if got == FAILURE:
                raise RuntimeError("service failure: " + json.loads(payload))
            if got not in (OUTPUT, DISPLACED):
                raise RuntimeError("unexpected frame kind %d" % got)

    def hello(self):
        self.send_json(HELLO, {"protocolVersion": 1, "runningCount": 0})
        reply = json.loads(self.expect(HELLO))
        if reply.get("protocolVersion") != 1 or not isinstance(reply.get("runningCount"), int):
            raise RuntimeError("bad hello reply %r" % reply)
        return reply


def main():
    path = sys.argv[1]
    session = uuid.uuid4()
    sid = str(session).upper()

    peer = Peer(path)
    peer.hello()
    peer.send_json(CREATE, {
        "id": sid, "projectRoot": "/", "cwd": "/",
        "env": {"PATH": "/usr/bin:/bin", "TERM": "dumb", "PS1": "$ "},
        "argv": ["/bin/sh"], "cols": 80, "rows": 24,
    })
    record = json.loads(peer.expect(CREATED))
    if record["id"] != sid or not isinstance(record["shellPid"], int) or "exitCode" in record:
        raise RuntimeError("bad created record %r" % record)

    peer.send_json(ATTACH, sid)
    replay = peer.expect(REPLAY)
    if replay[:16] != session.bytes:
        raise RuntimeError("replay carries another id")

    peer.send(INPUT, session.bytes + b"echo peer-$((6*7))\n")
    seen = b""
    deadline = time.monotonic() + 10
    while b"peer-42" not in seen:
        kind, payload = peer.frame(deadline)
        if kind == OUTPUT:
            if payload[:16] != session.bytes:
                raise RuntimeError("output carries another id")
            seen += payload[16:]
        elif kind != REPLAY:
            raise RuntimeError("unexpected frame kind %d while waiting for output" % kind)
    peer.sock.close()

    again = Peer(path)
    hello = again.hello()
    if hello["runningCount"] < 1:
        raise RuntimeError("service lost the session: %r" % hello)
    again.send_json(ATTACH, sid)
    replay = again.expect(REPLAY)
    if b"peer-42" not in replay[16:]:
        raise RuntimeError("replay lacks the earlier output")

    again.send_json(KILL, sid)
    exited = json.loads(again.expect(EXITED, timeout=10))
    if exited["id"] != sid or not isinstance(exited["exitCode"], int):
        raise RuntimeError("bad exited record %r" % exited)
    print("ok")


if __name__ == "__main__":
    try:
        main()
    except Exception as error:  # report every failure as one line for the test's log
        print("pty_peer: %s" % error, file=sys.stderr)
        sys.exit(1)
