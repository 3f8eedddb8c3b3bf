# Debian's PyVISA through the built libvisa.so against instruments with state served by
# zu-siminstr: on a SCPI socket, over HiSLIP and on VXI-11 (in a network namespace of the
# test's own, for the portmapper's port 111), *IDN?, a setter then its getter, read_raw, a 1 MB
# definite-length block through query_binary_values, clear, the status byte, lock_excl, a shared
# lock and unlock; and a pyvisa-sim device file served as it is,
# answering as pyvisa-sim documents it.
#
# Usage: pyvisa_e2e_test.py LIBRARY ZU_SIMINSTR. Exits 77 (skipped) when PyVISA cannot be
# imported; the VXI-11 cases skip when no network namespace can be made (needs root).
#
# Each session kind has its function below (socket_session, hislip_session, vxi11_session); the server, the
# stand-in's files and the namespace come from simvisa/tests/pyvisa_siminstr.py.
import os
import subprocess
import sys
import tempfile
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))
ARGS = sys.argv[1:]
sys.argv[1:] = []  # the helper module reads its own arguments when imported
sys.path.insert(0, os.path.join(HERE, "..", "..", "simvisa", "tests"))
import pyvisa_siminstr as helpers  # noqa: E402  (exits 77 without PyVISA)
import pyvisa  # noqa: E402

LIBRARY, SIMINSTR = (ARGS + ["", ""])[:2]
helpers.SIMINSTR = SIMINSTR
IN_NAMESPACE = "--in-namespace"
UNSHARE = "/usr/bin/unshare"
BLOCK_BYTES = 1 << 20
IDN = "Quendrix,SG-2010,SG0007,3.2"

# The project's own description: a device model with a property, and a 1 MB block.
OWN_DESCRIPTION = """\
devices:
  generator:
    properties:
      frequency: {default: 1000.0, getter: {q: "FREQ?", r: "{:.3f}"}, setter: {q: "FREQ {}"},
                  specs: {min: 1, max: 1e6, type: float}}
instruments:
  - name: gen
    serve: %(serve)s
    address: %(address)s
    model: generator
    idn: "%(idn)s"
    dialogues:
      - {q: "WAV:DATA?", block: %(block)d}
"""



def readme_device_file(resource):
    """The README's pyvisa-sim device file, its resources replaced by the one given."""
    with open(os.path.join(HERE, "README.md")) as f:
        readme = f.read()
    begin = readme.index("```yaml\nspec:") + len("```yaml\n")
    text = readme[begin:readme.index("```", begin)]
    return text[:text.index("resources:")] + "resources:\n  %s:\n    device: device 1\n" % resource


def check(got, expected, what):
    if got != expected:
        raise AssertionError("%s: %r, not %r" % (what, got, expected))


def start(directory, name, text):
    path = os.path.join(directory, name + ".yaml")
    with open(path, "w") as f:
        f.write(text)
    return helpers.SimInstr(path, os.path.join(directory, name + ".log"))


def exercise_instrument(inst):
    """What every session kind does with the own description's instrument."""
    check(inst.query("*IDN?"), IDN, "*IDN?")
    inst.write("FREQ 2500.5")
    check(inst.query("FREQ?"), "2500.500", "the getter after the setter")
    inst.write("FREQ 0")  # below min: refused, the value stays
    check(inst.query("SYST:ERR?"), '-222,"Data out of range"', "the error of a refused value")
    check(inst.query("FREQ?"), "2500.500", "the getter after a refused value")
    inst.write("*IDN?")
    check(inst.read_raw(), (IDN + "\n").encode(), "read_raw")
    block = inst.query_binary_values("WAV:DATA?", datatype="B", container=bytes)
    check(len(block), BLOCK_BYTES, "the block's length")
    check(block, bytes(i & 0xFF for i in range(BLOCK_BYTES)), "the block's bytes")


def socket_session(rm, port):
    with rm.open_resource("TCPIP0::127.0.0.1::%d::SOCKET" % port, read_termination="\n", timeout=5000) as inst:
        exercise_instrument(inst)
        # clear drops what was received and not read.
        inst.write("*IDN?")
        check(inst.read_bytes(3), IDN[:3].encode(), "the start of an answer")
        inst.clear()
        check(inst.query("FREQ?"), "2500.500", "the answer after clear")
        # The status byte of a socket comes from *STB? once the session's protocol asks so.
        inst.set_visa_attribute(pyvisa.constants.VI_ATTR_IO_PROT, 4)
        check(inst.read_stb() & 0x20, 0x20, "ESB after the refused value's error")
        inst.write("*CLS")
        check(inst.read_stb(), 0, "the status byte after *CLS")
    locks(rm, "TCPIP0::127.0.0.1::%d::SOCKET" % port)


def vxi11_session(rm, address):
    with rm.open_resource("TCPIP0::%s::inst0::INSTR" % address, read_termination="\n", timeout=5000) as inst:
        exercise_instrument(inst)
        # clear empties the device's output: the answer waiting there is gone.
        inst.write("*IDN?")
        inst.clear()
        check(inst.query("FREQ?"), "2500.500", "the answer after clear")
        check(inst.read_stb() & 0x10, 0, "no answer waiting after the query")
    locks(rm, "TCPIP0::%s::inst0::INSTR" % address)


def locks(rm, resource):
    """lock_excl keeps another session out until unlock; a shared lock lets in the sessions
    that give its key."""
    options = {"read_termination": "\n", "timeout": 5000}
    with rm.open_resource(resource, **options) as a, rm.open_resource(resource, **options) as b:
        a.lock_excl(timeout=1000)
        try:
            b.write("*IDN?")
        except pyvisa.errors.VisaIOError as error:
            check(error.error_code, pyvisa.constants.StatusCode.error_resource_locked,
                  "another session's write under an exclusive lock")
        else:
            raise AssertionError("another session wrote under an exclusive lock")
        check(a.query("*IDN?"), IDN, "the holder's query")
        a.unlock()
        check(b.query("*IDN?"), IDN, "the other session's query after the unlock")
        key = a.lock(timeout=1000)
        b.lock(timeout=1000, requested_key=key)
        check(b.query("*IDN?"), IDN, "a query under the shared lock, with its key")
        b.unlock()
        a.unlock()


def hislip_session(rm, port):
    resource = "TCPIP0::127.0.0.1::hislip0,%d::INSTR" % port
    with rm.open_resource(resource, read_termination="\n", timeout=5000) as inst:
        exercise_instrument(inst)
        # The status byte: MAV (0x10) while an answer waits, clear once it was read.
        inst.write("*IDN?")
        check(inst.read_stb() & 0x10, 0x10, "MAV with an answer waiting")
        check(inst.read(), IDN, "the answer")
        check(inst.read_stb() & 0x10, 0, "MAV once it was read")
        # clear is the device clear of both channels: the answer waiting is gone.
        inst.write("*IDN?")
        inst.clear()
        check(inst.query("FREQ?"), "2500.500", "the answer after clear")
    locks(rm, resource)


def device_file_session(rm, resource):
    """The README's device, answering as pyvisa-sim documents it."""
    with rm.open_resource(resource, read_termination="\n", write_termination="\n", timeout=5000) as inst:
        check(inst.query("?IDN"), "LSG Serial #1234", "a dialogue")
        check(inst.query("!CAL"), "OK", "a dialogue with an answer")
        check(inst.query("?FREQ"), "100.00", "a property's default")
        check(inst.query("!FREQ 20.5"), "OK", "a setter")
        check(inst.query("?FREQ"), "20.50", "the getter after the setter")
        check(inst.query("!FREQ 0.5"), "FREQ_ERROR", "a value below min")
        check(inst.query("!FREQ 2e5"), "FREQ_ERROR", "a value above max")
        check(inst.query("*IDN?"), "ERROR", "what the file does not say")
        check(inst.query("?FREQ"), "20.50", "the value after refusals")


def serve_and_talk(test, name, text, instrument, talk):
    """Serves `text` on loopback, then runs talk(resource manager, ready-line words) against
    `instrument`, one of its ready lines; the server ends cleanly whatever happened."""
    with tempfile.TemporaryDirectory() as d:
        server = start(d, name, text)
        try:
            os.environ.update(helpers.write_files(d, "resources: {}\n", ""))
            rm = pyvisa.ResourceManager(LIBRARY)
            try:
                talk(rm, server.instruments[instrument])  # KIND ADDRESS PORT ...
            finally:
                rm.close()
        finally:
            test.assertEqual(server.stop(), 0)


def own_description(serve):
    return OWN_DESCRIPTION % {"serve": serve, "address": "127.0.0.1", "idn": IDN, "block": BLOCK_BYTES}


class SocketSessions(unittest.TestCase):
    def test_an_instrument_with_state_on_a_socket(self):
        serve_and_talk(self, "own", own_description("tcp"), "gen",
                       lambda rm, words: socket_session(rm, int(words[2])))

    def test_a_pyvisa_sim_device_file_on_a_socket(self):
        def talk(rm, words):
            self.assertEqual(words[:2], ["tcp", "127.0.0.1"])
            device_file_session(rm, "TCPIP0::127.0.0.1::%s::SOCKET" % words[2])
        resource = "TCPIP::127.0.0.1::0::SOCKET"
        serve_and_talk(self, "device-file", readme_device_file(resource), resource, talk)


class HislipSessions(unittest.TestCase):
    def test_an_instrument_with_state_over_hislip(self):
        serve_and_talk(self, "own", own_description("hislip"), "gen",
                       lambda rm, words: hislip_session(rm, int(words[2])))

    def test_a_pyvisa_sim_device_file_over_hislip(self):
        def talk(rm, words):
            self.assertEqual(words[:2], ["hislip", "127.0.0.1"])
            device_file_session(rm, "TCPIP0::127.0.0.1::hislip0,%s::INSTR" % words[2])
        resource = "TCPIP::127.0.0.1::hislip0::INSTR"
        serve_and_talk(self, "device-file", readme_device_file(resource), resource, talk)


def vxi11_in_namespace(directory):
    """Inside the namespace: the own description's instrument on 127.0.0.1 and a device file's
    TCPIP INSTR resource on 127.0.0.2, each with its portmapper on port 111."""
    helpers.bring_loopback_up()
    own = start(directory, "own", own_description("vxi11"))
    try:
        device_file = start(directory, "device-file", readme_device_file("TCPIP::127.0.0.2::INSTR"))
        try:
            check(device_file.instruments["TCPIP::127.0.0.2::INSTR"][:2], ["vxi11", "127.0.0.2"], "the ready line")
            os.environ.update(helpers.write_files(directory, "resources: {}\n", ""))
            rm = pyvisa.ResourceManager(LIBRARY)
            try:
                vxi11_session(rm, "127.0.0.1")
                device_file_session(rm, "TCPIP0::127.0.0.2::inst0::INSTR")
            finally:
                rm.close()
        finally:
            check(device_file.stop(), 0, "the device file's server's status")
    finally:
        check(own.stop(), 0, "the server's status")


def namespace_refusal():
    """Why no network namespace can be made here, or None when one can."""
    if not os.access(UNSHARE, os.X_OK):
        return "no %s (util-linux)" % UNSHARE
    probe = subprocess.run([UNSHARE, "-n", "true"], capture_output=True, text=True)
    return None if probe.returncode == 0 else "cannot make a network namespace (needs root): " + probe.stderr.strip()


class Vxi11Sessions(unittest.TestCase):
    def test_instruments_with_state_on_vxi11(self):
        refusal = namespace_refusal()
        if refusal:
            self.skipTest(refusal)
        with tempfile.TemporaryDirectory() as directory:
            # -W error: a warning on closing fails the child; so does a failed check.
            child = subprocess.run(
                [UNSHARE, "-n", sys.executable, "-W", "error", os.path.abspath(__file__),
                 LIBRARY, SIMINSTR, IN_NAMESPACE, directory],
                capture_output=True, text=True, timeout=helpers.WAIT_S * 6, start_new_session=True)
        self.assertEqual((child.returncode, child.stderr), (0, ""))


if __name__ == "__main__":
    for path in (LIBRARY, SIMINSTR):
        if not os.path.isabs(path) or not os.path.exists(path):
            print("usage: pyvisa_e2e_test.py /path/to/libvisa.so /path/to/zu-siminstr")
            sys.exit(2)
    if len(ARGS) == 4 and ARGS[2] == IN_NAMESPACE:
        vxi11_in_namespace(ARGS[3])
        sys.exit(0)
    unittest.main(verbosity=2)
