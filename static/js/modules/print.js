// The print views. The frame's Print and Back buttons are wired by page.js;
// here the printable protocol pages load the protocols of the test chosen
// on the protocol list (the cookie "selected" holds its name URL-encoded,
// as protocol-list.js writes it; the server hands the page the name
// decoded) and put them in as text, and the list's print link leads to the
// page of the kind of test chosen last.

import { segment } from "./http.js";
import { resultLabel } from "./results.js";
import { fullTime } from "./timeago.js";

function cell(tag, text) {
  const el = document.createElement(tag);
  el.textContent = text;
  return el;
}

// Times as the print views show them all: the full local date and time.
function when(text) {
  const t = new Date(text);
  return Number.isNaN(t.getTime()) ? text : fullTime(t);
}

const TYPES = new Set(["testcases", "testsequences"]);

function cookie(name) {
  for (const part of document.cookie.split(";")) {
    const eq = part.indexOf("=");
    if (eq >= 0 && part.slice(0, eq).trim() === name) return part.slice(eq + 1).trim();
  }
  return null;
}

export function initPrint(root = document) {
  root.querySelectorAll?.("a[data-vnx-protocol-print-link]").forEach((link) => {
    if (link.dataset.vnxWired) return;
    link.dataset.vnxWired = "true";
    link.addEventListener("click", () => {
      const type = cookie("type");
      if (TYPES.has(type)) link.href = link.href.replace(/\/(testcases|testsequences)\/print$/, `/${type}/print`);
    });
  });
  root.querySelectorAll?.("[data-vnx-print-page]").forEach((button) => {
    if (button.dataset.vnxWired) return;
    button.dataset.vnxWired = "true";
    button.addEventListener("click", () => window.print());
  });
  const page = root.querySelector?.("[data-vnx-protocol-print]");
  if (page && !page.dataset.vnxWired) {
    page.dataset.vnxWired = "true";
    loadProtocols(page);
  }
}

async function loadProtocols(page) {
  const box = page.querySelector("[data-vnx-protocols]");
  const name = page.dataset.vnxSelected;
  if (!box || !name) return;
  const type = page.dataset.vnxSelectedType;
  box.setAttribute("aria-busy", "true");
  try {
    const response = await fetch(`${page.dataset.vnxProtocolBase}/${type}/${segment(name)}`, {
      credentials: "same-origin",
    });
    if (!response.ok) throw new Error(String(response.status));
    const protocols = await response.json();
    if (!Array.isArray(protocols) || protocols.length === 0) {
      box.replaceChildren(cell("p", "No protocols yet."));
      return;
    }
    const table = document.createElement("table");
    table.className = "vnx-print-table";
    const head = document.createElement("tr");
    for (const title of ["Nr", "Version", "Result", "SUT version", "Variant", "Tester", "Executed"]) {
      const th = cell("th", title);
      th.scope = "col";
      head.append(th);
    }
    table.createTHead().append(head);
    const body = table.createTBody();
    for (const p of protocols) {
      const tr = document.createElement("tr");
      tr.dataset.vnxProtocolRow = String(p.ProtocolNr);
      tr.append(
        cell("td", String(p.ProtocolNr)),
        cell("td", String(p.TestVersion?.TestVersion ?? "")),
        cell("td", resultLabel(p.Result)),
        cell("td", p.SUTVersion || "–"),
        cell("td", p.SUTVariant || "–"),
        cell("td", p.IsAnonymous ? "Anonymous" : p.UserName || ""),
        cell("td", when(p.ExecutionDate)),
      );
      body.append(tr);
    }
    box.replaceChildren(table);
  } catch {
    box.replaceChildren(cell("p", "The protocols could not be loaded."));
    box.firstChild.className = "text-danger";
  } finally {
    box.removeAttribute("aria-busy");
  }
}
