// The protocol list of a project. A click on a test case or sequence keeps
// the choice in the cookies "selected" (the test's name, URL-encoded) and
// "type" ("testcases" or "testsequences"), which the server reads for the
// list and its print view, and lists the chosen test's protocols, newest
// first, each linking to its page.

import { segment } from "./http.js";
import { resultBadge, resultLabel } from "./results.js";

const SELECTED = "selected";
const TYPE = "type";
const TYPES = new Set(["testcases", "testsequences"]);

function cookie(name) {
  for (const part of document.cookie.split(";")) {
    const eq = part.indexOf("=");
    if (eq < 0) continue;
    if (part.slice(0, eq).trim() === name) {
      try {
        return decodeURIComponent(part.slice(eq + 1).trim());
      } catch {
        return part.slice(eq + 1).trim();
      }
    }
  }
  return null;
}

function setCookie(name, value) {
  document.cookie = `${name}=${encodeURIComponent(value)}; path=/; SameSite=Lax`;
}

export function initProtocolList(root = document) {
  const list = root.querySelector?.("[data-vnx-protocol-list]");
  if (!list) return;
  list.querySelectorAll("[data-vnx-select-test]").forEach((button) =>
    button.addEventListener("click", () => choose(list, button.dataset.vnxSelectTest, button.dataset.vnxSelectType)),
  );
  const type = cookie(TYPE);
  const selected = cookie(SELECTED);
  if (selected !== null && TYPES.has(type)) choose(list, selected, type, false);
}

function choose(list, name, type, remember = true) {
  if (remember) {
    setCookie(SELECTED, name);
    setCookie(TYPE, type);
  }
  let found = false;
  list.querySelectorAll("[data-vnx-select-test]").forEach((b) => {
    const active = b.dataset.vnxSelectTest === name && b.dataset.vnxSelectType === type;
    found ||= active;
    b.classList.toggle("active", active);
    if (active) b.setAttribute("aria-current", "true");
    else b.removeAttribute("aria-current");
  });
  if (!found) return;
  show(list, name, type);
}

function cell(text) {
  const td = document.createElement("td");
  td.textContent = text;
  return td;
}

function when(text) {
  const t = new Date(text);
  return Number.isNaN(t.getTime()) ? text : t.toLocaleString();
}

async function show(list, name, type) {
  const base = list.dataset.vnxProtocolBase;
  const box = list.querySelector("[data-vnx-protocols]");
  list.querySelector("[data-vnx-protocols-title]").textContent = `Protocols of ${name}`;
  box.setAttribute("aria-busy", "true");
  try {
    const response = await fetch(`${base}/${type}/${segment(name)}`, { credentials: "same-origin" });
    if (!response.ok) throw new Error(String(response.status));
    const protocols = await response.json();
    if (!Array.isArray(protocols) || protocols.length === 0) {
      box.innerHTML = '<p class="vnx-card-body text-body-secondary mb-0">No protocols yet.</p>';
      return;
    }
    const table = document.createElement("table");
    table.className = "table align-middle mb-0";
    table.innerHTML =
      '<thead><tr><th scope="col">Nr</th><th scope="col">Version</th><th scope="col">Result</th>' +
      '<th scope="col">SUT</th><th scope="col">Tester</th><th scope="col">Executed</th></tr></thead><tbody></tbody>';
    const body = table.querySelector("tbody");
    for (const p of protocols) {
      const tr = document.createElement("tr");
      tr.dataset.vnxProtocolRow = String(p.ProtocolNr);
      const nr = document.createElement("td");
      const a = document.createElement("a");
      a.href = `${base}/${type}/${segment(name)}/${p.ProtocolNr}`;
      a.textContent = String(p.ProtocolNr);
      a.dataset.vnxProtocolLink = "";
      nr.append(a);
      const result = document.createElement("td");
      const badge = document.createElement("span");
      badge.className = `badge ${resultBadge(p.Result)}`;
      badge.textContent = resultLabel(p.Result);
      badge.dataset.vnxResult = String(p.Result);
      result.append(badge);
      const sut = [p.SUTVersion, p.SUTVariant].filter(Boolean).join(" · ") || "–";
      tr.append(nr, cell(p.TestVersion?.TestVersion ?? ""), result, cell(sut), cell(p.IsAnonymous ? "Anonymous" : p.UserName || ""), cell(when(p.ExecutionDate)));
      body.append(tr);
    }
    const wrap = document.createElement("div");
    wrap.className = "table-responsive";
    wrap.append(table);
    box.replaceChildren(wrap);
  } catch {
    box.innerHTML = '<p class="vnx-card-body text-danger mb-0">The protocols could not be loaded.</p>';
  } finally {
    box.removeAttribute("aria-busy");
  }
}
