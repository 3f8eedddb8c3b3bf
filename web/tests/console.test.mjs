// The web console in a real browser: Debian's chromium, driven by playwright-core, against
// `visasys serve` on a private copy of the demo system. Every wait is on a page selector, a
// response or a process's output, bounded by the timeouts below; there are no sleeps.
import { after, before, describe, test } from "node:test";
import assert from "node:assert/strict";
import { execFile, spawn } from "node:child_process";
import { copyFileSync, mkdirSync, mkdtempSync, readFileSync, rmSync } from "node:fs";
import { tmpdir } from "node:os";
import path from "node:path";
import { promisify } from "node:util";
import { createRequire } from "node:module";
import { chromium } from "playwright-core";

const run = promisify(execFile);
const WAIT = 15000;  // one page wait; only a broken console reaches it

const program = process.env.VISASYS_PROGRAM;
const demoDir = process.env.VISASYS_DEMO_DIR;
const rsrcid = process.env.VISASYS_RSRCID_PROGRAM;
const siminstr = process.env.VISASYS_SIMINSTR_PROGRAM;
const artifacts = process.env.WEB_TEST_ARTIFACTS || path.join(tmpdir(), "visasys-web-artifacts");
const chromiumPath = process.env.CHROMIUM || "/usr/bin/chromium";

let work, environment, server, baseUrl, browser, instrument;

function configFile() {
  return readFileSync(path.join(work, "visaconf.ini"), "utf8");
}

// `visasys --json ARGS` on the same demo copy.
async function visasys(...args) {
  const { stdout } = await run(program, ["--json", ...args], { env: environment });
  return JSON.parse(stdout);
}

// Starts `visasys serve` on a free loopback port; resolves with its address once it listens.
function startConsole() {
  return new Promise((resolve, reject) => {
    const child = spawn(program, ["serve", "--listen", "127.0.0.1:0"], { env: environment, stdio: ["ignore", "pipe", "pipe"] });
    let out = "", err = "";
    const failed = (why) => reject(new Error(`visasys serve did not start: ${why}\n${err}`));
    child.stdout.on("data", (chunk) => {
      out += chunk;
      const match = /console at (http:\/\/[0-9.:]+\/)/.exec(out);
      if (match) resolve({ child, url: match[1] });
    });
    child.stderr.on("data", (chunk) => { err += chunk; });
    child.on("exit", (code) => failed(`exit status ${code}`));
    child.on("error", (error) => failed(error.message));
  });
}

// The demo's loopback instrument, fgen, as scripts/demo starts it: resolves with its port
// once it says "ready".
function startInstrument() {
  return new Promise((resolve, reject) => {
    const child = spawn(siminstr, [path.join(demoDir, "siminstr.yaml")], { env: environment, stdio: ["ignore", "pipe", "pipe"] });
    let out = "", err = "";
    child.stdout.on("data", (chunk) => {
      out += chunk;
      const port = /^instrument fgen tcp 127\.0\.0\.1 (\d+)$/m.exec(out);
      if (port && /^ready/m.test(out)) resolve({ child, port: port[1] });
    });
    child.stderr.on("data", (chunk) => { err += chunk; });
    child.on("exit", (code) => reject(new Error(`zu-siminstr did not start: exit status ${code}\n${err}`)));
    child.on("error", (error) => reject(error));
  });
}

async function stop(child) {
  if (!child || child.exitCode !== null || child.signalCode !== null) return;
  const exited = new Promise((resolve) => child.once("exit", resolve));
  child.kill("SIGTERM");
  await exited;
}

async function newPage(viewport = { width: 1440, height: 900 }) {
  const context = await browser.newContext({ viewport });
  const page = await context.newPage();
  page.setDefaultTimeout(WAIT);
  const problems = [];
  page.on("pageerror", (error) => problems.push(error.message));
  page.on("console", (message) => {
    if (message.type() === "error" && !/Failed to load resource/.test(message.text())) problems.push(message.text());
  });
  await page.goto(baseUrl);
  await page.locator("body[data-live='yes']").waitFor();
  await page.locator("#items tr.item").first().waitFor();
  return { page, context, problems };
}

const row = (page, name) => page.locator(`#items tr.item[data-name="${name}"]`);

async function screenshot(page, name) {
  mkdirSync(artifacts, { recursive: true });
  await page.screenshot({ path: path.join(artifacts, name), fullPage: true });
}

// axe-core's checks, run in the page (through the debugging protocol, which the page's
// Content-Security-Policy does not govern).
const axeSource = readFileSync(createRequire(import.meta.url).resolve("axe-core/axe.min.js"), "utf8");

async function seriousViolations(page) {
  if (!(await page.evaluate(() => typeof window.axe === "object"))) await page.evaluate(axeSource);
  const results = await page.evaluate(() => window.axe.run(document, { resultTypes: ["violations"] }));
  return results.violations.filter((v) => v.impact === "serious" || v.impact === "critical")
    .map((v) => `${v.id}: ${v.help} (${v.nodes.map((n) => n.target.join(" ")).slice(0, 3).join("; ")})`);
}

// The README's pictures, taken here so that they show the page as it is.
const readmePictures = process.env.WEB_README_PICTURES || path.join(path.dirname(new URL(import.meta.url).pathname), "..");

// What overflows at this window: the rack's table beyond its card, the page beyond the
// window, and each item's name, alias, presence and identification hidden or off screen.
function layoutFaults() {
  const faults = [];
  const wrap = document.querySelector("#rack-table");
  if (wrap.scrollWidth > wrap.clientWidth) faults.push(`the rack table is ${wrap.scrollWidth} px wide in ${wrap.clientWidth} px`);
  const page = document.documentElement;
  if (page.scrollWidth > window.innerWidth) faults.push(`the page is ${page.scrollWidth} px wide in ${window.innerWidth} px`);
  const box = wrap.getBoundingClientRect();
  for (const row of document.querySelectorAll("#items tr.item")) {
    for (const cell of row.querySelectorAll("td.name, td.alias, td.present, td.manufacturer, td.model, td.serial, button.remove")) {
      const r = cell.getBoundingClientRect();
      if (r.width === 0 || r.height === 0) faults.push(`${row.dataset.name}: ${cell.className} is not shown`);
      else if (r.left < box.left - 0.5 || r.right > box.right + 0.5) faults.push(`${row.dataset.name}: ${cell.className} sticks out`);
    }
  }
  return faults;
}

before(async () => {
  work = mkdtempSync(path.join(tmpdir(), "visasys-web-"));
  for (const name of ["system.yaml", "visaconf.ini", "rsrcid.xml"]) copyFileSync(path.join(demoDir, name), path.join(work, name));
  mkdirSync(path.join(work, "passports.d"));
  environment = {
    ...process.env,
    SIMVISA_SYSTEM: path.join(work, "system.yaml"),
    SIMVISA_CONFIG_INI: path.join(work, "visaconf.ini"),
    SIMVISA_FRAMEWORK_DIR: work,
    SIMVISA_RSRCID_PATH: path.join(work, "rsrcid.xml"),
    SIMVISA_NETWORK: "",
  };
  // The demo's 20 items: the 19 of its files and fgen, a real instrument on loopback.
  if (siminstr) {
    const started = await startInstrument();
    instrument = started.child;
    await run(program, ["add", "tcpip", "127.0.0.1", "--port", started.port, "--alias", "fgen"], { env: environment });
  }
  ({ child: server, url: baseUrl } = await startConsole());
  // Flags that keep chromium off every network but loopback; as root it needs no sandbox.
  browser = await chromium.launch({
    executablePath: chromiumPath,
    args: ["--disable-gpu", "--disable-quic", "--no-first-run", "--disable-background-networking",
      "--disable-component-update", "--disable-sync"],
  });
});

after(async () => {
  await browser?.close();
  await stop(server);
  await stop(instrument);
  if (work) rmSync(work, { recursive: true, force: true });
});

describe("the web console", { timeout: 60000 }, () => {
  test("the table shows the demo's items as visasys list does, grouped by kind", async () => {
    const { page, context, problems } = await newPage();
    const expected = (await visasys("list")).items;
    await page.waitForFunction((count) => document.querySelectorAll("#items tr.item").length === count, expected.length);
    const shown = await page.$$eval("#items tr.item", (rows) => rows.map((r) => ({
      name: r.querySelector(".name").textContent,
      alias: r.querySelector(".alias-text").textContent,
      kind: r.querySelector(".kind").textContent,
      present: r.querySelector(".present").textContent === "yes",
      manufacturer: r.querySelector(".manufacturer").textContent,
      model: r.querySelector(".model").textContent,
      serialNumber: r.querySelector(".serial").textContent,
    })));
    const byName = (a, b) => a.name.localeCompare(b.name);
    assert.deepEqual([...shown].sort(byName), [...expected].sort(byName));
    // Each group holds only items of its kind.
    const groups = await page.$$eval("#items tbody tr", (rows) => {
      let group = null;
      const mismatched = [];
      for (const r of rows) {
        if (r.classList.contains("group")) group = r.dataset.group;
        else if (r.dataset.kind !== group) mismatched.push(r.dataset.name);
      }
      return mismatched;
    });
    assert.deepEqual(groups, []);
    await screenshot(page, "console.png");
    assert.deepEqual(problems, []);
    await context.close();
  });

  for (const { width, height, picture } of [
    { width: 1024, height: 768, picture: "console-1024.png" },
    { width: 1400, height: 900, picture: "console.png" },
    { width: 390, height: 844, picture: "console-narrow.png" },
  ]) {
    test(`at ${width} px the rack fits its card, every item's fields shown, and the item panel is reached`, async () => {
      const { page, context, problems } = await newPage({ width, height });
      const count = (await visasys("list")).items.length;
      await page.waitForFunction((n) => document.querySelectorAll("#items tr.item").length === n, count);
      assert.deepEqual(await page.evaluate(layoutFaults), []);
      const chosen = row(page, "ASRL2::INSTR");
      await chosen.focus();
      await page.keyboard.press("Enter");
      await page.locator("#detail-title", { hasText: "ASRL2::INSTR" }).waitFor();
      await page.waitForFunction(() => document.querySelector("#serial-baud").value === "57600");
      // The chosen item's panel is on screen, wherever the layout puts it.
      const panel = await page.locator("#detail").boundingBox();
      assert.ok(panel.y >= 0 && panel.y < height && panel.x + panel.width <= width, `item panel at ${JSON.stringify(panel)}`);
      assert.deepEqual(await page.evaluate(layoutFaults), []);
      await page.evaluate(() => window.scrollTo(0, 0));
      await page.screenshot({ path: path.join(readmePictures, picture) });
      assert.deepEqual(problems, []);
      await context.close();
    });
  }

  test("a column's header sorts the rack by it, either way, and Group by kind goes back", async () => {
    const { page, context, problems } = await newPage();
    const names = () => page.$$eval("#items tr.item", (rows) => rows.map((r) => r.dataset.name));
    const column = (key) => page.$$eval(`#items tr.item td.${key}`, (cells) => cells.map((c) => c.textContent));
    const grouped = await names();
    const header = page.locator("#items thead th[data-key='model']");
    await header.locator("button").click();
    assert.equal(await header.getAttribute("aria-sort"), "ascending");
    assert.equal(await page.locator("#items tr.group").count(), 0);
    const models = await column("model");
    const filled = models.filter(Boolean);
    const ascending = [...filled].sort((a, b) => a.localeCompare(b, undefined, { numeric: true, sensitivity: "base" }));
    assert.deepEqual(models, [...ascending, ...models.filter((m) => !m)]);
    // Enter on the focused header turns the order round.
    await header.locator("button").press("Enter");
    assert.equal(await header.getAttribute("aria-sort"), "descending");
    assert.deepEqual((await column("model")).filter(Boolean), [...ascending].reverse());
    await page.locator("#items thead th[data-key='present'] button").click();
    assert.equal(await header.getAttribute("aria-sort"), null);
    const present = await column("present");
    assert.deepEqual(present, [...present].sort());
    assert.notEqual(present[0], present[present.length - 1]);
    await page.locator("#group-by-kind").click();
    assert.deepEqual(await names(), grouped);
    assert.equal(await page.locator("#items thead th[aria-sort]").count(), 0);
    assert.equal(await page.locator("#group-by-kind").isHidden(), true);
    assert.deepEqual(problems, []);
    await context.close();
  });

  for (const name of ["ASRL2::INSTR", "USB0::0x0957::0x1755::MY4711::1::RAW", "PXI0::CHASSIS1::SLOT5::INSTR"]) {
    test(`the properties of ${name} read as visasys show prints them, grouped as it does, nothing cut`, async () => {
      const { stdout } = await run(program, ["show", name], { env: environment });
      // show's lines: "  NAME  TYPE  VALUE", the unknown tags after their heading.
      const lines = stdout.split("\n").slice(1).filter((line) => line.trim());
      const expected = lines.map((line) => line.trim() === "tags of unknown meaning:" ? ["unknown"]
        : line.trim().split(/\s{2,}/).map((field, index) => index === 2 ? field.replace(/^"(.*)"$/, "$1") : field));
      const { page, context, problems } = await newPage();
      await row(page, name).click();
      await page.locator("#detail-title", { hasText: name }).waitFor();
      const shown = await page.$$eval("#properties tbody tr", (rows) => rows.map((r) => r.classList.contains("unknown-head") ? ["unknown"]
        : [r.querySelector(".tag").textContent, r.querySelector(".type").textContent,
           r.querySelector(".value").classList.contains("empty") ? "" : [...r.querySelectorAll(".value span")].map((span) => span.textContent).join(" ")]));
      assert.deepEqual(shown, expected);
      // Known tags have words for people beside show's name.
      assert.equal(await page.locator("#properties tr.known .label").first().isVisible(), true);
      const cut = await page.$$eval("#properties th, #properties td", (cells) => {
        const panel = document.querySelector("#detail").getBoundingClientRect();
        return cells.filter((c) => c.scrollWidth > c.clientWidth + 1 || c.getBoundingClientRect().right > panel.right + 0.5)
          .map((c) => c.textContent);
      });
      assert.deepEqual(cut, []);
      assert.deepEqual(problems, []);
      await context.close();
    });
  }

  test("the serial form offers lists of the settings visasys serial takes", async () => {
    const { stdout: help } = await run(program, ["serial", "--help"], { env: environment });
    const choices = (option) => new RegExp(`--${option} TEXT:\\{([^}]*)\\}`).exec(help)[1].split(",");
    const [low, high] = /--data-bits UINT\s+data bits \((\d) to (\d)\)/.exec(help).slice(1).map(Number);
    const { page, context } = await newPage();
    await row(page, "ASRL2::INSTR").click();
    await page.waitForFunction(() => document.querySelector("#serial-baud").value === "57600");
    const options = (field) => page.$$eval(`#serial-${field} option`, (list) => list.map((o) => o.value));
    for (const field of ["baud", "dataBits", "parity", "stopBits", "flow"]) {
      assert.equal(await page.locator(`#serial-${field}`).evaluate((node) => node.tagName), "SELECT", field);
    }
    assert.deepEqual(await options("parity"), choices("parity"));
    assert.deepEqual(await options("stopBits"), choices("stop-bits"));
    assert.deepEqual(await options("flow"), choices("flow"));
    assert.deepEqual((await options("dataBits")).map(Number), Array.from({ length: high - low + 1 }, (_, i) => low + i));
    const rates = (await options("baud")).map(Number);
    assert.deepEqual(rates, [...rates].sort((a, b) => a - b));
    for (const rate of [9600, 19200, 57600, 115200]) assert.ok(rates.includes(rate), `${rate} is offered`);
    await context.close();
  });

  test("refusals read in the page's words, with no option or command of the command line", async () => {
    const { page, context } = await newPage();
    const cases = [
      ["PUT", "/api/items/GPIB1%3A%3A3%3A%3AINSTR/alias", { alias: "dmm" }, /^This alias belongs to GPIB0::5::INSTR\. Move it here\?$/],
      ["GET", "/api/items/nosuch", null, /^No item named 'nosuch'\.$/],
      ["DELETE", "/api/items/nosuch", null, /nosuch/],
      ["POST", "/api/tcpip", {}, /^The host is required\.$/],
      ["POST", "/api/items/nosuch/query", { text: "*IDN?" }, /nosuch|resource/i],
      ["POST", "/api/items/dmm/query", { text: "*IDN?", timeoutMs: 70000 }, /^The time-out may be 60,000 ms at most\.$/],
      ["PUT", "/api/items/ASRL2%3A%3AINSTR/serial", { baud: "fast" }, /^The baud rate must be a whole number/],
    ];
    for (const [method, url, body, expected] of cases) {
      const { raw, shown } = await page.evaluate(async ([method, url, body]) => {
        try {
          await api(method, url, body ?? undefined);
          return { shown: null };
        } catch (error) {
          return { raw: error.error.message, shown: error.message };
        }
      }, [method, url, body]);
      assert.match(shown ?? "(accepted)", expected, `${method} ${url}: ${raw}`);
      assert.doesNotMatch(shown, /--[a-z]|'visasys|"[A-Za-z]+"/, `${method} ${url}`);
    }
    await context.close();
  });

  test("the query panel sends a message to the chosen instrument and logs its answer or the refusal", async () => {
    const expected = await visasys("query", "dmm", "*IDN?");
    const { page, context, problems } = await newPage();
    await row(page, "GPIB0::5::INSTR").click();
    await page.locator("#detail-title", { hasText: "GPIB0::5::INSTR" }).waitFor();
    await page.locator("#query-text").fill("*IDN?");
    await page.locator("#query-text").press("Enter");
    const answer = page.locator("#query-log li.answer").first();
    await answer.waitFor();
    assert.equal(await answer.locator(".text").textContent(), expected.answer);
    assert.match(await page.locator("#query-log li.sent").first().textContent(), /GPIB0::5::INSTR: \*IDN\?/);
    // A command that answers nothing is written and taken at once, with no answer waited for.
    await page.locator("#query-text").fill("*RST");
    await page.locator("#query-write").click();
    await page.locator("#query-log li.taken").first().waitFor();
    assert.match(await page.locator("#query-log li.sent").first().textContent(), /GPIB0::5::INSTR: \*RST/);
    assert.equal(await page.locator("#query-log li.failed").count(), 0);
    if (siminstr) {
      // fgen answers over TCP on loopback, as it does for visasys query.
      const fgen = (await visasys("show", "fgen")).name;
      await row(page, fgen).click();
      await page.locator("#detail-title", { hasText: fgen }).waitFor();
      await page.locator("#query-text").fill("FREQ?");
      await page.locator("#query-send").click();
      await page.locator("#query-log li.answer", { hasText: (await visasys("query", "fgen", "FREQ?")).answer }).waitFor();
    }
    // The time-out is the server's to judge: one over its bound is refused in the page's words.
    await page.locator("#query-timeout").fill("70000");
    await page.locator("#query-send").click();
    await page.locator("#query-log li.failed", { hasText: "The time-out may be 60,000 ms at most." }).waitFor();
    assert.equal(await page.locator("#query-log li.answer").count(), siminstr ? 2 : 1);
    // A backplane is no instrument: no form.
    await row(page, "VXI0::0::BACKPLANE").click();
    await page.locator("#detail-title", { hasText: "VXI0::0::BACKPLANE" }).waitFor();
    assert.equal(await page.locator("#query-form").isHidden(), true);
    assert.deepEqual(problems, []);
    await context.close();
  });

  test("axe-core finds no serious or critical violation in the main view, the item panel and each form", async () => {
    for (const viewport of [{ width: 1400, height: 900 }, { width: 390, height: 844 }]) {
      const { page, context } = await newPage(viewport);
      const views = [
        ["the main view", async () => {}],
        ["the serial port's panel, its serial and query forms", async () => {
          await row(page, "ASRL2::INSTR").click();
          await page.waitForFunction(() => document.querySelector("#serial-baud").value === "57600");
          await page.locator("#query-form").waitFor();
        }],
        ["a refused serial setting", async () => {
          await page.locator("#serial-baud").selectOption("19200");
          await page.locator("#serial-form button[type=submit]").click();
          await page.locator("#serial-baud-error:not(:empty)").waitFor();
        }],
        ["an answer and a refusal in the query log", async () => {
          await row(page, "GPIB0::5::INSTR").click();
          await page.locator("#detail-title", { hasText: "GPIB0::5::INSTR" }).waitFor();
          await page.locator("#query-text").fill("*IDN?");
          await page.locator("#query-send").click();
          await page.locator("#query-log li.answer").waitFor();
          await page.locator("#query-timeout").fill("70000");
          await page.locator("#query-send").click();
          await page.locator("#query-log li.failed").waitFor();
        }],
        ["the item panel's Identify and what the instrument said", async () => {
          await page.locator("#identify-button").click();
          await page.locator("#identify-result", { hasText: /^identified: / }).waitFor();
        }],
        ["an alias edit refused, with its button", async () => {
          const target = row(page, "GPIB1::3::INSTR");
          await target.locator("button.edit-alias").click();
          await target.locator("input.alias-input").fill("dmm");
          await target.locator("input.alias-input").press("Enter");
          await target.locator("button.take-over").waitFor();
        }],
        ["the rack sorted, with the add form's socket fields", async () => {
          await page.locator("#items thead th[data-key='alias'] button").click();
          await page.locator("#add-kind").selectOption("port");
        }],
      ];
      for (const [view, reach] of views) {
        await reach();
        assert.deepEqual(await seriousViolations(page), [], `${view} at ${viewport.width} px`);
      }
      await context.close();
    }
  });

  test("Tab reaches every control of the page, and each shows where the focus is", async () => {
    const { page, context } = await newPage();
    await row(page, "ASRL2::INSTR").click();
    await page.locator("#query-form").waitFor();
    await page.locator("#items thead th[data-key='name'] button").click();
    const controls = await page.$$eval("button, a[href], input, select, [tabindex='0']", (nodes) => nodes
      .filter((n) => n.getClientRects().length > 0 && !n.disabled)
      .map((n) => n.id || n.getAttribute("aria-label") || n.textContent.trim()));
    await page.locator("body").focus();
    await page.evaluate(() => document.activeElement.blur());
    const reached = new Set(), unmarked = [];
    for (let step = 0; step < controls.length + 5; step++) {
      await page.keyboard.press("Tab");
      const focus = await page.evaluate(() => {
        const n = document.activeElement;
        if (!n || n === document.body) return null;
        // A file input is hidden inside its label, which shows the focus.
        const shown = getComputedStyle(n).opacity === "0" ? n.closest("label") : n;
        const style = getComputedStyle(shown);
        const marked = (style.outlineStyle !== "none" && parseFloat(style.outlineWidth) > 0) || style.boxShadow !== "none";
        return { key: n.id || n.getAttribute("aria-label") || n.textContent.trim(), marked };
      });
      if (!focus) continue;
      reached.add(focus.key);
      if (!focus.marked) unmarked.push(focus.key);
    }
    assert.deepEqual(controls.filter((key) => !reached.has(key)), []);
    assert.deepEqual(unmarked, []);
    await context.close();
  });

  test("an alias edited with the keyboard is in the file and in the table", async () => {
    const { page, context } = await newPage();
    const target = row(page, "GPIB1::3::INSTR");
    await target.focus();
    await page.keyboard.press("F2");
    const input = target.locator("input.alias-input");
    await input.fill("counter");
    await input.press("Enter");
    await target.locator(".alias-text", { hasText: /^counter$/ }).waitFor();
    assert.match(configFile(), /'counter','GPIB1::3::INSTR'/);
    await context.close();
  });

  test("an alias already in use shows the expert's message and changes nothing", async () => {
    const { page, context } = await newPage();
    const before = configFile();
    const target = row(page, "GPIB1::3::INSTR");
    await target.locator("button.edit-alias").click();
    const input = target.locator("input.alias-input");
    await input.fill("dmm");
    await input.press("Enter");
    const message = target.locator(".alias-error", { hasText: "This alias belongs to GPIB0::5::INSTR. Move it here?" });
    await message.waitFor();
    await target.locator("button.take-over").waitFor();
    await screenshot(page, "alias-in-use.png");
    await input.press("Escape");
    await target.locator("input.alias-input").waitFor({ state: "detached" });
    assert.equal(configFile(), before);
    await context.close();
  });

  test("Identify asks the instrument and its row shows what it said, by the cache's notice", async (t) => {
    if (!siminstr) return t.skip("zu-siminstr is not built");
    const { page, context, problems } = await newPage();
    await page.evaluate(() => { window.sameDocument = true; });
    // fgen is configured, and the cache file has no record of it yet.
    const fgen = (await visasys("show", "fgen")).name;
    const target = row(page, fgen);
    assert.equal(await target.locator(".model").textContent(), "");
    await target.click();
    await page.locator("#detail-title", { hasText: fgen }).waitFor();
    // From the keyboard: the button is reached and pressed like any other.
    await page.locator("#identify-button").focus();
    await page.keyboard.press("Enter");
    await page.locator("#identify-result", { hasText: "identified: Quendrix QX-33522B" }).waitFor();
    assert.match(await page.locator("#identify-result").textContent(), new RegExp(`identified ${fgen}`));
    await target.locator(".manufacturer", { hasText: /^Quendrix$/ }).waitFor();
    await target.locator(".model", { hasText: /^QX-33522B$/ }).waitFor();
    assert.equal(await page.evaluate(() => window.sameDocument), true);
    // A backplane is no instrument: no button.
    await row(page, "VXI0::0::BACKPLANE").click();
    await page.locator("#detail-title", { hasText: "VXI0::0::BACKPLANE" }).waitFor();
    assert.equal(await page.locator("#identify").isHidden(), true);
    assert.deepEqual(problems, []);
    await context.close();
  });

  test("a cache edit by zu-rsrcid appears without a reload", async (t) => {
    if (!rsrcid) return t.skip("zu-rsrcid is not built");
    const { page, context } = await newPage();
    await page.evaluate(() => { window.sameDocument = true; });
    await run(rsrcid, ["-f", path.join(work, "rsrcid.xml"), "add", "GPIB1", "GPIB1::14::INSTR",
      "--manufacturer", "Quendrix", "--model", "QX-33622A"], { env: environment });
    const added = row(page, "GPIB1::14::INSTR");
    await added.locator(".model", { hasText: "QX-33622A" }).waitFor();
    await page.locator("#log li[data-kind='added']", { hasText: "GPIB1::14::INSTR" }).waitFor();
    assert.equal(await page.evaluate(() => window.sameDocument), true);
    await context.close();
  });

  test("an alias set by another visasys appears without a reload", async (t) => {
    const { page, context, problems } = await newPage();
    await page.evaluate(() => { window.sameDocument = true; });
    const name = "GPIB1::9::2::INSTR";
    const start = Date.now();
    await run(program, ["alias", name, "probe"], { env: environment });
    await row(page, name).locator(".alias-text", { hasText: /^probe$/ }).waitFor();
    t.diagnostic(`shown ${Date.now() - start} ms after the other visasys started`);
    const told = page.locator("#log li[data-source='file']", { hasText: name });
    await told.waitFor();
    assert.match(await told.textContent(), /visaconf\.ini: alias probe/);
    // Told once: the file change is one line of the log.
    assert.equal(await told.count(), 1);
    assert.equal(await page.evaluate(() => window.sameDocument), true);
    assert.deepEqual(problems, []);
    await context.close();
  });

  test("the serial form refuses a rate with the expert's message beside the field", async () => {
    const { page, context } = await newPage();
    await row(page, "ASRL2::INSTR").click();
    const baud = page.locator("#serial-baud");
    await page.waitForFunction(() => document.querySelector("#serial-baud").value === "57600");
    await baud.selectOption("19200");
    await page.locator("#serial-form button[type=submit]").click();
    await page.locator("#serial-baud-error", { hasText: "does not support this baud rate" }).waitFor();
    assert.equal(await baud.getAttribute("aria-invalid"), "true");
    assert.match(configFile(), /BaudRate1=57600/);
    await screenshot(page, "serial-refused.png");
    await context.close();
  });

  test("the export downloads what visasys export writes, and an upload imports it", async () => {
    const { page, context } = await newPage();
    const [download] = await Promise.all([page.waitForEvent("download"), page.locator("#export").click()]);
    assert.equal(download.suggestedFilename(), "visasys-export.json");
    const file = path.join(work, "downloaded.json");
    await download.saveAs(file);
    const document = JSON.parse(readFileSync(file, "utf8"));
    assert.deepEqual(document, await visasys("export"));
    await page.locator("#import-file").setInputFiles(file);
    await page.locator("#banner", { hasText: `${document.items.length} imported, 0 failed` }).waitFor();
    await context.close();
  });

  test("an armed Remove stays armed while another program's change re-renders the rack", async () => {
    const { page, context } = await newPage();
    const name = "TCPIP0::127.0.0.41::inst0::INSTR";
    await run(program, ["add", "tcpip", "127.0.0.41", "--device", "inst0", "--alias", "armed"], { env: environment });
    const added = row(page, name);
    await added.waitFor();
    await added.locator("button.remove").click();
    await added.locator("button.remove.armed").waitFor();
    // The change re-renders every row; the armed one must still wait for its confirmation.
    const other = "GPIB1::9::2::INSTR";
    await run(program, ["alias", other, "rerender"], { env: environment });
    await row(page, other).locator(".alias-text", { hasText: /^rerender$/ }).waitFor();
    await added.locator("button.remove.armed").waitFor();
    await added.locator("button.remove").click();
    await added.waitFor({ state: "detached" });
    assert.doesNotMatch(configFile(), /127\.0\.0\.41/);
    await context.close();
  });

  test("a LAN instrument is added and removed", async () => {
    const { page, context } = await newPage();
    const name = "TCPIP0::127.0.0.40::inst0::INSTR";
    await page.locator("#add-host").fill("127.0.0.40");
    await page.locator("#add-device").fill("inst0");
    await page.locator("#add-alias").fill("newdev");
    await page.locator("#add-lan button[type=submit]").click();
    const added = row(page, name);
    await added.locator(".alias-text", { hasText: /^newdev$/ }).waitFor();
    assert.match(configFile(), /TCPIP0::127\.0\.0\.40::inst0::INSTR/);
    const remove = added.locator("button.remove");
    await remove.click();
    await added.locator("button.remove.armed").waitFor();
    await remove.click();
    await added.waitFor({ state: "detached" });
    assert.doesNotMatch(configFile(), /127\.0\.0\.40/);
    await context.close();
  });
});
