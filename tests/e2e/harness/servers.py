# SPDX-License-Identifier: MIT
"""Small servers that misbehave on purpose, below HTTP."""

import socket
import ssl
import threading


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
