// The discovery panel in a real browser, on a LAN of its own: scripts/lab builds one VXI-11
// instrument in network namespaces and runs discover-lab.mjs in the lab's host, where the
// console, its broadcast and chromium all stay. The lab is torn down when that run ends.
import { test } from "node:test";
import assert from "node:assert/strict";
import { spawn } from "node:child_process";
import { accessSync, constants } from "node:fs";
import path from "node:path";

const LAB_BOUND = 120000;  // the whole lab run; only a broken console reaches it
const here = path.dirname(new URL(import.meta.url).pathname);
const labScript = process.env.VISASYS_LAB_SCRIPT;
const siminstr = process.env.VISASYS_SIMINSTR_PROGRAM;

function skipReason() {
  if (process.getuid() !== 0) return "the lab needs root (network namespaces)";
  if (!labScript || !siminstr) return "built without zu-siminstr: no lab instruments";
  const ip = ["/usr/sbin/ip", "/sbin/ip", "/bin/ip"].find((candidate) => {
    try { accessSync(candidate, constants.X_OK); return true; } catch { return false; }
  });
  return ip ? null : "the lab needs ip (iproute2)";
}

// The inner run is a test run of its own, not one nested in this one.
function innerEnvironment() {
  const environment = { ...process.env };
  delete environment.NODE_TEST_CONTEXT;
  return environment;
}

test("the panel finds the lab's instrument and adds the chosen one", { skip: skipReason() ?? false, timeout: LAB_BOUND + 30000 }, async () => {
  const lab = spawn(labScript, ["--siminstr", siminstr, "--vxi11", "1", "--",
    process.execPath, "--test-reporter=tap", path.join(here, "discover-lab.mjs")],
  { cwd: path.join(here, ".."), stdio: ["ignore", "pipe", "pipe"], env: innerEnvironment() });
  let out = "";
  lab.stdout.on("data", (chunk) => { out += chunk; });
  lab.stderr.on("data", (chunk) => { out += chunk; });
  const bound = setTimeout(() => lab.kill("SIGTERM"), LAB_BOUND);  // the lab tears down on it
  const status = await new Promise((resolve) => lab.on("exit", (code, signal) => resolve(code ?? signal)));
  clearTimeout(bound);
  assert.equal(status, 0, out);
  assert.match(out, /^# pass 1$/m, out);
});
