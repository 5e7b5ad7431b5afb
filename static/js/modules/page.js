// Small things every page needs: the current place marked in the
// navigation, the page's title, list filters, initials in avatars, the
// print buttons and the expiry of the site-wide message.

import { parseStamp } from "./timeago.js";

export function initPage(root = document) {
  markCurrent();
  setTitle(root);
  root.querySelectorAll("[data-vnx-initials]").forEach((el) => {
    el.textContent = initials(el.dataset.vnxInitials);
  });
  root.querySelectorAll("input[data-vnx-filter]").forEach(wireFilter);
  applyStyles(root);
  if (root === document) {
    hideExpiredMessages();
    document.querySelector("[data-vnx-print]")?.addEventListener("click", () => window.print());
    document.querySelector("[data-vnx-back]")?.addEventListener("click", () => history.back());
  }
}

// Links marked data-vnx-nav="/prefix" are current while the path starts
// with the prefix.
function markCurrent() {
  const path = window.location.pathname;
  document.querySelectorAll("[data-vnx-nav]").forEach((a) => {
    if (path.startsWith(a.dataset.vnxNav)) a.setAttribute("aria-current", "page");
    else a.removeAttribute("aria-current");
  });
}

// The pages carry no style attributes (the content security policy allows
// no inline styles); the few values that vary per element come as data and
// are set through the style object, which the policy allows.
export function applyStyles(root) {
  root.querySelectorAll("[data-vnx-label-color]").forEach((el) => {
    const color = el.dataset.vnxLabelColor;
    if (/^[0-9a-fA-F]{3,8}$/.test(color)) el.style.setProperty("--vnx-label-color", `#${color}`);
  });
  root.querySelectorAll("[data-vnx-progress]").forEach((el) => {
    const percent = Number(el.dataset.vnxProgress);
    if (Number.isFinite(percent)) el.style.width = `${Math.min(100, Math.max(0, percent))}%`;
  });
}

function setTitle(root) {
  const el = root.querySelector("[data-vnx-title]");
  if (!el || !el.dataset.vnxTitle) return;
  // A title holding direction controls is isolated (U+2068 … U+2069), so
  // that a name with an override cannot turn the rest of it around.
  const title = el.dataset.vnxTitle;
  document.title = /[\u061C\u200E\u200F\u202A-\u202E\u2066-\u2069]/.test(title)
    ? `\u2068${title}\u2069 · Vorantis`
    : `${title} · Vorantis`;
}

export function initials(name) {
  const words = (name || "").trim().split(/\s+/).filter(Boolean);
  if (words.length === 0) return "?";
  const first = [...words[0]][0] ?? "";
  const last = words.length > 1 ? ([...words[words.length - 1]][0] ?? "") : ([...words[0]][1] ?? "");
  return (first + last).toUpperCase();
}

function wireFilter(input) {
  const list = document.querySelector(input.dataset.vnxFilter);
  if (!list || input.dataset.vnxWired) return;
  input.dataset.vnxWired = "true";
  const empty = document.querySelector(`[data-vnx-filter-empty="${input.dataset.vnxFilter}"]`);
  // The count of the list, "10 test cases.", reads "2 of 10 test cases."
  // while the filter hides some.
  const count = document.querySelector(`[data-vnx-filter-count="${input.dataset.vnxFilter}"]`);
  const whole = count?.textContent.trim();
  input.addEventListener("input", () => {
    const words = input.value.toLowerCase().split(/\s+/).filter(Boolean);
    let shown = 0;
    const items = list.querySelectorAll("[data-vnx-filter-item]");
    items.forEach((item) => {
      // An item that marks the texts the filter searches is searched in
      // them alone, beside its name; any other in all its text.
      const parts = item.querySelectorAll("[data-vnx-filter-text]");
      const rest = parts.length ? [...parts].map((p) => p.textContent).join(" ") : item.textContent;
      const text = (item.dataset.vnxFilterItem + " " + rest).toLowerCase();
      const match = words.every((w) => text.includes(w));
      item.classList.toggle("d-none", !match);
      if (match) shown += 1;
    });
    empty?.classList.toggle("d-none", shown !== 0);
    if (count) count.textContent = shown === items.length ? whole : `${shown} of ${whole}`;
  });
}

// A message with an expiry date is shown through that day (UTC) and hidden
// from the next day on.
function hideExpiredMessages() {
  document.querySelectorAll("[data-vnx-global-message]").forEach((el) => {
    const until = parseStamp(el.dataset.expires);
    if (until && until.getUTCFullYear() > 1 && Date.now() >= until.getTime() + 24 * 3600 * 1000) el.remove();
  });
}
