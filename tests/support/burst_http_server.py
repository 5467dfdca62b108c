#!/usr/bin/env python3
# An HTTP server on 127.0.0.1 that answers every request with one streamed body in two
# parts: the first at once, the second (the burst, megabytes) in one write after a
# pause, so that it reaches the client while the client's thread may be busy. The
# body ends with the connection ("Connection: close", no length).
#
#   burst_http_server.py HEAD_FILE BURST_FILE PAUSE_MS [CONTENT_TYPE [SENT_FILE]]
#
# Prints the port it listens on as its first line. With SENT_FILE, the burst goes out a
# quarter of a megabyte at a time and the file holds how many of its bytes the
# connection has taken so far (a client that stops reading holds the count back).
import os
import socket
import sys
import threading
import time


CHUNK = 256 * 1024


def record_sent(sent_file, sent):
    with open(sent_file + ".new", "w") as f:
        f.write(str(sent))
    os.replace(sent_file + ".new", sent_file)


def answer(conn, head, burst, pause_s, content_type, sent_file):
    with conn:
        request = b""
        while b"\r\n\r\n" not in request:
            part = conn.recv(65536)
            if not part:
                return
            request += part
        header, _, body = request.partition(b"\r\n\r\n")
        length = 0
        for line in header.split(b"\r\n")[1:]:
            name, _, value = line.partition(b":")
            if name.strip().lower() == b"content-length":
                length = int(value.strip())
        while len(body) < length:
            part = conn.recv(65536)
            if not part:
                return
            body += part
        conn.sendall(b"HTTP/1.1 200 OK\r\nContent-Type: " + content_type + b"\r\nConnection: close\r\n\r\n" + head)
        time.sleep(pause_s)
        if sent_file:
            for start in range(0, len(burst), CHUNK):
                conn.sendall(burst[start:start + CHUNK])
                record_sent(sent_file, min(len(burst), start + CHUNK))
        else:
            conn.sendall(burst)
        conn.shutdown(socket.SHUT_WR)
        # The client closes its end once it has read everything.
        while conn.recv(65536):
            pass


def main():
    with open(sys.argv[1], "rb") as f:
        head = f.read()
    with open(sys.argv[2], "rb") as f:
        burst = f.read()
    pause_s = int(sys.argv[3]) / 1000.0
    content_type = (sys.argv[4] if len(sys.argv) > 4 else "text/event-stream").encode()
    sent_file = sys.argv[5] if len(sys.argv) > 5 else None
    server = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
    server.bind(("127.0.0.1", 0))
    server.listen(8)
    print(server.getsockname()[1], flush=True)
    while True:
        conn, _ = server.accept()
        threading.Thread(target=answer, args=(conn, head, burst, pause_s, content_type, sent_file), daemon=True).start()


if __name__ == "__main__":
    main()
