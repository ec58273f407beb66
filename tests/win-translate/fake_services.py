# The local fake of the online services for translate_wine.sh; 127.0.0.1 only. Logs each request
# line and its User-Agent and Content-Type to the file given as the second argument.
import http.server, sys, time

class Fake(http.server.BaseHTTPRequestHandler):
    def log_message(self, *a):
        pass
    def record(self, body=b""):
        with open(sys.argv[2], "a") as f:
            f.write("%s %s | %s | %s | %s\n" % (self.command, self.path, self.headers.get("User-Agent"),
                    self.headers.get("Content-Type"), body.decode()))
    def answer(self, code, body):
        data = body.encode()
        self.send_response(code)
        self.send_header("Content-Type", "application/json")
        self.send_header("Content-Length", str(len(data)))
        self.end_headers()
        self.wfile.write(data)
    def do_POST(self):
        body = self.rfile.read(int(self.headers.get("Content-Length", 0)))
        self.record(body)
        self.answer(200, '[[["ನಮಸ್ಕಾರ","Hello",null,null,10]],null,"en"]')
    def do_GET(self):
        self.record()
        if self.path.startswith("/api/v1/") and not self.path.endswith("/fail"):
            self.answer(200, '{"translation":"lingva-ok"}')
        elif self.path.startswith("/translate_a/t"):
            time.sleep(3)
            self.answer(200, '["late"]')
        else:
            self.send_response(503, "Service Unavailable")
            self.send_header("Content-Length", "0")
            self.end_headers()

http.server.ThreadingHTTPServer(("127.0.0.1", int(sys.argv[1])), Fake).serve_forever()
