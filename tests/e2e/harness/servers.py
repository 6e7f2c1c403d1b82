# SPDX-License-Identifier: MIT
"""Small servers that misbehave on purpose, below HTTP."""

import socket
import ssl
import threading
import time


class ConnectionServer:
    """Listens on a port and hands each connection to handle(), in a thread of
    its own: a client that connects and stays silent must not hold up the
    accepting loop. Errors of a connection end only that connection."""

    def __init__(self, port):
        self.listener = socket.create_server(("0.0.0.0", port))
        threading.Thread(target=self._accept, daemon=True).start()

    def _accept(self):
        while True:
            try:
                connection, _ = self.listener.accept()
            except OSError:
                return
            threading.Thread(target=self._serve, args=(connection,), daemon=True).start()

    def _serve(self, connection):
        try:
            self.handle(connection)
        except (OSError, ssl.SSLError):
            pass
        finally:
            connection.close()

    def handle(self, connection):
        raise NotImplementedError

    def __enter__(self):
        return self

    def __exit__(self, *exc):
        self.close()

    def close(self):
        # Wakes the accepting thread, which would otherwise keep the port.
        try:
            self.listener.shutdown(socket.SHUT_RDWR)
        except OSError:
            pass
        self.listener.close()


class EndlessDownload(ConnectionServer):
    """Serves an attachment (big.bin) far larger than it ever sends: a few
    kilobytes at a time, for as long as the client reads."""

    def __init__(self, port, certificate, key):
        self.context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
        self.context.load_cert_chain(certificate, key)
        self.sent = 0
        self.ended = threading.Event()
        super().__init__(port)

    def handle(self, connection):
        with self.context.wrap_socket(connection, server_side=True) as tls:
            if not tls.recv(4096):
                return
            tls.sendall(b"HTTP/1.1 200 OK\r\nContent-Type: application/octet-stream\r\n"
                        b"Content-Disposition: attachment; filename=\"big.bin\"\r\n"
                        b"Content-Length: 1000000000\r\n\r\n")
            try:
                while True:
                    tls.sendall(b"x" * 4096)
                    self.sent += 4096
                    time.sleep(0.05)  # the download's pace: slow enough to outlast the test
            except OSError:
                self.ended.set()
