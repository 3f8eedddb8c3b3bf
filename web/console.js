// The visasys web console: the rack from /api/items, an item's properties, edits through
// the API, and the changes of /api/events (notices, other programs' file changes, edits). Plain DOM, no framework; every text from
// the server goes in as text, never as markup.
"use strict";

const KIND_ORDER = ["GPIB", "serial", "TCPIP", "USB", "PXI", "VXI", "PXI backplane", "VXI backplane", "backplane"];

const state = {
  items: [],
  selected: null,    // name of the item in the detail panel
  editing: null,     // name of the item whose alias is being edited
  armed: null,       // name of the item whose Remove button waits for its confirmation
  sort: null,        // {key, descending} of the column the rack is sorted by; null: grouped by kind
  reloadWanted: false,
  reloading: null,
  canQuery: false,   // whether the VISA library can open sessions (GET /api)
};

const $ = (selector, root = document) => root.querySelector(selector);

function element(tag, attributes = {}, ...children) {
  const node = document.createElement(tag);
  for (const [key, value] of Object.entries(attributes)) {
    if (value === undefined || value === null || value === false) continue;
    if (key === "class") node.className = value;
    else if (key === "text") node.textContent = value;
    else if (key.startsWith("on")) node.addEventListener(key.slice(2), value);
    else if (key === "dataset") Object.assign(node.dataset, value);
    else node.setAttribute(key, value === true ? "" : value);
  }
  for (const child of children) {
    if (child !== null && child !== undefined) node.append(child);
  }
  return node;
}

// The words of the body's fields, for messages about them.
const FIELD_WORDS = {
  host: "the host", port: "the port", device: "the device name", alias: "the alias", resource: "the resource",
  server: "the server", text: "the message", termination: "the termination", timeoutMs: "the time-out",
  baud: "the baud rate", dataBits: "the data bits", parity: "the parity", stopBits: "the stop bits", flow: "the flow control",
  takeOver: "the take-over flag",
};

// The server's messages are those `visasys` prints, some with advice in command-line words
// (options, other commands). The page says the same in its own words.
const PAGE_WORDS = [
  [/^already used by (.+); --take-over moves it here$/, (_, holder) => `This alias belongs to ${holder}. Move it here?`],
  [/^see 'visasys list' for the names and aliases$/, (_, __, error) => error.what || "it is not in the rack"],
  [/;? ?see 'visasys list' for the names and aliases/, () => ""],
  [/; give --device \(or --port for a socket\) to configure it anyway/, () => ""],
  [/; --no-check renames it all the same \(for an instrument that is switched off\)/, () => ""],
  [/; give --port, not --device/, () => ": give a port, not a device name"],
  [/; give --device, not --port/, () => ": give a device name, not a port"],
  [/"timeoutMs" may be 60000 at most/, () => "the time-out may be 60,000 ms at most"],
  [/"(\w+)"/g, (_, field) => FIELD_WORDS[field] || field],
];

function pageWords(message, error = {}) {
  let text = String(message);
  for (const [pattern, words] of PAGE_WORDS) {
    text = text.replace(pattern, (match, group) => words(match, typeof group === "string" ? group : "", error));
  }
  text = text.trim();
  if (!text) return text;
  return text.charAt(0).toUpperCase() + text.slice(1) + (/[.?!]$/.test(text) ? "" : ".");
}

class ApiError extends Error {
  constructor(status, body) {
    const error = (body && body.error) || {};
    super(pageWords(error.message || `HTTP ${status}`, error));
    this.status = status;
    this.error = error;
    this.body = body;
  }
}

async function api(method, path, body) {
  const options = { method, credentials: "same-origin", headers: {} };
  if (method !== "GET") {
    // The server takes changes only as JSON.
    options.headers["Content-Type"] = "application/json";
    options.body = typeof body === "string" ? body : JSON.stringify(body ?? {});
  }
  const response = await fetch(path, options);
  let parsed = null;
  const text = await response.text();
  try {
    parsed = text ? JSON.parse(text) : null;
  } catch {
    parsed = { error: { message: text } };
  }
  if (!response.ok) throw new ApiError(response.status, parsed);
  return parsed;
}

const itemPath = (name) => `/api/items/${encodeURIComponent(name)}`;

function banner(text, kind = "error") {
  const node = $("#banner");
  node.textContent = text;
  node.className = kind === "error" ? "banner" : "banner info";
  node.hidden = !text;
}

// ---- the rack ----

function groupOf(item) {
  return item.kind || "?";
}

function renderItems() {
  const body = $("#items tbody");
  const filter = $("#filter").value.trim().toLowerCase();
  const focusedName = document.activeElement?.closest?.("tr.item")?.dataset.name;
  // A change told by the server re-renders the rack: an armed Remove keeps its focus and state.
  const removeFocused = document.activeElement?.classList?.contains("remove");
  const shownItems = state.items.filter((item) => {
    const text = [item.name, item.alias, item.kind, item.manufacturer, item.model, item.serialNumber].join(" ").toLowerCase();
    return !filter || text.includes(filter);
  });
  const rows = state.sort ? sortedRows(shownItems) : groupedRows(shownItems);
  body.replaceChildren(...rows);
  const shown = shownItems.length;
  $("#item-count").textContent = shown === state.items.length ? `${shown} items` : `${shown} of ${state.items.length} items`;
  if (focusedName) {
    const focusedRow = body.querySelector(`tr.item[data-name="${CSS.escape(focusedName)}"]`);
    (removeFocused ? focusedRow?.querySelector("button.remove") : focusedRow)?.focus();
  }
  document.body.dataset.items = String(state.items.length);
}

// The default view: a group of rows for each interface kind, in KIND_ORDER.
function groupedRows(items) {
  const groups = new Map();
  for (const item of items) {
    const group = groupOf(item);
    if (!groups.has(group)) groups.set(group, []);
    groups.get(group).push(item);
  }
  const order = [...groups.keys()].sort((a, b) => {
    const ia = KIND_ORDER.indexOf(a), ib = KIND_ORDER.indexOf(b);
    return (ia < 0 ? 99 : ia) - (ib < 0 ? 99 : ib) || a.localeCompare(b);
  });
  const rows = [];
  for (const group of order) {
    const members = groups.get(group);
    rows.push(element("tr", { class: "group", dataset: { group } },
      element("th", { colspan: "8", scope: "colgroup", text: `${group} · ${members.length}` })));
    for (const item of members) rows.push(itemRow(item));
  }
  return rows;
}

const sortText = (item, key) => key === "present" ? (item.present ? "yes" : "no") : String(item[key] ?? "");

// One list sorted by a column; empty fields go last either way, and the name breaks ties.
function sortedRows(items) {
  const { key, descending } = state.sort;
  const compare = (a, b) => {
    const ta = sortText(a, key), tb = sortText(b, key);
    if (!ta !== !tb) return ta ? -1 : 1;
    const order = ta.localeCompare(tb, undefined, { numeric: true, sensitivity: "base" });
    return (descending ? -order : order) || a.name.localeCompare(b.name);
  };
  return [...items].sort(compare).map(itemRow);
}

// The column headers are buttons: the first press sorts ascending, the next reverses.
function setUpSorting() {
  for (const header of document.querySelectorAll("#items thead th[data-key]")) {
    const label = header.textContent;
    const button = element("button", { type: "button", class: "sort", text: label });
    button.addEventListener("click", () => {
      const key = header.dataset.key;
      state.sort = { key, descending: state.sort?.key === key && !state.sort.descending };
      showSorting();
    });
    header.replaceChildren(button);
  }
  $("#group-by-kind").addEventListener("click", () => {
    state.sort = null;
    showSorting();
    // The button goes with the sorting; the focus goes to the first header.
    $("#items thead th[data-key] button").focus();
  });
}

function showSorting() {
  for (const header of document.querySelectorAll("#items thead th[data-key]")) {
    if (state.sort?.key === header.dataset.key) header.setAttribute("aria-sort", state.sort.descending ? "descending" : "ascending");
    else header.removeAttribute("aria-sort");
  }
  $("#group-by-kind").hidden = !state.sort;
  renderItems();
}

function itemRow(item) {
  const row = element("tr", {
    class: "item" + (item.name === state.selected ? " selected" : "") + (item.present ? "" : " absent"),
    tabindex: "0",
    dataset: { name: item.name, kind: item.kind },
    "aria-label": `${item.name}${item.alias ? ", alias " + item.alias : ""}`,
  });
  const aliasCell = element("td", { class: "alias", "data-label": "Alias" }, aliasView(item));
  const actions = element("td", { class: "actions" });
  if (item.kind === "TCPIP") actions.append(removeButton(item));
  row.append(
    element("td", { class: "name" }, ...breakableName(item.name)),
    aliasCell,
    element("td", { class: "kind", "data-label": "Kind", text: item.kind }),
    element("td", { class: "present", "data-label": "Present" },
      element("span", { class: item.present ? "yes" : "no", text: item.present ? "yes" : "no" })),
    element("td", { class: "manufacturer", "data-label": "Manufacturer", text: item.manufacturer }),
    element("td", { class: "model", "data-label": "Model", text: item.model }),
    element("td", { class: "serial", "data-label": "Serial", text: item.serialNumber }),
    actions,
  );
  row.addEventListener("click", (event) => {
    if (event.target.closest("button, input, a")) return;
    showItem(item.name, true);
  });
  row.addEventListener("keydown", (event) => {
    if (event.target !== row) return;
    if (event.key === "Enter") {
      event.preventDefault();
      showItem(item.name, true);
    } else if (event.key === "ArrowDown" || event.key === "ArrowUp") {
      event.preventDefault();
      const all = [...document.querySelectorAll("#items tr.item")];
      const next = all[all.indexOf(row) + (event.key === "ArrowDown" ? 1 : -1)];
      next?.focus();
    } else if (event.key === "F2" || event.key === "a") {
      event.preventDefault();
      startAliasEdit(item.name);
    }
  });
  return row;
}

// A resource name may break after each "::", so that a long one wraps instead of widening the
// table; the text stays the name.
function breakableName(name) {
  const parts = name.split("::");
  return parts.flatMap((part, index) => index < parts.length - 1 ? [`${part}::`, element("wbr")] : [part]);
}

function aliasView(item) {
  return element("div", { class: "alias-cell" },
    element("span", { class: "alias-text", text: item.alias }),
    element("button", {
      type: "button", class: "small plain edit-alias", text: "✎", title: "Edit the alias (F2)",
      "aria-label": `Edit the alias of ${item.name}`,
      onclick: () => startAliasEdit(item.name),
    }));
}

function startAliasEdit(name) {
  const row = document.querySelector(`#items tr.item[data-name="${CSS.escape(name)}"]`);
  const item = state.items.find((candidate) => candidate.name === name);
  if (!row || !item) return;
  state.editing = name;
  const cell = row.querySelector("td.alias");
  const input = element("input", { class: "alias-input", value: item.alias, "aria-label": `Alias of ${name}`, maxlength: "80" });
  const message = element("span", { class: "alias-error", role: "alert" });
  const takeOver = element("button", { type: "button", class: "small danger take-over", text: "Move it here", hidden: true });
  const finish = (reload) => {
    state.editing = null;
    if (reload || state.reloadWanted) reloadItems();
    else cell.replaceChildren(aliasView(item));
    document.querySelector(`#items tr.item[data-name="${CSS.escape(name)}"]`)?.focus();
  };
  const save = async (takingOver) => {
    message.textContent = "";
    try {
      const value = input.value.trim();
      if (value) await api("PUT", `${itemPath(name)}/alias`, { alias: value, takeOver: takingOver });
      else await api("DELETE", `${itemPath(name)}/alias`);
      finish(true);
    } catch (error) {
      message.textContent = error.message;
      takeOver.hidden = !(error instanceof ApiError && error.status === 409);
      input.setAttribute("aria-invalid", "true");
      input.focus();
    }
  };
  input.addEventListener("keydown", (event) => {
    if (event.key === "Enter") {
      event.preventDefault();
      save(false);
    } else if (event.key === "Escape") {
      event.preventDefault();
      finish(false);
    }
  });
  takeOver.addEventListener("click", () => save(true));
  cell.replaceChildren(element("div", { class: "alias-cell" }, input, takeOver), message);
  input.focus();
  input.select();
}

function removeButton(item) {
  const button = element("button", { type: "button", class: "small danger remove", text: "Remove", "aria-label": `Remove ${item.name}` });
  const arm = () => {
    state.armed = item.name;
    // The rack may have been re-rendered while the check was on its way: arm the button shown.
    const shown = button.isConnected ? button
      : document.querySelector(`#items tr.item[data-name="${CSS.escape(item.name)}"] button.remove`);
    if (!shown) return;
    shown.classList.add("armed");
    shown.textContent = "Confirm remove";
    if (shown !== button) shown.focus();
  };
  const disarm = () => {
    // A button taken out by a re-render hands its state to the new one instead.
    if (!button.isConnected) return;
    if (state.armed === item.name) state.armed = null;
    button.classList.remove("armed");
    button.textContent = "Remove";
  };
  if (state.armed === item.name) {
    button.classList.add("armed");
    button.textContent = "Confirm remove";
  }
  button.addEventListener("click", async () => {
    try {
      if (!button.classList.contains("armed")) {
        await api("GET", `${itemPath(item.name)}/removable`);
        arm();
        return;
      }
      state.armed = null;
      await api("DELETE", itemPath(item.name));
      if (state.selected === item.name) clearDetail();
      reloadItems();
    } catch (error) {
      disarm();
      banner(`${item.name}: ${error.message}`);
    }
  });
  button.addEventListener("blur", disarm);
  button.addEventListener("keydown", (event) => {
    if (event.key === "Escape") disarm();
  });
  return button;
}

async function reloadItems() {
  // An alias being typed is not thrown away: the reload waits for the edit to end.
  if (state.editing) {
    state.reloadWanted = true;
    return;
  }
  if (state.reloading) {
    state.reloadWanted = true;
    return state.reloading;
  }
  state.reloadWanted = false;
  state.reloading = (async () => {
    try {
      const answer = await api("GET", "/api/items");
      state.items = answer.items;
      if (!state.editing) renderItems();
      if ($("#banner").dataset.source === "items") banner("");
    } catch (error) {
      banner(`The rack cannot be read: ${error.message}`);
      $("#banner").dataset.source = "items";
    } finally {
      state.reloading = null;
    }
    if (state.reloadWanted) reloadItems();
  })();
  return state.reloading;
}

// ---- one item ----

function clearDetail() {
  state.selected = null;
  $("#detail-title").textContent = "Item";
  $("#detail-empty").hidden = false;
  $("#detail-body").hidden = true;
}

// A value as `visasys show` prints it: a code with its word ("2 (even)"), an id in
// hexadecimal; a string as it is (an empty one says so).
function valueText(property) {
  const value = property.value;
  const meaning = property.text;
  if (meaning !== undefined && meaning !== null && meaning !== value) {
    if (/^0x[0-9A-Fa-f]+$/.test(meaning)) return [meaning, null];
    const unit = property.tag === "TagStopBits" ? (meaning === "1" ? " stop bit" : " stop bits") : "";
    return [JSON.stringify(value), meaning + unit];
  }
  if (typeof value === "string") return [value, null];
  return [JSON.stringify(value), null];
}

// The words of a tag's name for people: "TagGpibPrimaryAddress" reads "GPIB primary address".
const LABEL_WORDS = { pxi: "PXI", usb: "USB", gpib: "GPIB", ip: "IP", tcpip: "TCP/IP", vxi: "VXI", "4882": "488.2" };
function tagLabel(tag) {
  const words = tag.replace(/^Tag/, "").match(/[A-Z][a-z]+|[0-9]+|[A-Z]+(?![a-z])/g) || [tag];
  return words.map((word, index) => {
    const lower = word.toLowerCase();
    if (LABEL_WORDS[lower]) return LABEL_WORDS[lower];
    return index === 0 ? word.charAt(0) + word.slice(1).toLowerCase() : (word === word.toUpperCase() ? word : lower);
  }).join(" ");
}

// The properties grouped as `show` groups them: those whose meaning is known, then the others
// under a heading of their own with their numbers.
function propertyRows(properties) {
  const row = (property, known) => {
    const [raw, decoded] = valueText(property);
    const value = element("td", { class: "value" + (raw === "" ? " empty" : "") }, element("span", { text: raw === "" ? "empty" : raw }));
    if (decoded) value.append(element("span", { class: "decoded", text: `(${decoded})` }));
    const name = known ? property.tag : `${property.tag} (${property.id})`;
    return element("tr", { dataset: { tag: property.tag }, class: known ? "known" : "unknown" },
      element("th", { scope: "row" },
        known ? element("span", { class: "label", text: tagLabel(property.tag) }) : null,
        element("span", { class: "tag", text: name })),
      element("td", { class: "type", text: property.type }),
      value);
  };
  const known = properties.filter((property) => property.known !== false);
  const unknown = properties.filter((property) => property.known === false);
  const rows = known.map((property) => row(property, true));
  if (unknown.length) {
    rows.push(element("tr", { class: "unknown-head" },
      element("th", { colspan: "3", scope: "rowgroup", text: "Tags of unknown meaning" })));
    rows.push(...unknown.map((property) => row(property, false)));
  }
  return rows;
}

// On a window of one column the item panel is below the rack: a choice there brings it into view.
const oneColumn = () => window.matchMedia("(max-width: 1100px)").matches;

async function showItem(name, chosen = false) {
  state.selected = name;
  for (const row of document.querySelectorAll("#items tr.item")) row.classList.toggle("selected", row.dataset.name === name);
  let item;
  try {
    item = await api("GET", itemPath(name));
  } catch (error) {
    if (state.selected !== name) return;
    banner(`${name}: ${error.message}`);
    if (error.status === 404) clearDetail();
    return;
  }
  if (state.selected !== name) return;
  $("#detail-title").textContent = item.name;
  $("#detail-empty").hidden = true;
  $("#detail-body").hidden = false;
  if (chosen && oneColumn()) $("#detail").scrollIntoView({ block: "start" });
  $("#properties tbody").replaceChildren(...propertyRows(item.properties));
  const kind = state.items.find((candidate) => candidate.name === item.name)?.kind;
  showQueryForm();
  showIdentify();
  const form = $("#serial-form");
  form.hidden = kind !== "serial";
  clearSerialMessages();
  if (kind === "serial") {
    try {
      fillSerial(await api("GET", `${itemPath(item.name)}/serial`));
    } catch (error) {
      $("#serial-error").textContent = error.message;
    }
  }
}

const SERIAL_FIELDS = ["baud", "dataBits", "parity", "stopBits", "flow"];

function clearSerialMessages() {
  for (const field of SERIAL_FIELDS) {
    $(`#serial-${field}-error`).textContent = "";
    $(`#serial-${field}`).removeAttribute("aria-invalid");
  }
  $("#serial-error").textContent = "";
  $("#serial-ok").textContent = "";
}

// The usual rates of a serial port; the port itself judges them, and a rate it has that is
// not among them joins the list.
const BAUD_RATES = [110, 300, 600, 1200, 2400, 4800, 9600, 14400, 19200, 38400, 57600, 115200, 230400, 460800, 921600];

function setBaudChoices(current) {
  const rates = [...new Set([...BAUD_RATES, Number(current)])].filter((rate) => rate > 0).sort((a, b) => a - b);
  $("#serial-baud").replaceChildren(...rates.map((rate) => element("option", { value: String(rate), text: String(rate) })));
}

function fillSerial(settings) {
  setBaudChoices(settings.baud);
  for (const field of SERIAL_FIELDS) {
    // A setting may come as its word, or as a number with its word beside it.
    const value = settings[field];
    const word = value !== null && typeof value === "object" ? (value.text ?? value.word ?? value.value) : value;
    $(`#serial-${field}`).value = String(word);
  }
}

async function applySerial(event) {
  event.preventDefault();
  const name = state.selected;
  if (!name) return;
  clearSerialMessages();
  const body = {
    baud: Number($("#serial-baud").value),
    dataBits: Number($("#serial-dataBits").value),
    parity: $("#serial-parity").value,
    stopBits: $("#serial-stopBits").value,
    flow: $("#serial-flow").value,
  };
  try {
    const answer = await api("PUT", `${itemPath(name)}/serial`, body);
    fillSerial(answer);
    $("#serial-ok").textContent = "Applied and stored.";
  } catch (error) {
    const field = error.error?.field;
    const target = field && SERIAL_FIELDS.includes(field) ? field : null;
    if (target) {
      $(`#serial-${target}-error`).textContent = error.message;
      $(`#serial-${target}`).setAttribute("aria-invalid", "true");
      $(`#serial-${target}`).focus();
    } else {
      $("#serial-error").textContent = error.message;
    }
  }
}

// ---- talking to the instrument ----

// Backplanes are no instruments: they get no form.
function showQueryForm() {
  const kind = state.items.find((candidate) => candidate.name === state.selected)?.kind || "";
  $("#query-form").hidden = !state.canQuery || !state.selected || /backplane/.test(kind);
}

// One line of the answer log: what was sent (→), what came back (←), a write taken (✓), or
// why not (✕).
const kLogKinds = { "→": "sent", "←": "answer", "✓": "taken" };
function queryLine(direction, text, failed = false) {
  const log = $("#query-log");
  const when = new Date();
  const kind = failed ? "failed" : kLogKinds[direction];
  log.prepend(element("li", { class: kind },
    element("time", { datetime: when.toISOString(), text: when.toISOString().slice(11, 23) }),
    element("span", { class: "direction", "aria-label": kind, text: failed ? "✕" : direction }),
    element("span", { class: "text", text })));
  while (log.children.length > 200) log.lastElementChild.remove();
}

// Query: the message and its answer; write (answered = false): the message alone, for a
// command that answers nothing.
async function sendMessage(event, answered = true) {
  event.preventDefault();
  const name = state.selected;
  const text = $("#query-text").value;
  if (!name || !text) return;
  const timeout = $("#query-timeout").value.trim();
  const body = { text, termination: $("#query-termination").value };
  if (timeout !== "") body.timeoutMs = Number(timeout);
  const buttons = [$("#query-send"), $("#query-write")];
  for (const button of buttons) button.disabled = true;
  queryLine("→", `${name}: ${text}`);
  try {
    const answer = await api("POST", `${itemPath(name)}/${answered ? "query" : "write"}`, body);
    if (answered) {
      queryLine("←", answer.answer);
    } else {
      queryLine("✓", "taken; no answer read");
    }
  } catch (error) {
    queryLine("✕", error.message, true);
  } finally {
    for (const button of buttons) button.disabled = false;
    $("#query-text").focus();
    $("#query-text").select();
  }
}

// ---- identifying ----

// Instruments (INSTR, SOCKET) are asked *IDN?; backplanes and interfaces are not.
const isInstrument = (name) => /::(INSTR|SOCKET)$/i.test(name || "");

// The result stays while the same item is shown again (the cache's notice redraws it).
function showIdentify() {
  const panel = $("#identify");
  panel.hidden = !isInstrument(state.selected);
  if (panel.dataset.name !== state.selected) $("#identify-result").textContent = "";
  panel.dataset.name = state.selected || "";
}

// What one resource of zu-identify's report means, in the page's words.
function identifyWords(resource, changes) {
  if (!resource) return "not asked";
  if (resource.error === "not listed by the VISA library") return "the VISA library does not list it";
  if (resource.present === false) return `nothing there (${resource.error})`;
  if (!resource.answered) return `no answer${resource.error ? ` (${resource.error})` : ""}; its record stays as it was`;
  const id = resource.identification;
  const what = [id.manufacturer, id.model].filter(Boolean).join(" ");
  const more = [id.serialNumber && `serial ${id.serialNumber}`, id.firmware && `firmware ${id.firmware}`].filter(Boolean);
  const changed = changes.filter((line) => line.endsWith(` ${resource.name}`) || line.includes(` ${resource.name} `));
  return `identified: ${what}${more.length ? ` (${more.join(", ")})` : ""}; ` +
    (changed.length ? changed.join("; ") : "the record was already so");
}

async function identifySelected() {
  const name = state.selected;
  if (!name) return;
  const button = $("#identify-button");
  const result = $("#identify-result");
  button.disabled = true;
  result.className = "";
  result.textContent = `asking ${name}…`;
  try {
    const report = await api("POST", "/api/identify", { names: [name] });
    if (state.selected !== name) return;
    const resource = (report.resources || []).find((one) => one.name.toLowerCase() === name.toLowerCase());
    result.textContent = identifyWords(resource, report.changes || []);
  } catch (error) {
    if (state.selected !== name) return;
    result.className = "error";
    result.textContent = `not identified: ${error.message}`;
  } finally {
    button.disabled = false;
  }
}

// ---- adding, importing ----

async function addLan(event) {
  event.preventDefault();
  const error = $("#add-error");
  error.textContent = "";
  const body = { host: $("#add-host").value.trim() };
  if ($("#add-kind").value === "port") body.port = Number($("#add-port").value);
  else body.device = $("#add-device").value.trim();
  const alias = $("#add-alias").value.trim();
  if (alias) body.alias = alias;
  try {
    const added = await api("POST", "/api/tcpip", body);
    $("#add-host").value = "";
    $("#add-alias").value = "";
    await reloadItems();
    document.querySelector(`#items tr.item[data-name="${CSS.escape(added.name)}"]`)?.focus();
  } catch (failure) {
    error.textContent = failure.message;
  }
}

function switchAddKind() {
  const port = $("#add-kind").value === "port";
  $("#add-port-label").hidden = !port;
  $("#add-device-label").hidden = port;
}

async function importFile() {
  const input = $("#import-file");
  const file = input.files[0];
  if (!file) return;
  try {
    const text = await file.text();
    const answer = await api("POST", "/api/import", text);
    banner(`Imported ${file.name}: ${answer.imported} imported, ${answer.failed} failed, ${answer.skipped} skipped.`, "info");
  } catch (error) {
    const counts = error.body && error.body.imported !== undefined
      ? ` (${error.body.imported} imported, ${error.body.failed} failed)` : "";
    banner(`Import of ${file.name}: ${error.message}${counts}`);
  } finally {
    input.value = "";
    reloadItems();
  }
}

// ---- notices ----

// `source` is the event's name (notice, file, edit, problem); `detail` what changed, if told.
function logLine(kind, names, time, detail, source) {
  const log = $("#log");
  const when = time ? new Date(time) : new Date();
  const stamp = when.toISOString().slice(11, 23);
  log.prepend(element("li", { class: "notice", dataset: { kind, source: source || "" } },
    element("time", { datetime: when.toISOString(), text: stamp }),
    element("span", { class: `kind-${kind}`, text: kind }),
    element("span", { class: "names", text: names.join(", ") },
      detail ? element("span", { class: "detail", text: ` · ${detail}` }) : null)));
  while (log.children.length > 200) log.lastElementChild.remove();
}

// One change the server told: a notice of the expert, a change of the configuration file by
// another program, or an edit made through the console (by this page or another). The log
// shows it, the rack is read again with its rows flashing, and the item shown is read again
// (or closed when it went).
function showChange(source, change) {
  const names = change.names || [];
  if (source === "edit") {
    logLine("console", [`${change.action} ${names.join(", ")}`], change.time, null, source);
  } else {
    const file = source === "file" ? change.file.slice(change.file.lastIndexOf("/") + 1) : "";
    const detail = source === "file" ? `${file}: ${(change.changes || []).join("; ")}` : null;
    logLine(change.kind, names, change.time, detail, source);
  }
  reloadItems().then(() => {
    for (const name of names) {
      document.querySelector(`#items tr.item[data-name="${CSS.escape(name)}"]`)?.classList.add("flash");
    }
  });
  if (state.selected && names.some((name) => name.toLowerCase() === state.selected.toLowerCase())) {
    if (change.kind === "removed") clearDetail();
    else showItem(state.selected);
  }
}

function listen() {
  const live = $("#live");
  const events = new EventSource("/api/events");
  events.addEventListener("hello", () => {
    live.textContent = "live";
    live.className = "status live";
    document.body.dataset.live = "yes";
    // Changes may have been missed while the stream was away.
    reloadItems();
  });
  for (const source of ["notice", "file", "edit"]) {
    events.addEventListener(source, (event) => showChange(source, JSON.parse(event.data)));
  }
  events.addEventListener("problem", (event) => {
    const problem = JSON.parse(event.data);
    logLine("problem", [problem.message], problem.time, null, "problem");
    banner(problem.message);
  });
  events.addEventListener("error", () => {
    live.textContent = "reconnecting…";
    live.className = "status down";
    document.body.dataset.live = "no";
  });
}

// ---- start ----

document.addEventListener("DOMContentLoaded", () => {
  $("#filter").addEventListener("input", renderItems);
  setUpSorting();
  $("#serial-form").addEventListener("submit", applySerial);
  $("#query-form").addEventListener("submit", (event) => sendMessage(event, true));
  $("#query-write").addEventListener("click", (event) => sendMessage(event, false));
  $("#query-clear").addEventListener("click", () => $("#query-log").replaceChildren());
  $("#identify-button").addEventListener("click", identifySelected);
  // The query form is there when the VISA library can open sessions.
  api("GET", "/api").then((info) => { state.canQuery = Boolean(info?.features?.query); showQueryForm(); }, () => {});
  $("#add-lan").addEventListener("submit", addLan);
  $("#add-kind").addEventListener("change", switchAddKind);
  $("#import-file").addEventListener("change", importFile);
  $("#clear-log").addEventListener("click", () => $("#log").replaceChildren());
  document.addEventListener("keydown", (event) => {
    if (event.key === "/" && !event.target.closest("input, select, textarea")) {
      event.preventDefault();
      $("#filter").focus();
    }
  });
  reloadItems();
  listen();
});
