"""A server that takes every connection on localhost (IPv4 and IPv6) and never says a word: a
room server or an update server that cannot be reached, though the network can. The kernel
completes each connection; they all stay open until the end of the block.

    with SilentServer() as silent:
        ... point the app at silent.url ...
        silent.connections()   # how many reached it so far
"""
import socket


class SilentServer:
    def __init__(self, port=0):
        self.port = port
        self._taken = []

    def __enter__(self):
        self._listener = socket.socket(socket.AF_INET6, socket.SOCK_STREAM)
        self._listener.setsockopt(socket.IPPROTO_IPV6, socket.IPV6_V6ONLY, 0)
        self._listener.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
        self._listener.bind(("::", self.port))
        self._listener.listen(4096)
        self._listener.setblocking(False)
        self.port = self._listener.getsockname()[1]
        self.url = "ws://127.0.0.1:%d" % self.port
        return self

    def connections(self):
        """How many connections reached it so far (the waiting ones are taken now)."""
        while True:
            try:
                self._taken.append(self._listener.accept()[0])
            except BlockingIOError:
                return len(self._taken)

    def __exit__(self, *exc):
        for connection in self._taken:
            connection.close()
        self._listener.close()
