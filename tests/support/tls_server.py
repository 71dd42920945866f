#!/usr/bin/env python3
"""A TLS server for the tests of the TLS socket layer.

    tls_server.py CERT KEY HOST MODE

Listens on HOST (127.0.0.1 or ::1) at a port the system chooses, writes
"PORT <n>" on standard output, then serves one connection after the other
until it is killed. For every connection it writes one line when the
handshake is through, "sni <name>" ("sni -" when the client sent no server
name), or "handshake-failed <reason>" when it is not, and after that the
mode's lines. Modes:

  echo        writes back whatever arrives; when the client ends the session
              writes "client close_notify" (a TLS close) or "client eof"
              (the connection ended without one)
  send:<n>    writes n bytes of the pattern 0, 1, ..., 250, 0, 1, ..., then
              waits for the client to end the session, as in echo
  send-close:<n>
              writes the n bytes, then its close notification, waits for the
              client's answer and writes "client close_notify" or "client eof"
  count:<n>   reads n bytes, writes "received <n> pattern ok" (or "... pattern
              bad") and sends that line to the client too, then waits for the
              client to end the session, as in echo
  drop        closes the connection without a close notification
  garbage     writes a record that does not decrypt, then waits for the
              client to end the session, as in echo
  reset       resets the connection (a TCP RST)
  stall-in-record
              writes the start of an application-data record (its header
              and 10 of the 32 bytes it announces), then waits for the client
              to end the session, as in echo, never sending the rest
  reply:<end>:<file>[,<file>...]
              reads a request head (up to its empty line), writes the bytes
              of the file and ends the connection by <end>: "close-notify"
              (a TLS close, then the TCP close), "drop" (the TCP close
              without a close notification) or "reset" (a TCP RST); of
              several files the n-th connection gets the n-th, and every
              later one the last
"""
import os
import socket
import ssl
import struct
import sys
import time


def log(line):
    sys.stdout.write(line + "\n")
    sys.stdout.flush()


def pattern(count):
    block = bytes(range(251)) * 4096
    while count > 0:
        piece = block[:count]
        count -= len(piece)
        yield piece


def ended_without_close(error):
    """Whether `error` says the peer ended the connection without a close
    notification. Some Pythons raise a plain SSLError for it from unwrap()."""
    if isinstance(error, (ssl.SSLEOFError, ConnectionError)):
        return True
    return isinstance(error, ssl.SSLError) and error.reason == "UNEXPECTED_EOF_WHILE_READING"


def receive_until_end(conn, each):
    while True:
        try:
            data = conn.recv(65536)
        except OSError as error:
            if not ended_without_close(error):
                raise
            return "client eof"
        if not data:
            return "client close_notify"
        each(data)


replies = 0  # connections served in reply mode so far


def serve(conn, mode):
    global replies
    if mode == "echo":
        log(receive_until_end(conn, conn.sendall))
    elif mode.startswith("count:"):
        wanted = int(mode[6:])
        received = bytearray()
        while len(received) < wanted:
            data = conn.recv(min(65536, wanted - len(received)))
            if not data:
                break
            received.extend(data)
        line = "received %d pattern %s" % (
            len(received), "ok" if received == b"".join(pattern(len(received))) else "bad")
        log(line)
        conn.sendall(line.encode() + b"\n")
        log(receive_until_end(conn, lambda data: None))
    elif mode.startswith("send:"):
        for piece in pattern(int(mode[5:])):
            conn.sendall(piece)
        log(receive_until_end(conn, lambda data: None))
    elif mode.startswith("send-close:"):
        for piece in pattern(int(mode[11:])):
            conn.sendall(piece)
        try:
            conn.unwrap()
            log("client close_notify")
        except OSError as error:
            if not ended_without_close(error):
                raise
            log("client eof")
    elif mode == "drop":
        pass
    elif mode == "garbage":
        # Past the TLS layer, straight onto the connection: application data
        # of the current protocol version with 32 bytes that are no record.
        os.write(conn.fileno(), b"\x17\x03\x03\x00\x20" + bytes(32))
        log(receive_until_end(conn, lambda data: None))
    elif mode == "stall-in-record":
        # Past the TLS layer, as for garbage: a record the client can only
        # wait for, since its rest never comes.
        os.write(conn.fileno(), b"\x17\x03\x03\x00\x20" + bytes(10))
        log("stalled")
        log(receive_until_end(conn, lambda data: None))
    elif mode == "reset":
        conn.setsockopt(socket.SOL_SOCKET, socket.SO_LINGER, struct.pack("ii", 1, 0))
    elif mode.startswith("reply:"):
        end, paths = mode[6:].split(":", 1)
        paths = paths.split(",")
        path = paths[min(replies, len(paths) - 1)]
        replies += 1
        head = b""
        while b"\r\n\r\n" not in head:
            data = conn.recv(65536)
            if not data:
                break
            head += data
        # Each write goes out at once, and a reset waits until the reply has
        # arrived: a reset drops what the sender still holds.
        conn.setsockopt(socket.IPPROTO_TCP, socket.TCP_NODELAY, 1)
        with open(path, "rb") as reply:
            conn.sendall(reply.read())
        log("replied")
        if end == "close-notify":
            try:
                conn.unwrap()
            except (ssl.SSLError, OSError):
                pass
        elif end == "reset":
            time.sleep(0.2)
            conn.setsockopt(socket.SOL_SOCKET, socket.SO_LINGER, struct.pack("ii", 1, 0))


def main():
    cert, key, host, mode = sys.argv[1:5]
    context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
    context.load_cert_chain(cert, key)
    # Some builds of Python take an end of the connection without a close
    # notification for one (Debian's sets this option by default); the modes
    # must tell the two apart.
    context.options &= ~getattr(ssl, "OP_IGNORE_UNEXPECTED_EOF", 0)
    names = []
    context.sni_callback = lambda _sock, name, _ctx: names.append(name)
    family = socket.AF_INET6 if ":" in host else socket.AF_INET
    listener = socket.socket(family, socket.SOCK_STREAM)
    listener.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
    listener.bind((host, 0))
    listener.listen(16)
    log("PORT %d" % listener.getsockname()[1])
    while True:
        raw, _ = listener.accept()
        names.clear()
        try:
            conn = context.wrap_socket(raw, server_side=True, suppress_ragged_eofs=False)
        except (ssl.SSLError, OSError) as error:
            log("handshake-failed " + str(getattr(error, "reason", None) or error))
            raw.close()
            continue
        log("sni " + (names[0] if names and names[0] else "-"))
        try:
            serve(conn, mode)
        except OSError as error:
            log("error " + str(error))
        conn.close()


if __name__ == "__main__":
    main()
