"""A TCP proxy on loopback between clients and a Redis server, run as a
process of its own by the batch tests (a client call that holds the
interpreter lock would stall a proxy thread in the test's own process).

    python redis_proxy.py TARGET_PORT LIFE_SECONDS

prints the port it listens on, then reads commands from standard input,
answering each with one line: "cut" (close every link and refuse new ones),
"restore", "drop HEX" (the next request containing those bytes is run by
the server, and the link is closed before its reply reaches the client),
"lose HEX" (the next request containing those bytes never reaches the
server: the link is closed instead), "hold N" (the next request is passed
on only after the proxy's thread has counted N times, 10 ms apart),
"dropped" and "lost" (how many replies were dropped, requests lost). It
ends after LIFE_SECONDS, or when standard input closes.

A test that wants a call holding the interpreter lock to stall the proxy
runs a Proxy in threads of its own process instead (serve(), command(),
`held`: the counts of the requests held; `end = 0` stops it)."""
import socket
import sys
import threading
import time


class Proxy:
    def __init__(self, target, life):
        self.target = target
        self.listener = socket.socket()
        self.listener.bind(("127.0.0.1", 0))
        self.listener.listen(64)
        self.listener.settimeout(0.1)
        self.port = self.listener.getsockname()[1]
        self.blocked = False
        self.drop_when = self.lose_when = None
        self.dropped = self.lost = 0
        self.hold = 0
        self.held = []
        self.links = []
        self.lock = threading.Lock()
        self.end = time.monotonic() + life

    def serve(self):
        while time.monotonic() < self.end:
            try:
                client, _ = self.listener.accept()
            except socket.timeout:
                continue
            except OSError:
                break
            if self.blocked:
                client.close()
                continue
            try:
                server = socket.create_connection(("127.0.0.1", self.target), timeout=5)
            except OSError:
                client.close()
                continue
            link = {"socks": (client, server), "drop": False}
            with self.lock:
                self.links.append(link)
            threading.Thread(target=self.pump, args=(link, client, server, True), daemon=True).start()
            threading.Thread(target=self.pump, args=(link, server, client, False), daemon=True).start()

    def pump(self, link, src, dst, upstream):
        try:
            src.settimeout(0.5)
            while time.monotonic() < self.end:
                try:
                    data = src.recv(65536)
                except socket.timeout:
                    continue
                if not data:
                    break
                if upstream and self.hold:
                    ticks, self.hold, count = self.hold, 0, 0
                    while count < ticks:
                        time.sleep(0.01)
                        count += 1
                    self.held.append(count)
                with self.lock:
                    if upstream and self.lose_when is not None and self.lose_when in data:
                        self.lose_when = None
                        self.lost += 1  # the server never sees the request
                        break
                    if upstream and self.drop_when is not None and self.drop_when in data:
                        self.drop_when = None
                        link["drop"] = True
                    if not upstream and link["drop"]:
                        self.dropped += 1  # the server ran the request: its reply is lost
                        break
                dst.sendall(data)
        except OSError:
            pass
        self.shut(link)

    @staticmethod
    def shut(link):
        for s in link["socks"]:
            try:
                s.shutdown(socket.SHUT_RDWR)
            except OSError:
                pass
            s.close()

    def command(self, line):
        words = line.split()
        if not words:
            return "?"
        if words[0] == "cut":
            self.blocked = True
            with self.lock:
                links, self.links = self.links, []
            for link in links:
                self.shut(link)
        elif words[0] == "restore":
            self.blocked = False
        elif words[0] == "drop":
            with self.lock:
                self.drop_when = bytes.fromhex(words[1])
        elif words[0] == "lose":
            with self.lock:
                self.lose_when = bytes.fromhex(words[1])
        elif words[0] == "hold":
            self.hold = int(words[1])
        elif words[0] == "dropped":
            return str(self.dropped)
        elif words[0] == "lost":
            return str(self.lost)
        return "ok"


def main():
    proxy = Proxy(int(sys.argv[1]), float(sys.argv[2]))
    threading.Thread(target=proxy.serve, daemon=True).start()
    print(proxy.port, flush=True)

    def control():
        for line in sys.stdin:
            print(proxy.command(line), flush=True)
        proxy.end = 0

    threading.Thread(target=control, daemon=True).start()
    while time.monotonic() < proxy.end:
        time.sleep(0.1)


if __name__ == "__main__":
    main()
