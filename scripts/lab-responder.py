#!/usr/bin/env python3
"""A portmapper that misbehaves, for the discovery lab (scripts/lab).

Usage: lab-responder.py MODE ADDRESS
  garbage  answers every datagram on ADDRESS:111 with bytes that are no RPC reply
  silent   answers GETPORT on ADDRESS:111 properly, pointing at a TCP port on ADDRESS that
           accepts connections and never says a word (a core channel that hangs)
Prints "ready" once it listens; serves until SIGTERM. Refuses to listen on anything but
an address of a network namespace other than the machine's own.
"""
import os
import select
import socket
import struct
import sys

SILENT_PORT = 40999


def main():
    if len(sys.argv) != 3 or sys.argv[1] not in ("garbage", "silent"):
        sys.stderr.write(__doc__)
        return 2
    mode, address = sys.argv[1], sys.argv[2]
    if os.readlink("/proc/self/ns/net") == os.readlink("/proc/1/ns/net"):
        sys.stderr.write("lab-responder: refusing to listen in the machine's own network namespace\n")
        return 1
    udp = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
    udp.bind(("", 111))  # a broadcast reaches only sockets bound to no address
    listeners = []
    if mode == "silent":
        core = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
        core.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
        core.bind((address, SILENT_PORT))
        core.listen(16)
        listeners.append(core)
    print("ready", flush=True)
    held = []  # accepted connections, kept open and unanswered
    while True:
        readable, _, _ = select.select([udp] + listeners, [], [])
        for sock in readable:
            if sock is udp:
                data, peer = udp.recvfrom(2048)
                if mode == "garbage":
                    udp.sendto(b"\xde\xad\xbe\xef not an RPC reply", peer)
                elif len(data) >= 4:
                    xid = data[:4]
                    # reply, accepted, AUTH_NONE verifier, SUCCESS, the port
                    udp.sendto(xid + struct.pack(">IIIIII", 1, 0, 0, 0, 0, SILENT_PORT), peer)
            else:
                connection, _ = sock.accept()
                held.append(connection)


if __name__ == "__main__":
    sys.exit(main())
