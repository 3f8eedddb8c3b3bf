"""The console benchmarks' common part: `visasys serve` on a private copy of the demo system,
and requests to it that pass its guards (token, Host). Imported by bench/console-keepalive and
bench/console-memory; Python 3, standard library only.
"""

import http.client
import os
import re
import shutil
import subprocess
import tempfile

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
TOKEN = "bench-token"


def generated_rack(items):
    """`items` simulated USB instruments, in the stand-in library's system.yaml format."""
    lines = []
    for i in range(items):
        lines += [
            "  USB0::0x1AB1::0x%04X::SN%06d::INSTR:" % (0x1000 + i % 0x800, i),
            "    attributes:",
            "      VI_ATTR_MANF_NAME: Maker %d" % (i % 17),
            "      VI_ATTR_MODEL_NAME: DS-%d" % (1000 + i % 300),
        ]
    return "\n".join(lines) + "\n"


class Console:
    """`visasys serve` on a copy of demo/ (plus `extra_items` generated instruments), on a
    free loopback port; stopped (SIGTERM, then waited for) on close."""

    def __init__(self, build_dir, extra_items=0, environment=None):
        self.work = tempfile.mkdtemp(prefix="visasys-bench-")
        for name in ("system.yaml", "visaconf.ini", "rsrcid.xml"):
            shutil.copy(os.path.join(ROOT, "demo", name), self.work)
        os.mkdir(os.path.join(self.work, "passports.d"))
        if extra_items:
            with open(os.path.join(self.work, "system.yaml"), "a", encoding="utf-8") as rack:
                rack.write(generated_rack(extra_items))
        env = dict(os.environ)
        env.update({
            "SIMVISA_SYSTEM": os.path.join(self.work, "system.yaml"),
            "SIMVISA_CONFIG_INI": os.path.join(self.work, "visaconf.ini"),
            "SIMVISA_FRAMEWORK_DIR": self.work,
            "SIMVISA_RSRCID_PATH": os.path.join(self.work, "rsrcid.xml"),
            "SIMVISA_NETWORK": "",
        })
        env.update(environment or {})
        program = os.path.join(build_dir, "bin", "visasys")
        self.process = subprocess.Popen(
            [program, "serve", "--listen", "127.0.0.1:0", "--token", TOKEN],
            stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, env=env, text=True)
        self.port = None
        for line in self.process.stdout:
            found = re.match(r"visasys: console at http://127\.0\.0\.1:(\d+)/", line)
            if found:
                self.port = int(found.group(1))
                break
        if self.port is None:
            self.close()
            raise RuntimeError("visasys serve did not print its address")
        self.headers = {"Host": "127.0.0.1:%d" % self.port, "Authorization": "Bearer " + TOKEN}

    def connect(self):
        return http.client.HTTPConnection("127.0.0.1", self.port, timeout=600)

    def get(self, connection, path):
        """One GET on `connection`; the body, after checking the status is 200."""
        connection.request("GET", path, headers=self.headers)
        answer = connection.getresponse()
        body = answer.read()
        if answer.status != 200:
            raise RuntimeError("GET %s answered %d" % (path, answer.status))
        return body

    def status_kib(self, field):
        """A size of the server's /proc/PID/status (VmRSS, VmHWM), in KiB."""
        with open("/proc/%d/status" % self.process.pid, encoding="ascii") as status:
            for line in status:
                if line.startswith(field + ":"):
                    return int(line.split()[1])
        raise RuntimeError("no %s in the server's status" % field)

    def close(self):
        if self.process.poll() is None:
            self.process.terminate()
            self.process.wait(timeout=60)
        self.process.stdout.close()
        shutil.rmtree(self.work, ignore_errors=True)

    def __enter__(self):
        return self

    def __exit__(self, *exc):
        self.close()

