"""nginx for the replay page test, started without root on a free loopback port."""

import os
import socket
import subprocess
import time
import urllib.request

from checks import Failure


def free_port():
    with socket.socket() as probe:
        probe.bind(("127.0.0.1", 0))
        return probe.getsockname()[1]


class Nginx:
    """nginx serving the page at /replays-page/ and saved-data folders at /Saved/ and /Big/, with the
    configuration docs/remote.md gives, started without root on a free loopback port."""

    def __init__(self, program, home, web, saved_folders):
        self.home = home
        self.access_log = os.path.join(home, "access.log")
        for attempt in range(5):
            self.port = free_port()
            config = self.write_config(web, saved_folders)
            self.process = subprocess.Popen([program, "-p", home + "/", "-c", config, "-e",
                                             os.path.join(home, "error.log")])
            if self.wait_until_up():
                return
            self.stop()
        raise Failure("nginx did not start: " + open(os.path.join(home, "error.log")).read())

    def write_config(self, web, saved_folders):
        temp = "".join("    %s_temp_path \"%s\";\n" % (kind, os.path.join(self.home, kind))
                       for kind in ("client_body", "proxy", "fastcgi", "uwsgi", "scgi"))
        saved = "".join(
            "        location /%s/ {\n"
            "            alias \"%s/\";\n"
            "            autoindex on;\n"
            "            autoindex_format json;\n"
            "        }\n" % (url_path, folder) for url_path, folder in saved_folders.items())
        text = ("daemon off;\nmaster_process off;\npid \"%s\";\nerror_log \"%s\" warn;\n"
                "events { worker_connections 1024; }\nhttp {\n"
                "    log_format page '$status $request_method $request_uri';\n"
                "    access_log \"%s\" page;\n%s"
                "    default_type application/octet-stream;\n"
                "    server {\n"
                "        listen 127.0.0.1:%d;\n"
                "        location /replays-page/ {\n"
                "            alias \"%s/\";\n"
                "            types { text/html html; text/css css; application/javascript js; image/svg+xml svg; }\n"
                "        }\n%s"
                "    }\n}\n") % (os.path.join(self.home, "nginx.pid"), os.path.join(self.home, "error.log"),
                               self.access_log, temp, self.port, web, saved)
        path = os.path.join(self.home, "nginx.conf")
        with open(path, "w") as config:
            config.write(text)
        return path

    def wait_until_up(self):
        deadline = time.time() + 10
        while time.time() < deadline:
            if self.process.poll() is not None:
                return False
            try:
                urllib.request.urlopen(self.origin() + "/replays-page/index.html", timeout=2).read()
                return True
            except OSError:
                time.sleep(0.05)
        return False

    def origin(self):
        return "http://127.0.0.1:%d" % self.port

    def requests(self):
        """The request targets nginx logged, as (status, method, target)."""
        with open(self.access_log) as log:
            return [tuple(line.split(" ", 2)) for line in log.read().splitlines() if line]

    def stop(self):
        if self.process.poll() is None:
            self.process.terminate()
            self.process.wait(timeout=10)


def find_nginx(given):
    for candidate in ([given] if given else []) + ["/usr/sbin/nginx", "/usr/bin/nginx", "/usr/local/sbin/nginx"]:
        if candidate and os.access(candidate, os.X_OK):
            return candidate
    raise Failure("nginx is not installed (Debian package nginx-light)")
