// The console's "Find instruments on the network" panel: POST /api/discover from the
// server's host, the instruments found with a check box each, and "Add chosen" through the
// route the LAN form uses (POST /api/tcpip). Shown when GET /api says the server can
// discover. Uses console.js's helpers (api, element, $, reloadItems).
"use strict";

const discovery = {
  found: [],       // the instruments of the last run, as the server listed them
  running: false,
};

const PROTOCOL_WORDS = { "vxi11": "VXI-11", "scpi-raw": "raw socket", "hislip": "HiSLIP" };

// The body of POST /api/tcpip for a found instrument: the name discovery suggests.
function discoveredTarget(instrument) {
  if (instrument.protocol === "scpi-raw") return { host: instrument.address, port: instrument.port };
  return { host: instrument.address, device: instrument.protocol === "hislip" ? "hislip0" : "inst0" };
}

function discoveredRow(instrument, index) {
  const configured = Boolean(instrument.configured);
  const label = configured ? `${instrument.address}: configured as ${instrument.configuredAs}`
                           : `Add ${instrument.address}`;
  const check = element("input", { type: "checkbox", class: "discover-choice", "aria-label": label,
                                   dataset: { index: String(index) }, disabled: configured });
  const alias = element("input", { class: "discover-alias", placeholder: "optional", disabled: configured,
                                   "aria-label": `Alias for ${instrument.address}` });
  const identification = instrument.identification || "no answer to *IDN?";
  return element("tr", { dataset: { address: instrument.address } },
    element("td", {}, check),
    element("td", { text: instrument.address }),
    element("td", { text: PROTOCOL_WORDS[instrument.protocol] || instrument.protocol }),
    element("td", { text: identification, class: instrument.identification ? null : "absent" }),
    element("td", { text: configured ? `${instrument.suggestedName} (configured)` : instrument.suggestedName }),
    element("td", {}, alias));
}

// The count of what was found; the number of those still to add.
function showDiscoveredCount() {
  const count = discovery.found.length;
  const fresh = discovery.found.filter((instrument) => !instrument.configured).length;
  $("#discover-status").textContent = count === 0 ? "No instruments answered."
    : `${count} ${count === 1 ? "instrument" : "instruments"} found, ${fresh} not configured yet.`;
  return fresh;
}

function showDiscovered(report) {
  discovery.found = report.instruments || [];
  const count = discovery.found.length;
  const fresh = showDiscoveredCount();
  $("#discover-notes").replaceChildren(...(report.notes || []).map((note) => element("li", { text: note })));
  $("#discover-found tbody").replaceChildren(...discovery.found.map(discoveredRow));
  $("#discover-wrap").hidden = count === 0;
  $("#discover-add-row").hidden = fresh === 0;
}

async function runDiscovery(event) {
  event.preventDefault();
  if (discovery.running) return;
  const error = $("#discover-error");
  error.textContent = "";
  $("#discover-results").replaceChildren();
  const timeout = Number($("#discover-timeout").value);
  if (!Number.isInteger(timeout) || timeout < 1 || timeout > 30000) {
    error.textContent = "The time-out must be a whole number of milliseconds from 1 to 30,000.";
    $("#discover-timeout").focus();
    return;
  }
  discovery.running = true;
  $("#discover-run").disabled = true;
  $("#discover-status").textContent = "Searching…";
  try {
    showDiscovered(await api("POST", "/api/discover", { timeoutMs: timeout, mdns: $("#discover-mdns").checked }));
  } catch (failure) {
    $("#discover-status").textContent = "";
    error.textContent = failure.status === 409 ? "Another search is going on; try again when it is done." : failure.message;
  } finally {
    discovery.running = false;
    $("#discover-run").disabled = false;
  }
}

async function addChosen() {
  const error = $("#discover-error");
  error.textContent = "";
  const rows = [...document.querySelectorAll("#discover-found tbody tr")]
    .filter((row) => $(".discover-choice", row).checked);
  if (rows.length === 0) {
    error.textContent = "Choose the instruments to add first.";
    return;
  }
  const results = [];
  for (const row of rows) {
    const instrument = discovery.found[Number($(".discover-choice", row).dataset.index)];
    const body = discoveredTarget(instrument);
    const alias = $(".discover-alias", row).value.trim();
    if (alias) body.alias = alias;
    try {
      const added = await api("POST", "/api/tcpip", body);
      results.push(element("li", { class: "ok", text: `Added ${added.name}${alias ? ` as ${alias}` : ""}.` }));
      for (const input of row.querySelectorAll("input")) input.disabled = true;
      $(".discover-choice", row).checked = false;
      Object.assign(instrument, { configured: true, configuredAs: added.name });
    } catch (failure) {
      results.push(element("li", { class: "error", text: `${instrument.address}: ${failure.message}` }));
    }
  }
  $("#discover-results").replaceChildren(...results);
  showDiscoveredCount();
  await reloadItems();
}

document.addEventListener("DOMContentLoaded", () => {
  $("#discover").addEventListener("submit", runDiscovery);
  $("#discover-add").addEventListener("click", addChosen);
  api("GET", "/api").then((info) => { $("#discover").hidden = !info?.features?.discovery; }, () => {});
});
