# Debian's PyVISA through the built libvisa.so against real endpoints of zu-siminstr: SCPI
# over a TCP socket on loopback, SCPI on a serial line (its pseudo-terminal, through an ASRL
# resource of the rack description opened by an alias), and VXI-11 inside a network namespace
# of the test's own (zu-siminstr's portmapper on port 111 there); an unknown query answered as
# the instrument documents it, and closing without a warning.
#
# Usage: pyvisa_siminstr.py LIBRARY ZU_SIMINSTR. Exits 77 (skipped) when PyVISA cannot be
# imported; the VXI-11 case skips when no network namespace can be made (needs root).
#
# Every server is started with port 0 (zu-siminstr takes a free port and prints it on its
# ready line), waited for by that line, and stopped in a finally block with its process group.
import fcntl
import os
import select
import signal
import socket
import struct
import subprocess
import sys
import tempfile
import textwrap
import time
import unittest

try:
    import pyvisa
    from pyvisa import constants
except Exception as error:  # the package is optional on a developer's machine
    print("skipped: PyVISA is not importable (python3-pyvisa): %s" % error)
    sys.exit(77)

LIBRARY = sys.argv.pop(1) if len(sys.argv) > 1 else ""
SIMINSTR = sys.argv.pop(1) if len(sys.argv) > 1 else ""
WAIT_S = 10  # bound on every wait for a server or a child process
SETPRIV = "/usr/bin/setpriv"

TCP_IDN = "Quendrix,DM3058,SN0042,1.04"
SERIAL_IDN = "Quendrix,DP832,DP8B0001,00.01.14"
HISLIP_IDN = "Quendrix,DSO-7104,Q7104A,2.1"
VXI11_IDN = "Quendrix,DSO-7104,Q7104A,2.1"


class SimInstr:
    """zu-siminstr on a description, in a process group of its own, up to its ready line."""

    def __init__(self, description, log):
        self.err_path = log + ".err"
        # Should the test die without its finally blocks, the kernel stops the server.
        prefix = [SETPRIV, "--pdeathsig", "TERM"] if os.access(SETPRIV, os.X_OK) else []
        with open(self.err_path, "wb") as err:
            self.process = subprocess.Popen(
                prefix + [SIMINSTR, "--log", log, description], stdin=subprocess.DEVNULL,
                stdout=subprocess.PIPE, stderr=err, start_new_session=True)
        self.instruments = {}  # name -> the words of its ready line after the name
        try:
            for line in self._lines_until_ready():
                words = line.split()
                if len(words) >= 3 and words[0] == "instrument":
                    self.instruments[words[1]] = words[2:]
        except BaseException:
            self.stop()
            raise

    def _lines_until_ready(self):
        deadline = time.monotonic() + WAIT_S
        pending = b""
        out = self.process.stdout.fileno()
        while True:
            while b"\n" in pending:
                line, pending = pending.split(b"\n", 1)
                if line == b"ready":
                    return
                yield line.decode()
            left = deadline - time.monotonic()
            ready, _, _ = select.select([out], [], [], max(left, 0))
            chunk = os.read(out, 4096) if ready else b""
            if not chunk:
                self.stop()
                with open(self.err_path, errors="replace") as err:
                    raise AssertionError("zu-siminstr did not get ready: %s" % err.read())
            pending += chunk

    def stop(self):
        """SIGTERM to the group, SIGKILL if it lingers; the exit status."""
        if self.process.poll() is None:
            try:
                os.killpg(self.process.pid, signal.SIGTERM)
                self.process.wait(WAIT_S)
            except subprocess.TimeoutExpired:
                os.killpg(self.process.pid, signal.SIGKILL)
                self.process.wait(WAIT_S)
            except ProcessLookupError:
                pass
        self.process.stdout.close()
        return self.process.wait()


def write_files(directory, system, config):
    """The stand-in's rack description and configuration file; the environment naming them."""
    paths = {name: os.path.join(directory, name) for name in ("system.yaml", "visaconf.ini")}
    with open(paths["system.yaml"], "w") as f:
        f.write(system)
    with open(paths["visaconf.ini"], "w") as f:
        f.write(config)
    env = dict(os.environ)
    env.update({
        "SIMVISA_SYSTEM": paths["system.yaml"],
        "SIMVISA_CONFIG_INI": paths["visaconf.ini"],
        "SIMVISA_FRAMEWORK_DIR": directory,
        "SIMVISA_RSRCID_PATH": os.path.join(directory, "rsrcid.xml"),
        "XDG_RUNTIME_DIR": directory,  # the library's lock files
    })
    return env


class LoopbackAndSerialTest(unittest.TestCase):
    """A SCPI socket and a serial instrument of one zu-siminstr on the machine's loopback."""

    @classmethod
    def setUpClass(cls):
        cls.dir = tempfile.TemporaryDirectory()
        d = cls.dir.name
        description = os.path.join(d, "instruments.yaml")
        cls.log = os.path.join(d, "requests.log")
        cls.link = os.path.join(d, "psu")
        with open(description, "w") as f:
            f.write(textwrap.dedent("""\
                instruments:
                  - name: dmm
                    serve: tcp
                    address: 127.0.0.1
                    port: 0
                    idn: %s
                    dialogues:
                      - {q: "MEAS:VOLT:DC?", r: "+1.23456E+00"}
                  - name: psu
                    serve: pty
                    link: %s
                    idn: %s
                  - name: scope
                    serve: hislip
                    idn: %s
                """ % (TCP_IDN, cls.link, SERIAL_IDN, HISLIP_IDN)))
        cls.server = SimInstr(description, cls.log)
        try:
            words = cls.server.instruments["dmm"]  # tcp ADDRESS PORT
            assert words[:2] == ["tcp", "127.0.0.1"], words
            cls.port = int(words[2])
            cls.hislip_port = int(cls.server.instruments["scope"][2])  # hislip ADDRESS PORT
            cls.env = write_files(
                d,
                "resources:\n  ASRL1::INSTR:\n    device: %s\n" % cls.link,
                "[ALIASES]\nNumAliases=2\n"
                "Alias0=\"'lab-psu','ASRL1::INSTR'\"\n"
                "Alias1=\"'lab-dmm','TCPIP0::127.0.0.1::%d::SOCKET'\"\n" % cls.port)
            os.environ.update(cls.env)
            cls.rm = pyvisa.ResourceManager(LIBRARY)
        except BaseException:
            cls.server.stop()
            cls.dir.cleanup()
            raise

    @classmethod
    def tearDownClass(cls):
        try:
            cls.rm.close()
        finally:
            status = cls.server.stop()
            cls.dir.cleanup()
        assert status == 0, "zu-siminstr ended with status %d" % status

    def requests_logged(self, instrument):
        with open(self.log) as f:
            return [line for line in f if line.startswith(instrument + " ")]

    def test_queries_the_socket_instrument(self):
        resource = "TCPIP0::127.0.0.1::%d::SOCKET" % self.port
        with self.rm.open_resource(resource, read_termination="\n") as inst:
            self.assertEqual(inst.query("*IDN?"), TCP_IDN)
            self.assertEqual(inst.query("MEAS:VOLT:DC?"), "+1.23456E+00")
        self.assertTrue(any('"*IDN?" -> "%s"' % TCP_IDN in line
                            for line in self.requests_logged("dmm")), self.requests_logged("dmm"))

    def test_queries_the_hislip_instrument_and_reads_its_status_byte(self):
        resource = "TCPIP0::127.0.0.1::hislip0,%d::INSTR" % self.hislip_port
        info = self.rm.resource_info(resource)
        self.assertEqual(info.interface_type, constants.InterfaceType.tcpip)
        with self.rm.open_resource(resource, read_termination="\n") as inst:
            self.assertEqual(inst.query("*IDN?"), HISLIP_IDN)
            inst.write("BOGUS")
            self.assertEqual(inst.read_stb(), 0x20)
            inst.clear()
            inst.write("*CLS")
            self.assertEqual(inst.read_stb(), 0)
        self.assertTrue(any("AsyncDeviceClear" in line for line in self.requests_logged("scope")),
                        self.requests_logged("scope"))

    def test_queries_the_serial_instrument_by_alias(self):
        info = self.rm.resource_info("lab-psu")
        self.assertEqual(info.resource_name, "ASRL1::INSTR")
        with self.rm.open_resource("lab-psu", read_termination="\n") as inst:
            self.assertEqual(inst.interface_type, constants.InterfaceType.asrl)
            self.assertEqual(inst.query("*IDN?"), SERIAL_IDN)
        self.assertTrue(any('"*IDN?" -> "%s"' % SERIAL_IDN in line
                            for line in self.requests_logged("psu")), self.requests_logged("psu"))

    def test_an_unknown_query_times_out_and_the_error_queue_tells_why(self):
        with self.rm.open_resource("lab-dmm", read_termination="\n", timeout=200) as inst:
            with self.assertRaises(pyvisa.VisaIOError) as caught:
                inst.query("*FOO?")
            self.assertEqual(caught.exception.error_code, constants.VI_ERROR_TMO)
            self.assertEqual(inst.query("SYST:ERR?"), '-113,"Undefined header"')
            self.assertEqual(inst.query("SYST:ERR?"), '0,"No error"')

    def test_read_stb_on_the_socket_needs_the_488_strings(self):
        with self.rm.open_resource("lab-dmm", read_termination="\n", timeout=2000) as inst:
            self.assertEqual(inst.io_protocol, constants.IOProtocol.normal)
            with self.assertRaises(pyvisa.VisaIOError) as caught:
                inst.read_stb()
            self.assertEqual(caught.exception.error_code, constants.VI_ERROR_NSUP_OPER)
            inst.io_protocol = constants.IOProtocol.protocol4882_strs
            inst.write("*CLS")  # the instrument is the other tests' too
            self.assertEqual(inst.read_stb(), 0)
            inst.write("NOT:A:COMMAND")
            self.assertEqual(inst.read_stb() & 0x20, 0x20)
            inst.write("*CLS")
            self.assertEqual(inst.read_stb(), 0)

    def test_locks_of_two_sessions(self):
        resource = "TCPIP0::127.0.0.1::%d::SOCKET" % self.port
        with self.rm.open_resource("lab-dmm", read_termination="\n") as a, \
                self.rm.open_resource(resource, read_termination="\n") as b:
            a.lock_excl()
            self.assertEqual(b.lock_state, constants.AccessModes.exclusive_lock)
            with self.assertRaises(pyvisa.VisaIOError) as caught:
                b.write("*CLS")
            self.assertEqual(caught.exception.error_code, constants.VI_ERROR_RSRC_LOCKED)
            with self.assertRaises(pyvisa.VisaIOError) as caught:
                b.lock_excl(timeout=0)
            self.assertEqual(caught.exception.error_code, constants.VI_ERROR_TMO)
            self.assertEqual(a.query("*IDN?"), TCP_IDN)
            a.unlock()
            key = a.lock()
            self.assertTrue(key)
            self.assertEqual(b.lock(requested_key=key), key)
            self.assertEqual(b.query("*IDN?"), TCP_IDN)
            a.unlock()
            b.unlock()
            with self.assertRaises(pyvisa.VisaIOError) as caught:
                b.unlock()
            self.assertEqual(caught.exception.error_code, constants.VI_ERROR_SESN_NLOCKED)
            with a.lock_context():
                self.assertEqual(a.query("*IDN?"), TCP_IDN)
            self.assertEqual(b.lock_state, constants.AccessModes.no_lock)

    def test_closing_gives_no_warning_or_traceback(self):
        script = textwrap.dedent("""\
            import sys, pyvisa
            rm = pyvisa.ResourceManager(sys.argv[1])
            for name in ("lab-dmm", "lab-psu"):
                inst = rm.open_resource(name, read_termination="\\n")
                print(inst.query("*IDN?"))
                inst.close()
            left_open = rm.open_resource("lab-dmm")  # closed with the resource manager
            rm.close()
            print("closed")
            """)
        child = subprocess.run([sys.executable, "-W", "error", "-c", script, LIBRARY],
                               env=self.env, capture_output=True, text=True, timeout=WAIT_S * 2)
        self.assertEqual(child.stderr, "")
        self.assertEqual(child.returncode, 0)
        self.assertEqual(child.stdout, "%s\n%s\nclosed\n" % (TCP_IDN, SERIAL_IDN))


# The VXI-11 case, run by a child process inside a new network namespace (see below).
IN_NAMESPACE = "--in-namespace"
SIOCGIFFLAGS, SIOCSIFFLAGS, IFF_UP = 0x8913, 0x8914, 0x1


def bring_loopback_up():
    """A new namespace's lo is down; ioctl, as iproute2 need not be installed."""
    with socket.socket(socket.AF_INET, socket.SOCK_DGRAM) as s:
        request = struct.pack("16sh", b"lo", 0)
        flags = struct.unpack_from("16sh", fcntl.ioctl(s, SIOCGIFFLAGS, request + bytes(22)))[1]
        fcntl.ioctl(s, SIOCSIFFLAGS, struct.pack("16sh", b"lo", flags | IFF_UP) + bytes(22))


def vxi11_in_namespace(directory):
    """Inside the namespace: zu-siminstr's VXI-11 instrument and its portmapper on port 111,
    queried by PyVISA; prints what it got, one line each, for the parent to check."""
    bring_loopback_up()
    description = os.path.join(directory, "instruments.yaml")
    log = os.path.join(directory, "requests.log")
    with open(description, "w") as f:
        f.write(textwrap.dedent("""\
            instruments:
              - name: scope
                serve: vxi11
                address: 127.0.0.1
                device: inst0
                idn: %s
            """ % VXI11_IDN))
    server = SimInstr(description, log)
    try:
        print(" ".join(server.instruments["scope"]))
        env = write_files(directory, "resources: {}\n",
                          "[ALIASES]\nNumAliases=1\n"
                          "Alias0=\"'lab-scope','TCPIP0::127.0.0.1::inst0::INSTR'\"\n")
        os.environ.update(env)
        rm = pyvisa.ResourceManager(LIBRARY)
        with rm.open_resource("TCPIP0::127.0.0.1::inst0::INSTR", read_termination="\n") as inst:
            print(inst.query("*IDN?"))
        with rm.open_resource("lab-scope", read_termination="\n", timeout=200) as inst:
            try:
                inst.query("*FOO?")
                print("no time-out")
            except pyvisa.VisaIOError as error:
                print("VisaIOError %d" % error.error_code)
            print(inst.query("SYST:ERR?"))
        rm.close()
    finally:
        status = server.stop()
    print("zu-siminstr status %d" % status)
    with open(log) as f:
        print("GETPORT logged" if any("portmapper GETPORT" in line for line in f) else "no GETPORT")


class Vxi11InNamespaceTest(unittest.TestCase):
    def test_queries_a_vxi11_instrument_found_through_the_portmapper(self):
        unshare = "/usr/bin/unshare"
        if not os.access(unshare, os.X_OK):
            self.skipTest("no %s (util-linux)" % unshare)
        probe = subprocess.run([unshare, "-n", "true"], capture_output=True, text=True)
        if probe.returncode != 0:
            self.skipTest("cannot make a network namespace (needs root): %s" % probe.stderr.strip())
        with tempfile.TemporaryDirectory() as directory:
            # -W error: a warning on closing fails the child.
            child = subprocess.run(
                [unshare, "-n", sys.executable, "-W", "error", os.path.abspath(__file__),
                 LIBRARY, SIMINSTR, IN_NAMESPACE, directory],
                capture_output=True, text=True, timeout=WAIT_S * 4, start_new_session=True)
        self.assertEqual(child.stderr, "")
        self.assertEqual(child.returncode, 0)
        lines = child.stdout.splitlines()
        self.assertEqual(len(lines), 6, child.stdout)
        self.assertRegex(lines[0], r"^vxi11 127\.0\.0\.1 inst0 [0-9]+ 111$")
        self.assertEqual(lines[1:], [
            VXI11_IDN,
            "VisaIOError %d" % constants.VI_ERROR_TMO,
            '-113,"Undefined header"',
            "zu-siminstr status 0",
            "GETPORT logged",
        ])


if __name__ == "__main__":
    for path in (LIBRARY, SIMINSTR):
        if not os.path.isabs(path) or not os.path.exists(path):
            print("usage: pyvisa_siminstr.py /path/to/libvisa.so /path/to/zu-siminstr")
            sys.exit(2)
    if len(sys.argv) == 3 and sys.argv[1] == IN_NAMESPACE:
        vxi11_in_namespace(sys.argv[2])
        sys.exit(0)
    unittest.main(verbosity=2)
