// The discovery panel's test proper, run by discover.test.mjs inside scripts/lab: it refuses
// to run in any other network namespace, for the console broadcasts on every interface.
import { after, before, test } from "node:test";
import assert from "node:assert/strict";
import { execFileSync, spawn } from "node:child_process";
import { copyFileSync, mkdirSync, mkdtempSync, rmSync } from "node:fs";
import { tmpdir } from "node:os";
import path from "node:path";
import { chromium } from "playwright-core";

const WAIT = 15000;
const ADDRESS = "10.233.0.11";
const NAME = `TCPIP0::${ADDRESS}::inst0::INSTR`;
let work, server, browser;

function insideTheLab() {
  const tag = process.env.ZU_LAB_TAG;
  if (!tag) throw new Error("runs only inside scripts/lab (web/tests/discover.test.mjs starts it there)");
  const current = execFileSync("ip", ["netns", "identify"], { encoding: "utf8" }).trim();
  if (!current.startsWith(`${tag}-`)) throw new Error(`not in a namespace of the lab ${tag}: '${current}'`);
}

// `visasys serve` on the lab host's loopback; resolves with its address once it listens.
function serve(environment) {
  return new Promise((resolve, reject) => {
    const child = spawn(process.env.VISASYS_PROGRAM, ["serve", "--listen", "127.0.0.1:0"],
      { env: environment, stdio: ["ignore", "pipe", "inherit"] });
    let out = "";
    child.stdout.on("data", (chunk) => {
      out += chunk;
      const match = /console at (http:\/\/[0-9.:]+\/)/.exec(out);
      if (match) resolve({ child, url: match[1] });
    });
    child.on("exit", (code) => reject(new Error(`visasys serve ended: exit status ${code}`)));
  });
}

before(async () => {
  insideTheLab();
  const demo = process.env.VISASYS_DEMO_DIR;
  work = mkdtempSync(path.join(tmpdir(), "visasys-discover-"));
  for (const name of ["system.yaml", "visaconf.ini", "rsrcid.xml"]) copyFileSync(path.join(demo, name), path.join(work, name));
  const environment = { ...process.env, SIMVISA_SYSTEM: path.join(work, "system.yaml"),
    SIMVISA_CONFIG_INI: path.join(work, "visaconf.ini"), SIMVISA_FRAMEWORK_DIR: work,
    SIMVISA_RSRCID_PATH: path.join(work, "rsrcid.xml"), SIMVISA_NETWORK: "" };
  server = await serve(environment);
  browser = await chromium.launch({ executablePath: process.env.CHROMIUM || "/usr/bin/chromium",
    args: ["--disable-gpu", "--no-first-run", "--disable-background-networking", "--disable-component-update"] });
});

after(async () => {
  await browser?.close();
  if (server && server.child.exitCode === null) {
    const exited = new Promise((resolve) => server.child.once("exit", resolve));
    server.child.kill("SIGTERM");
    await exited;
  }
  if (work) rmSync(work, { recursive: true, force: true });
});

test("found, chosen with the keyboard, added with its alias", async () => {
  const page = await browser.newPage();
  page.setDefaultTimeout(WAIT);
  const problems = [];
  page.on("pageerror", (error) => problems.push(error.message));
  await page.goto(server.url);
  await page.locator("#discover:not([hidden])").waitFor();

  await page.fill("#discover-timeout", "1500");
  await page.focus("#discover-run");
  await page.keyboard.press("Enter");
  const row = page.locator(`#discover-found tr[data-address="${ADDRESS}"]`);
  await row.waitFor();
  assert.match(await row.textContent(), /Quendrix,LAB-VXI1,LV0001,1\.1/);
  assert.match(await page.textContent("#discover-status"), /1 instrument found, 1 not configured yet/);

  await row.locator(".discover-choice").focus();
  await page.keyboard.press("Space");
  await row.locator(".discover-alias").fill("labvxi");
  await page.focus("#discover-add");
  await page.keyboard.press("Enter");
  await page.locator("#discover-results li.ok").waitFor();
  assert.equal(await page.textContent("#discover-results"), `Added ${NAME} as labvxi.`);
  await page.locator(`#items tr.item[data-name="${NAME}"]`).waitFor();
  assert.equal(await row.locator(".discover-choice").isDisabled(), true);
  assert.match(await page.textContent("#discover-status"), /1 instrument found, 0 not configured yet/);
  if (process.env.WEB_TEST_ARTIFACTS) {
    mkdirSync(process.env.WEB_TEST_ARTIFACTS, { recursive: true });
    await page.locator("#discover").screenshot({ path: path.join(process.env.WEB_TEST_ARTIFACTS, "discover.png") });
  }

  // Nothing chosen: the page says so instead of asking the server.
  await page.click("#discover-add");
  assert.equal(await page.textContent("#discover-error"), "Choose the instruments to add first.");
  assert.deepEqual(problems, []);
});
