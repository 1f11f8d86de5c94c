#!/usr/bin/env python3
"""Writes the hand-made seeds of the SFTP channel fuzz corpus (tests/fuzz/corpus).

Each seed is the harness's header (flags, request bits) and the server's bytes; see
sftp_channel_fuzzer.cpp for the format. Requests start in the order of their bits, so the ids
below follow from which bits are set.
"""
import os
import struct
import sys

PACED, OWN_VERSION, DESTROY_AT_END, TURNS = 1, 2, 4, 8
(STAT, REALPATH, READDIR, OPEN, FSTAT, REMOVE, RENAME, MKDIR, RMDIR, DOWNLOAD, UPLOAD,
 ABANDON_READ, CLOSE_HANDLE, CLOSE_INSIDE, DESTROY_INSIDE, CANCEL) = range(16)

VERSION, STATUS, HANDLE, DATA, NAME, ATTRS = 2, 101, 102, 103, 104, 105
OK, EOF, NO_SUCH_FILE, PERMISSION_DENIED, FAILURE = 0, 1, 2, 3, 4


def u32(v):
    return struct.pack(">I", v)


def string(b):
    if isinstance(b, str):
        b = b.encode()
    return u32(len(b)) + b


def packet(kind, body):
    return u32(len(body) + 1) + bytes([kind]) + body


def status(rid, code, message="", lang=b""):
    return packet(STATUS, u32(rid) + u32(code) + string(message) + string(lang))


def handle(rid, h):
    return packet(HANDLE, u32(rid) + string(h))


def data(rid, b):
    return packet(DATA, u32(rid) + string(b))


def attr_record(size=None, uidgid=None, perms=None, times=None, extended=()):
    flags, body = 0, b""
    if size is not None:
        flags |= 1
        body += struct.pack(">Q", size)
    if uidgid is not None:
        flags |= 2
        body += u32(uidgid[0]) + u32(uidgid[1])
    if perms is not None:
        flags |= 4
        body += u32(perms)
    if times is not None:
        flags |= 8
        body += u32(times[0]) + u32(times[1])
    if extended:
        flags |= 0x80000000
        body += u32(len(extended))
        for k, v in extended:
            body += string(k) + string(v)
    return u32(flags) + body


def attrs(rid, record):
    return packet(ATTRS, u32(rid) + record)


def names(rid, entries):
    body = u32(rid) + u32(len(entries))
    for name, record in entries:
        body += string(name) + string(b"-rw-r--r-- 1 u g 0 Jan 1 " + name.encode()) + record
    return packet(NAME, body)


def version(v, extensions=()):
    body = u32(v)
    for k, val in extensions:
        body += string(k) + string(val)
    return packet(VERSION, body)


def seed(flags, kinds, *packets, chunk=0):
    mask = 0
    for k in kinds:
        mask |= 1 << k
    return bytes([flags | chunk << 4, mask & 0xFF, mask >> 8]) + b"".join(packets)


FILE = attr_record(size=5, perms=0o100644, times=(1, 1700000000))
DIR = attr_record(size=4096, uidgid=(0, 0), perms=0o40755, times=(1, 2))

SEEDS = {
    "stat-full-attrs": seed(PACED, [STAT], attrs(1, attr_record(
        size=1 << 40, uidgid=(1000, 1000), perms=0o100600, times=(3, 4),
        extended=[("a@x", "1"), ("b@x", "")]))),
    "simple-requests-statuses": seed(0, [REMOVE, RENAME, MKDIR, RMDIR],
                                     status(1, OK), status(2, PERMISSION_DENIED, "Permission denied"),
                                     status(3, FAILURE), status(4, EOF, "End"), chunk=3),
    "status-odd-messages": seed(PACED, [STAT, REMOVE, MKDIR, RMDIR],
                                status(1, NO_SUCH_FILE, b"\xff\xfe bad utf-8"),
                                packet(STATUS, u32(2) + u32(FAILURE)),  # no message
                                packet(STATUS, u32(3) + u32(FAILURE) + u32(50) + b"short"),
                                packet(STATUS, u32(4) + b"\x00\x00")),  # truncated code
    "realpath-names": seed(PACED, [REALPATH, STAT],
                           attrs(1, FILE), names(2, [("/home/u", b"\x00\x00\x00\x00")])),
    "realpath-empty-and-wrong": seed(PACED, [REALPATH, STAT],
                                     handle(1, "h"), packet(NAME, u32(2) + u32(0))),
    "readdir-conversation": seed(PACED, [READDIR],
                                 handle(1, "dh"),
                                 names(2, [(".", DIR), ("..", DIR), ("a.txt", FILE), ("bare", u32(0))]),
                                 names(3, [("Zeta", DIR)]),
                                 status(4, EOF, "End of file"),
                                 status(5, OK)),  # the close, whose reply nobody waits for
    "readdir-malformed-name": seed(PACED, [READDIR, STAT],
                                   attrs(1, FILE), handle(2, "dh"),
                                   packet(NAME, u32(3) + u32(3) + string("x") + string("y") + u32(1)),
                                   status(4, OK)),
    "readdir-status-error": seed(PACED, [READDIR],
                                 handle(1, "d1"), names(2, [("f", FILE)]),
                                 status(3, FAILURE, "I/O error"), status(4, OK)),
    "readdir-refused": seed(PACED, [READDIR], status(1, PERMISSION_DENIED, "Permission denied")),
    # The harness caps its listing at 100 names and 24 KiB as the channel counts them; both
    # seeds are over 4 KiB, so that the fuzzer's inputs may grow as long from the start.
    "readdir-too-many": seed(PACED, [READDIR],
                             handle(1, "dh"), names(2, [(str(i), FILE) for i in range(60)]),
                             names(3, [(str(i), u32(0)) for i in range(60, 120)]), status(4, OK)),
    "readdir-too-large": seed(PACED, [READDIR],
                              handle(1, "dh"), names(2, [("%03d" % i * 200, FILE) for i in range(4)]),
                              names(3, [("%03d" % i * 200, FILE) for i in range(4, 8)]), status(4, OK)),
    # The listing's handle has come when a fault in the same read ends the channel, which is
    # destroyed before the listing's task goes on.
    "readdir-handle-then-fault": seed(DESTROY_AT_END, [READDIR], handle(1, "dh"), u32(0)),
    "readdir-empty-name-ends": seed(PACED, [READDIR],
                                    handle(1, "dh"), names(2, [("a", FILE)]), names(3, []),
                                    status(4, OK)),
    # Handles over 256 bytes are malformed.
    "open-long-handle": seed(PACED, [OPEN, READDIR],
                             handle(1, b"h" * 257), handle(2, b"d" * 256), status(3, EOF),
                             status(4, OK)),
    # Cancel gives up on the replies that the copies wait for; their replies still come.
    "cancel-copies": seed(PACED | TURNS, [DOWNLOAD, UPLOAD, CANCEL],
                          handle(1, "fh"), handle(2, "uh"), attrs(4, attr_record(size=99)),
                          status(5, OK), attrs(3, FILE), data(8, b"x" * 16), status(6, OK),
                          status(7, OK), status(12, OK), status(13, OK)),
    "cancel-before-copies": seed(PACED, [DOWNLOAD, UPLOAD, CANCEL],
                                 attrs(3, FILE), handle(1, "fh"), handle(2, "uh"),
                                 attrs(4, FILE), status(5, OK), status(6, OK), status(7, OK)),
    "open-fstat": seed(PACED, [OPEN, FSTAT],
                       handle(1, b"\x00" * 8), packet(ATTRS, u32(2) + u32(1) + b"\x00\x00"),
                       status(3, OK)),
    "download-whole": seed(PACED, [DOWNLOAD],
                           handle(1, "fh"), attrs(2, attr_record(size=37)),
                           data(3, b"A" * 16), data(4, b"B" * 16), data(5, b"C" * 5),
                           status(6, EOF),  # detached: behind the short read
                           status(7, EOF), status(8, EOF), status(9, EOF), status(10, EOF),
                           status(11, OK)),  # the close
    # A DATA reply longer than the read asked for: both length fields grow together.
    "download-data-too-long": seed(PACED, [DOWNLOAD],
                                   handle(1, "fh"), attrs(2, attr_record(size=64)),
                                   data(3, b"A" * 16), data(4, b"B" * 24), data(5, b"C" * 16),
                                   data(6, b"D" * 16), status(7, OK)),
    "download-data-truncated": seed(PACED, [DOWNLOAD],
                                    handle(1, "fh"), attrs(2, attr_record()),
                                    packet(DATA, u32(3) + u32(16) + b"short"),
                                    data(4, b""), status(5, FAILURE), data(6, b"x" * 16)),
    "upload-blocks": seed(PACED, [UPLOAD],
                          handle(1, "uh"), status(2, OK), status(3, OK), status(4, OK),
                          status(5, OK), status(6, EOF), status(7, OK), status(8, OK)),
    "upload-refused-write": seed(PACED, [UPLOAD],
                                 handle(1, "uh"), status(2, OK), status(3, FAILURE, "Disk full"),
                                 status(4, OK), status(5, OK)),
    "abandoned-read": seed(PACED, [ABANDON_READ, CLOSE_HANDLE],
                           data(1, b"z" * 16), attrs(2, FILE), status(3, OK)),
    "close-inside-task": seed(PACED, [STAT, READDIR, CLOSE_INSIDE],
                              handle(2, "dh"), attrs(3, FILE), names(4, [("a", FILE)])),
    "destroy-inside-task": seed(PACED, [DOWNLOAD, READDIR, DESTROY_INSIDE],
                                handle(1, "fh"), handle(2, "dh"), attrs(3, FILE), attrs(4, FILE)),
    "destroy-at-end": seed(PACED | DESTROY_AT_END, [READDIR, DOWNLOAD],
                           handle(1, "dh"), handle(2, "fh"), names(3, [("a", FILE)]), attrs(4, FILE)),
    "own-version-with-extensions": seed(PACED | OWN_VERSION, [STAT, MKDIR],
                                        version(3, [("posix-rename@openssh.com", "1")]),
                                        attrs(1, FILE), status(2, OK)),
    "own-version-mismatch": seed(PACED | OWN_VERSION, [STAT, READDIR, DOWNLOAD, CLOSE_HANDLE],
                                 version(6), attrs(1, FILE)),
    "own-version-twice": seed(PACED | OWN_VERSION, [STAT], version(3), version(3), attrs(1, FILE)),
    "own-version-truncated": seed(PACED | OWN_VERSION, [STAT], packet(VERSION, b"\x00\x03")),
    # No VERSION at all: the requests start at the end and find the channel not ready.
    "own-version-silent": seed(OWN_VERSION, [STAT, READDIR]),
    "own-version-missing": seed(PACED | OWN_VERSION, [STAT], attrs(1, FILE)),
    "reply-without-id": seed(PACED, [STAT], packet(STATUS, b"\x00\x01")),
    "handle-truncated": seed(PACED, [OPEN], packet(HANDLE, u32(1) + u32(10) + b"abc")),
    "unknown-id": seed(PACED, [STAT, MKDIR], status(99, OK), attrs(1, FILE)),
    "packet-too-long": seed(0, [STAT], u32(256 * 1024 + 1) + b"\x65" * 16),
    "packet-zero-length": seed(0, [STAT, REMOVE], u32(0) + status(1, OK)),
    "wrong-reply-types": seed(PACED, [STAT, REALPATH, OPEN, REMOVE],
                              handle(1, "h"), data(2, b"x"), attrs(3, FILE), names(4, [])),
    "unpaced-everything": seed(TURNS, range(16),
                               attrs(1, FILE), names(2, [("/", DIR)]), handle(3, "dh"),
                               handle(4, "oh"), attrs(5, FILE), status(6, OK), status(7, OK),
                               status(8, OK), status(9, OK), handle(10, "fh"), handle(11, "uh"),
                               data(12, b"q" * 16), attrs(13, FILE), status(14, OK),
                               attrs(15, FILE), attrs(16, FILE), handle(17, "d2"), chunk=2),
    # Every request that the server can finish, each conversation to its end, Cancel last.
    "paced-everything": seed(PACED, list(range(CLOSE_HANDLE + 1)) + [CANCEL],
                             attrs(1, FILE), names(2, [("/", DIR)]), handle(3, "dh"),
                             handle(4, "oh"), attrs(5, FILE), status(6, OK), status(7, OK),
                             status(8, OK), status(9, OK), handle(10, "fh"), handle(11, "uh"),
                             data(12, b"q" * 16), attrs(13, FILE), status(14, OK),
                             names(16, [("n", FILE)]), status(17, OK),
                             attrs(18, attr_record(size=67)), status(19, OK), status(20, OK),
                             status(21, OK), status(22, EOF),
                             data(23, b"a" * 16), data(24, b"b" * 16), data(25, b"c" * 16),
                             data(26, b"d" * 16), status(27, OK), status(28, OK), status(29, OK),
                             data(31, b"e" * 3), status(30, OK),
                             status(32, EOF), status(33, EOF), status(34, EOF), status(35, OK),
                             status(36, EOF), status(37, EOF), status(38, EOF), status(39, EOF),
                             status(40, OK), attrs(15, FILE), chunk=3),
}


def main():
    out = sys.argv[1] if len(sys.argv) > 1 else os.path.join(os.path.dirname(__file__), "corpus")
    os.makedirs(out, exist_ok=True)
    for name, content in SEEDS.items():
        with open(os.path.join(out, name), "wb") as f:
            f.write(content)
    print(f"{len(SEEDS)} seeds in {out}")


if __name__ == "__main__":
    main()
