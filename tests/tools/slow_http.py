#!/usr/bin/python3
"""An HTTP server on loopback that answers every GET slowly, for the tests of clients
that must end on their own: built on Python's http.server, its handler sends the status
line and headers at once, then one byte of the body every INTERVAL seconds, for ever.

  slow_http.py INTERVAL
      Listens on 127.0.0.1 on a free port and prints "port <port>" on one line of
      standard output once it accepts connections. Runs until killed.
"""

import http.server
import sys
import time


def main():
    interval = float(sys.argv[1])

    class SlowHandler(http.server.BaseHTTPRequestHandler):
        def do_GET(self):
            self.send_response(200)
            self.send_header("Content-Type", "text/plain")
            self.send_header("Content-Length", "1000000")
            self.end_headers()
            try:
                while True:
                    self.wfile.write(b"0")
                    self.wfile.flush()
                    time.sleep(interval)
            except (BrokenPipeError, ConnectionResetError):
                pass

        def log_message(self, format, *args):
            pass

    server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), SlowHandler)
    server.daemon_threads = True
    print("port %d" % server.server_address[1], flush=True)
    server.serve_forever()


if __name__ == "__main__":
    main()
