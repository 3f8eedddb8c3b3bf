# Debian's PyVISA as a client of the built libvisa.so: listing, aliases, queries on a TCP
# socket (a loopback server of the test's own), a serial port (a pseudo-terminal whose
# master side the test answers) and a simulated USB instrument, terminations, a time-out
# that fires, closing without a warning, and a scripted pyvisa-shell session.
#
# Usage: pyvisa_client.py LIBRARY. Exits 77 (skipped) when PyVISA cannot be imported.
import os
import select
import socket
import subprocess
import sys
import tempfile
import textwrap
import threading
import unittest

try:
    import pyvisa
    from pyvisa import constants
except Exception as error:  # the package is optional on a developer's machine
    print("skipped: PyVISA is not importable (python3-pyvisa): %s" % error)
    sys.exit(77)

LIBRARY = sys.argv.pop(1) if len(sys.argv) > 1 else ""
WAIT_S = 5  # bound on every wait for a peer or a child process

SYSTEM = """\
resources:
  USB0::0x1AB1::0x0588::DS1ZA1234::INSTR:
    attributes:
      VI_ATTR_MANF_NAME: Rigolo
      VI_ATTR_MODEL_NAME: DS1054Z
    dialogues:
      - {q: "MEAS:VOLT?", r: "1.25"}
  ASRL1::INSTR:
    device: %(tty)s
"""
CONFIG = """\
[ALIASES]
NumAliases=2
Alias0="'scope','USB0::0x1AB1::0x0588::DS1ZA1234::INSTR'"
Alias1="'bench','TCPIP0::127.0.0.1::%(port)d::SOCKET'"
"""


class LineServer:
    """A loopback TCP server answering each line; answer(line) gives the reply or None."""

    def __init__(self, answer):
        self.answer = answer
        self.received = []
        self.listener = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
        self.listener.bind(("127.0.0.1", 0))
        self.listener.listen(4)
        self.port = self.listener.getsockname()[1]
        self.thread = threading.Thread(target=self._serve, daemon=True)
        self.thread.start()

    def _serve(self):
        # One connection after the other, as long as the listener is open.
        while True:
            try:
                conn, _ = self.listener.accept()
            except OSError:  # the listener was shut down
                return
            with conn:
                self._answer_lines(conn)

    def _answer_lines(self, conn):
        conn.settimeout(WAIT_S)
        pending = b""
        while True:
            try:
                chunk = conn.recv(4096)
            except OSError:
                return
            if not chunk:
                return
            pending += chunk
            while b"\n" in pending:
                line, pending = pending.split(b"\n", 1)
                self.received.append(line + b"\n")
                reply = self.answer(line.rstrip(b"\r").decode())
                if reply is not None:
                    conn.sendall(reply.encode())

    def close(self):
        self.listener.shutdown(socket.SHUT_RDWR)  # wakes the accept
        self.thread.join(WAIT_S)
        self.listener.close()


class PtyInstrument:
    """The master side of a pseudo-terminal, answering each line like a serial instrument."""

    def __init__(self, answer):
        self.master, slave = os.openpty()
        self.path = os.ttyname(slave)
        os.close(slave)  # the library opens the slave side itself
        self.answer = answer
        self.stop_r, self.stop_w = os.pipe()
        self.thread = threading.Thread(target=self._serve, daemon=True)
        self.thread.start()

    def _serve(self):
        pending = b""
        while True:
            ready, _, _ = select.select([self.master, self.stop_r], [], [], WAIT_S * 4)
            if self.stop_r in ready or not ready:
                return
            try:
                chunk = os.read(self.master, 4096)
            except OSError:  # no slave open at the moment
                continue
            pending += chunk
            while b"\n" in pending:
                line, pending = pending.split(b"\n", 1)
                reply = self.answer(line.rstrip(b"\r").decode())
                if reply is not None:
                    os.write(self.master, reply.encode())

    def close(self):
        os.write(self.stop_w, b"x")
        self.thread.join(WAIT_S)
        for fd in (self.master, self.stop_r, self.stop_w):
            os.close(fd)


def socket_answer(line):
    return "Zu,Socket-1,42,0.1\n" if line == "*IDN?" else None


def serial_answer(line):
    return "Zu,Serial-PSU,7,2.0\n" if line == "*IDN?" else None


class PyvisaClientTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.dir = tempfile.TemporaryDirectory()
        cls.server = LineServer(socket_answer)
        cls.pty = PtyInstrument(serial_answer)
        system = os.path.join(cls.dir.name, "system.yaml")
        config = os.path.join(cls.dir.name, "visaconf.ini")
        with open(system, "w") as f:
            f.write(SYSTEM % {"tty": cls.pty.path})
        with open(config, "w") as f:
            f.write(CONFIG % {"port": cls.server.port})
        cls.env = dict(os.environ)
        cls.env.update({
            "SIMVISA_SYSTEM": system,
            "SIMVISA_CONFIG_INI": config,
            "SIMVISA_FRAMEWORK_DIR": cls.dir.name,
            "SIMVISA_RSRCID_PATH": os.path.join(cls.dir.name, "rsrcid.xml"),
        })
        os.environ.update(cls.env)
        cls.rm = pyvisa.ResourceManager(LIBRARY)

    @classmethod
    def tearDownClass(cls):
        cls.rm.close()
        cls.server.close()
        cls.pty.close()
        cls.dir.cleanup()

    def test_binds_every_function(self):
        lib = self.rm.visalib.lib
        self.assertEqual(lib._functions_failed, [])

    def test_lists_resources_and_resolves_aliases(self):
        names = self.rm.list_resources("?*")
        self.assertIn("USB0::0x1AB1::0x0588::DS1ZA1234::0::INSTR", names)
        self.assertIn("ASRL1::INSTR", names)
        info = self.rm.resource_info("scope")
        self.assertEqual(info.alias, "scope")
        self.assertEqual(info.resource_name, "USB0::0x1AB1::0x0588::DS1ZA1234::0::INSTR")

    def test_queries_a_socket_instrument_by_alias(self):
        with self.rm.open_resource("bench", read_termination="\n") as inst:
            self.assertEqual(inst.query("*IDN?"), "Zu,Socket-1,42,0.1")
            inst.write_termination = "\n"
            self.assertEqual(inst.query("*IDN?"), "Zu,Socket-1,42,0.1")
        # The default write termination is CR LF; it reached the server as written.
        self.assertEqual(self.server.received[-2:], [b"*IDN?\r\n", b"*IDN?\n"])

    def test_queries_a_serial_instrument_on_a_pty(self):
        with self.rm.open_resource("ASRL1::INSTR", read_termination="\n") as inst:
            self.assertEqual(inst.end_input, constants.SerialTermination.termination_char)
            self.assertEqual(inst.query("*IDN?"), "Zu,Serial-PSU,7,2.0")

    def test_queries_a_simulated_usb_instrument(self):
        with self.rm.open_resource("scope") as inst:
            # No read termination: the answer ends with END and keeps its newline.
            self.assertEqual(inst.query("*IDN?"), "Rigolo,DS1054Z,DS1ZA1234,0\n")
            inst.read_termination = "\n"
            inst.write_termination = ""
            self.assertEqual(inst.query("MEAS:VOLT?"), "1.25")
            self.assertEqual(inst.get_visa_attribute(constants.VI_ATTR_TERMCHAR), ord("\n"))
            self.assertEqual(inst.get_visa_attribute(constants.VI_ATTR_TERMCHAR_EN), 1)
            self.assertEqual(inst.read_stb(), 0)
            inst.clear()

    def test_a_timeout_fires(self):
        # A socket peer that does not answer: the read waits the time-out out.
        with self.rm.open_resource("bench", read_termination="\n", timeout=100) as inst:
            self.assertEqual(inst.timeout, 100)
            with self.assertRaises(pyvisa.VisaIOError) as caught:
                inst.query("*NOANSWER?")
            self.assertEqual(caught.exception.error_code, constants.VI_ERROR_TMO)
        # A simulated instrument that does not know the query: nothing comes, an error waits.
        with self.rm.open_resource("scope", read_termination="\n", timeout=100) as inst:
            inst.write("BOGUS?")
            with self.assertRaises(pyvisa.VisaIOError) as caught:
                inst.read()
            self.assertEqual(caught.exception.error_code, constants.VI_ERROR_TMO)
            self.assertEqual(inst.query("SYST:ERR?"), '-113,"Undefined header"')

    def test_closing_gives_no_warning_or_traceback(self):
        script = textwrap.dedent("""\
            import sys, pyvisa
            rm = pyvisa.ResourceManager(sys.argv[1])
            scope = rm.open_resource("scope", read_termination="\\n")
            assert scope.query("*IDN?") == "Rigolo,DS1054Z,DS1ZA1234,0"
            scope.close()
            serial = rm.open_resource("ASRL1::INSTR")
            serial.close()
            left_open = rm.open_resource("scope")  # closed with the resource manager
            rm.close()
            print("closed")
            """)
        child = subprocess.run([sys.executable, "-W", "error", "-c", script, LIBRARY],
                               env=self.env, capture_output=True, text=True, timeout=WAIT_S * 4)
        self.assertEqual(child.stderr, "")
        self.assertEqual(child.returncode, 0)
        self.assertEqual(child.stdout, "closed\n")

    def test_a_scripted_pyvisa_shell_session(self):
        shell = os.path.join(os.path.dirname(sys.executable), "pyvisa-shell")
        if not os.path.exists(shell):
            self.skipTest("no pyvisa-shell beside %s" % sys.executable)
        commands = "list\nopen scope\nquery *IDN?\nclose\nexit\n"
        # The shell's --backend names a wrapper, not a path: the library comes from the
        # environment, as a user would set it.
        env = dict(self.env, PYVISA_LIBRARY=LIBRARY)
        child = subprocess.run([sys.executable, "-W", "error", shell], input=commands, env=env,
                               capture_output=True, text=True, timeout=WAIT_S * 4)
        self.assertEqual(child.stderr, "")
        self.assertEqual(child.returncode, 0)
        self.assertIn("USB0::0x1AB1::0x0588::DS1ZA1234::0::INSTR", child.stdout)
        self.assertIn("Response: Rigolo,DS1054Z,DS1ZA1234,0", child.stdout)
        self.assertIn("The resource has been closed.", child.stdout)
        self.assertNotIn("Error", child.stdout)
        self.assertNotIn("Traceback", child.stdout)


if __name__ == "__main__":
    if not os.path.isabs(LIBRARY) or not os.path.exists(LIBRARY):
        print("usage: pyvisa_client.py /path/to/libvisa.so")
        sys.exit(2)
    unittest.main(verbosity=2)
