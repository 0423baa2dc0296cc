"""A local HTTPS origin for end-to-end tests: a throwaway CA trusted through an NSS database
in the test's HOME (where Qt WebEngine looks), a certificate for localhost, and a server that
serves a folder of pages and collects what the pages report with POST /report."""
import contextlib
import http.server
import json
import os
import queue
import ssl
import subprocess
import tempfile
import threading


def _run(*args, **kwargs):
    subprocess.run(args, check=True, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, **kwargs)


def make_certificates(directory):
    """A CA and a localhost certificate signed by it; returns (ca.pem, cert.pem, key.pem)."""
    ca_key, ca_pem = os.path.join(directory, "ca.key"), os.path.join(directory, "ca.pem")
    key, csr, pem = (os.path.join(directory, n) for n in ("server.key", "server.csr", "server.pem"))
    ext = os.path.join(directory, "ext.cnf")
    with open(ext, "w") as f:
        f.write("subjectAltName=DNS:localhost,IP:127.0.0.1\nbasicConstraints=CA:FALSE\n"
                "keyUsage=digitalSignature,keyEncipherment\nextendedKeyUsage=serverAuth\n")
    _run("openssl", "req", "-x509", "-newkey", "rsa:2048", "-nodes", "-keyout", ca_key, "-out", ca_pem,
         "-days", "2", "-subj", "/CN=Kovala Test CA",
         "-addext", "basicConstraints=critical,CA:TRUE", "-addext", "keyUsage=critical,keyCertSign")
    _run("openssl", "req", "-newkey", "rsa:2048", "-nodes", "-keyout", key, "-out", csr,
         "-subj", "/CN=localhost")
    _run("openssl", "x509", "-req", "-in", csr, "-CA", ca_pem, "-CAkey", ca_key, "-CAcreateserial",
         "-out", pem, "-days", "2", "-extfile", ext)
    return ca_pem, pem, key


def trust_ca(home, ca_pem):
    nssdb = os.path.join(home, ".pki", "nssdb")
    os.makedirs(nssdb, exist_ok=True)
    _run("certutil", "-d", "sql:" + nssdb, "-N", "--empty-password")
    _run("certutil", "-d", "sql:" + nssdb, "-A", "-t", "C,,", "-n", "kovala-test-ca", "-i", ca_pem)


class _Handler(http.server.SimpleHTTPRequestHandler):
    def log_message(self, *args):
        pass

    def do_POST(self):
        length = int(self.headers.get("Content-Length", "0"))
        body = self.rfile.read(length)
        if self.path.startswith("/report"):
            try:
                self.server.reports.put(json.loads(body))
            except ValueError:
                self.server.reports.put({"unparsed": body.decode(errors="replace")})
        self.send_response(204)
        self.end_headers()


@contextlib.contextmanager
def https_origin(home, pages_dir, port):
    """Serves pages_dir at https://localhost:port with a CA that home's NSS database trusts.
    Yields the server; server.reports is a queue of what pages POSTed to /report."""
    with tempfile.TemporaryDirectory(prefix="kovala-tls-") as tls_dir:
        ca_pem, cert, key = make_certificates(tls_dir)
        trust_ca(home, ca_pem)
        handler = lambda *a, **kw: _Handler(*a, directory=pages_dir, **kw)  # noqa: E731
        server = http.server.ThreadingHTTPServer(("127.0.0.1", port), handler)
        server.reports = queue.Queue()
        context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
        context.load_cert_chain(cert, key)
        server.socket = context.wrap_socket(server.socket, server_side=True)
        thread = threading.Thread(target=server.serve_forever, daemon=True)
        thread.start()
        try:
            yield server
        finally:
            server.shutdown()
            server.server_close()
