"""The local service behind TCP relays that a test can take away and bring back.

The local service keeps its sign-ins in memory, so a test that wants the service gone for a while
cannot stop it: the program talks to relays instead, and the relays go away. Taking a relay
offline closes its listening socket (new connections are refused) and every connection it carries
(requests under way and recognition sessions break, as when the service's host drops off the
network); bringing it back listens on the same port again.
"""

import socket
import threading
import urllib.parse


class Connection:
    """One relayed connection: the program's end and the service's end, pumped both ways."""

    def __init__(self, client, upstream, on_end):
        self.client = client
        self.upstream = upstream
        self.on_end = on_end
        self.request_line = None  # the first line the program sent
        self.sent = 0  # bytes from the program to the service
        self._open_directions = 2
        self._lock = threading.Lock()

    def start(self):
        for source, sink, outgoing in ((self.client, self.upstream, True),
                                       (self.upstream, self.client, False)):
            threading.Thread(target=self._pump, args=(source, sink, outgoing), daemon=True).start()

    def _pump(self, source, sink, outgoing):
        try:
            while True:
                data = source.recv(65536)
                if not data:
                    break
                if outgoing:
                    if self.request_line is None:
                        self.request_line = data.split(b"\r\n", 1)[0].decode("latin-1")
                    self.sent += len(data)
                sink.sendall(data)
        except OSError:
            pass
        try:
            sink.shutdown(socket.SHUT_WR)  # the end of one direction is passed on
        except OSError:
            pass
        with self._lock:
            self._open_directions -= 1
            finished = self._open_directions == 0
        if finished:
            self.close()

    def close(self):
        for end in (self.client, self.upstream):
            try:
                end.shutdown(socket.SHUT_RDWR)  # wakes the pumps blocked in recv
            except OSError:
                pass
            end.close()
        self.on_end(self)


def _request_path(request_line):
    """The path of an HTTP request line ("GET /path?query HTTP/1.1"), or None."""
    words = (request_line or "").split(" ")
    return urllib.parse.urlsplit(words[1]).path if len(words) == 3 else None


class Relay:
    """Forwards every connection to one local port on to `upstream_port` on 127.0.0.1."""

    def __init__(self, upstream_port):
        self.upstream_port = upstream_port
        self.port = 0  # chosen by the first listen, kept afterwards
        self._lock = threading.Lock()
        self._listener = None
        self._connections = []
        self.listen()

    def listen(self):
        listener = socket.socket()
        # The closed connections' TIME_WAIT must not keep the port from being listened on again.
        listener.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
        listener.bind(("127.0.0.1", self.port))
        listener.listen(64)
        self.port = listener.getsockname()[1]
        with self._lock:
            self._listener = listener
        threading.Thread(target=self._accept, args=(listener,), daemon=True).start()

    def _accept(self, listener):
        while True:
            try:
                client, _ = listener.accept()
            except OSError:
                return  # taken offline
            try:
                upstream = socket.create_connection(("127.0.0.1", self.upstream_port), timeout=30)
                upstream.settimeout(None)
            except OSError:
                client.close()
                continue
            connection = Connection(client, upstream, self._forget)
            with self._lock:
                current = self._listener is listener
                if current:
                    self._connections.append(connection)
            if not current:
                connection.close()
                return
            connection.start()

    def _forget(self, connection):
        with self._lock:
            if connection in self._connections:
                self._connections.remove(connection)

    def sent(self, path):
        """Bytes the program sent on the open connections whose first request was for `path`."""
        with self._lock:
            connections = list(self._connections)
        return sum(c.sent for c in connections if _request_path(c.request_line) == path)

    def close(self):
        with self._lock:
            listener, self._listener = self._listener, None
            connections, self._connections = self._connections, []
        if listener is not None:
            try:
                listener.shutdown(socket.SHUT_RDWR)  # wakes the blocked accept
            except OSError:
                pass
            listener.close()
        for connection in connections:
            connection.close()


class RelayedService:
    """The service's two addresses (`url`, `stt_url`) through relays: one relay per port."""

    def __init__(self, service):
        self.relays = {}
        self.url = self._through(service.url)
        self.stt_url = self._through(service.stt_url)

    def _through(self, url):
        parts = urllib.parse.urlsplit(url)
        if parts.port not in self.relays:
            self.relays[parts.port] = Relay(parts.port)
        relay = self.relays[parts.port]
        return parts._replace(netloc="%s:%d" % (parts.hostname, relay.port)).geturl()

    def sent(self, path):
        return sum(relay.sent(path) for relay in self.relays.values())

    def take_offline(self):
        for relay in self.relays.values():
            relay.close()

    def bring_back(self):
        for relay in self.relays.values():
            relay.listen()
