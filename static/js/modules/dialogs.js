// Error answers and short notices. The server answers a failed action with
// the error dialog fragment (a Bootstrap modal), with an error page, or with
// a short text; showAnswer puts whichever came into a dialog.

const HOST_ID = "vnx-dialogs";
const TOASTS_ID = "vnx-toasts";
// Sent on the document when an answer shown says that nobody is signed in
// any more (it offers the sign-in): the session has ended.
export const SESSION_ENDED_EVENT = "vnx:session-ended";

function host() {
  let el = document.getElementById(HOST_ID);
  if (!el) {
    el = document.createElement("div");
    el.id = HOST_ID;
    document.body.append(el);
  }
  return el;
}

function modalOf(el) {
  return window.bootstrap ? window.bootstrap.Modal.getOrCreateInstance(el) : null;
}

// The Bootstrap modal of a dialog element, or null without one (or without
// Bootstrap, as in a page whose scripts failed to load).
export function modal(el) {
  return el ? modalOf(el) : null;
}

// Bootstrap ignores a hide asked while a dialog is still fading in; the
// state of every dialog is followed here, so that hideDialog can carry out
// a hide asked at any moment. A step that was prevented changes nothing.
const dialogStates = new WeakMap();
for (const [type, state] of [
  ["show.bs.modal", "showing"],
  ["shown.bs.modal", "shown"],
  ["hide.bs.modal", "hiding"],
  ["hidden.bs.modal", "hidden"],
]) {
  document.addEventListener(type, (event) => {
    if (!event.defaultPrevented) dialogStates.set(event.target, state);
  });
}

// Hides the dialog, also one still fading in (once it is shown); resolves
// when it is hidden, at once for one that is not shown.
export function hideDialog(el) {
  return new Promise((hidden) => {
    const m = el ? modalOf(el) : null;
    const state = dialogStates.get(el) ?? (el?.classList.contains("show") ? "shown" : "hidden");
    if (!m || state === "hidden") return hidden();
    el.addEventListener("hidden.bs.modal", () => hidden(), { once: true });
    if (state === "showing") el.addEventListener("shown.bs.modal", () => m.hide(), { once: true });
    else if (state === "shown") m.hide();
  });
}

// True the first time it is asked for an element: wiring a page part runs
// again whenever a fragment is put in, and must add its listeners once.
export function once(el) {
  if (el.dataset.vnxWired) return false;
  el.dataset.vnxWired = "true";
  return true;
}

// Shows the answer of a failed request: a dialog fragment as it is, any
// other HTML or text inside a dialog of its own.
export async function showAnswer(response, fallbackTitle = "Something went wrong") {
  const text = await response.text();
  const type = response.headers.get("Content-Type") || "";
  showHTMLOrText(text, type.includes("html"), fallbackTitle, response.status);
}

export function showHTMLOrText(text, isHTML, title = "Something went wrong", status = 0) {
  const doc = isHTML ? new DOMParser().parseFromString(text, "text/html") : null;
  const modal = doc ? doc.querySelector(".modal") : null;
  const el = modal ? document.importNode(modal, true) : genericDialog(title, doc, text, status);
  el.querySelectorAll("script").forEach((s) => s.remove());
  neutraliseScriptLinks(el);
  // The sign-in it offers is opened by the page script (session.js), also
  // where a page's own button would ask Bootstrap for a dialog this page
  // does not have.
  el.querySelectorAll("[data-vnx-sign-in-offer]").forEach((b) => {
    b.removeAttribute("data-bs-toggle");
    b.removeAttribute("data-bs-target");
  });
  host().replaceChildren(el);
  if (el.querySelector("[data-vnx-sign-in-offer]")) document.dispatchEvent(new CustomEvent(SESSION_ENDED_EVENT));
  const m = modalOf(el);
  if (m) {
    returnFocusOnHide(el);
    el.addEventListener("hidden.bs.modal", () => el.remove(), { once: true });
    m.show();
  } else {
    el.classList.add("d-block", "show");
    el.querySelectorAll("[data-bs-dismiss='modal']").forEach((b) => b.addEventListener("click", () => el.remove()));
  }
  return el;
}

// Bootstrap gives focus back to the opener only for dialogs opened through
// data-bs-toggle; a dialog the script opens gets the same here, so that a
// keyboard user goes on where they were. The opener may be a function, for
// an opener that the dialog's action replaces. An item of a menu has gone
// with its menu by then: the menu's button takes the focus. Focus that has
// already been moved on elsewhere is left there; without an opener it goes
// to main.
export function returnFocusOnHide(dialog, opener = document.activeElement) {
  dialog.addEventListener(
    "hidden.bs.modal",
    () => {
      const active = document.activeElement;
      if (active && active !== document.body && !dialog.contains(active)) return;
      const target = shownOpener(typeof opener === "function" ? opener() : opener);
      if (target) target.focus();
      else document.getElementById("main")?.focus({ preventScroll: true });
    },
    { once: true },
  );
}

function shownOpener(el) {
  const shown = (e) => e && e.isConnected && e !== document.body && e.getClientRects().length > 0;
  if (shown(el)) return el;
  const menu = el?.isConnected ? el.closest(".dropdown-menu") : null;
  const toggle = menu?.parentElement?.querySelector(":scope > [data-bs-toggle=dropdown]");
  return shown(toggle) ? toggle : null;
}

// Bootstrap gives the focus back to the button that opened a dialog only
// while that button is shown, which an item of a menu no longer is.
document.addEventListener("show.bs.modal", (event) => {
  const trigger = event.relatedTarget;
  if (trigger instanceof Element && trigger.closest(".dropdown-menu")) returnFocusOnHide(event.target, trigger);
});

function genericDialog(title, doc, text, status) {
  const el = document.createElement("div");
  el.className = "modal fade";
  el.tabIndex = -1;
  el.setAttribute("role", "alertdialog");
  el.setAttribute("aria-labelledby", "vnx-dialog-title");
  el.innerHTML = `
    <div class="modal-dialog modal-dialog-centered">
      <div class="modal-content">
        <div class="modal-header">
          <h2 class="modal-title fs-5" id="vnx-dialog-title"></h2>
          <button type="button" class="btn-close" data-bs-dismiss="modal" aria-label="Close"></button>
        </div>
        <div class="modal-body"></div>
        <div class="modal-footer">
          <button type="button" class="btn btn-primary" data-bs-dismiss="modal">OK</button>
        </div>
      </div>
    </div>`;
  el.querySelector(".modal-title").textContent = title + (status ? ` (${status})` : "");
  const body = el.querySelector(".modal-body");
  const main = doc && (doc.querySelector("main") || doc.body);
  if (main && main.textContent.trim() !== "") {
    body.append(...[...main.childNodes].map((n) => document.importNode(n, true)));
  } else {
    const p = document.createElement("p");
    p.className = "mb-0";
    p.textContent = text.trim() || "The server gave no further information.";
    body.append(p);
  }
  return el;
}

// The content security policy runs no script from a "javascript:" link; the
// one such link the server's messages carry asks to reload the page, which
// is done here instead. Any other is made inert.
function neutraliseScriptLinks(el) {
  el.querySelectorAll("a[href^='javascript:' i]").forEach((a) => {
    const reload = /^javascript:\s*window\.location\.reload\(\);?$/i.test(a.getAttribute("href"));
    a.setAttribute("href", "#");
    a.addEventListener("click", (event) => {
      event.preventDefault();
      if (reload) window.location.reload();
    });
  });
}

// A short notice that goes away by itself after a few seconds, later while
// pointer or focus is on it. One that carries a link ({href, text}) stays
// until it is closed: its link must not vanish before it can be reached.
// A notice never lies over a control: see placeToasts.
export function notify(message, kind = "success", link = null) {
  const box = document.getElementById(TOASTS_ID);
  if (!box) return;
  const el = document.createElement("div");
  el.className = `toast align-items-center text-bg-${kind} border-0 show mb-2`;
  el.setAttribute("role", kind === "danger" ? "alert" : "status");
  // Bootstrap's light kinds (info, warning) carry dark text, and a dark cross.
  const light = kind === "info" || kind === "warning" || kind === "light";
  el.innerHTML = `<div class="d-flex"><div class="toast-body"></div>
    <button type="button" class="btn-close${light ? "" : " btn-close-white"} me-2 m-auto" aria-label="Close"></button></div>`;
  const body = el.querySelector(".toast-body");
  body.textContent = message;
  if (link?.href) {
    const a = document.createElement("a");
    a.href = link.href;
    a.className = "ms-2 fw-semibold vnx-toast-link";
    a.textContent = link.text || link.href;
    a.dataset.vnxToastLink = "";
    body.append(a);
  }
  el.querySelector(".btn-close").addEventListener("click", () => dismiss(el));
  box.append(el);
  placeToasts();
  if (link?.href) return;
  let held = false;
  const hold = (on) => () => (held = on);
  el.addEventListener("mouseenter", hold(true));
  el.addEventListener("mouseleave", hold(false));
  el.addEventListener("focusin", hold(true));
  el.addEventListener("focusout", hold(false));
  const ends = Date.now() + 6000;
  const timer = setInterval(() => {
    if (!el.isConnected) return clearInterval(timer);
    if (held || Date.now() < ends) return;
    clearInterval(timer);
    el.remove();
    removeEmptyHolders();
  }, 500);
}

// A notice closed by its button hands the focus on to where the page goes
// on, rather than dropping it to the document.
function dismiss(el) {
  const hadFocus = el.contains(document.activeElement);
  el.remove();
  removeEmptyHolders();
  if (hadFocus) document.getElementById("main")?.focus({ preventScroll: true });
}

const DIALOG_TOASTS = "vnx-dialog-toasts";
const PAGE_TOASTS = "vnx-page-toasts";
// What a notice must not lie over: everything one can click, type into or
// reach with the keyboard.
const CONTROLS =
  "a[href], button, input:not([type=hidden]), select, textarea, summary, label[for], [contenteditable=true], " +
  "[tabindex]:not([tabindex='-1'])";
// The fixed places of the notices, tried in this order while no dialog is
// open: the corners of the window below the navigation bar.
const SPOTS = ["bottom-end", "top-end", "bottom-start", "top-start"];

// Where the notices go. While no dialog is open: the first corner of the
// window where they cover no control; where every corner would, into the
// page above its content, where they take their own space (and stay there
// until they go). With a dialog open: above it at the top of the window
// when they cover none of its controls there, otherwise into the dialog,
// above its content. Run again whenever a notice comes, a dialog opens or
// closes, and when the window was scrolled or resized.
export function placeToasts() {
  const host = document.getElementById(TOASTS_ID);
  if (!host) return;
  document.querySelectorAll(`.${DIALOG_TOASTS}`).forEach((holder) => {
    if (!holder.closest(".modal.show")) host.append(...holder.querySelectorAll(":scope > .toast"));
  });
  removeEmptyHolders();
  const toasts = [...document.querySelectorAll(`#${TOASTS_ID} > .toast, .${DIALOG_TOASTS} > .toast`)];
  const dialog = [...document.querySelectorAll(".modal.show .modal-dialog")].pop();
  host.append(...toasts.filter((t) => t.parentElement !== host));
  if (toasts.length === 0) return;
  if (dialog) {
    spot(host, "top");
    if (!coversControl(host, dialog)) return;
    const content = dialog.querySelector(".modal-content");
    if (content) holderIn(content, DIALOG_TOASTS).append(...toasts);
    return;
  }
  for (const place of SPOTS) {
    spot(host, place);
    if (!coversControl(host, document.body)) return;
  }
  const main = document.getElementById("main");
  if (main) holderIn(main, PAGE_TOASTS).append(...toasts);
}

function spot(host, place) {
  SPOTS.concat("top").forEach((p) => host.classList.toggle(`vnx-toast-host--${p}`, p === place));
  // The top spots lie below the navigation bar, which stays at the top.
  const bar = document.querySelector(".vnx-navbar");
  const below = bar ? Math.max(0, bar.getBoundingClientRect().bottom) : 0;
  host.style.top = place.startsWith("top-") ? `${below + 12}px` : "";
}

function holderIn(parent, kind) {
  let holder = parent.querySelector(`:scope > .${kind}`);
  if (!holder) {
    holder = document.createElement("div");
    holder.className = kind;
    holder.setAttribute("aria-live", "polite");
    parent.prepend(holder);
  }
  return holder;
}

function removeEmptyHolders() {
  document.querySelectorAll(`.${DIALOG_TOASTS}, .${PAGE_TOASTS}`).forEach((holder) => {
    if (!holder.querySelector(".toast")) holder.remove();
  });
}

// Whether the notices' box lies over a visible control within the scope.
function coversControl(host, scope) {
  const box = host.getBoundingClientRect();
  if (box.width === 0 || box.height === 0) return false;
  for (const el of scope.querySelectorAll(CONTROLS)) {
    if (host.contains(el) || !overlap(el.getBoundingClientRect(), box)) continue;
    const r = shownBox(el);
    if (r && overlap(r, box)) return true;
  }
  return false;
}

function overlap(a, b) {
  return a.left < b.right && b.left < a.right && a.top < b.bottom && b.top < a.bottom;
}

// The part of the element that shows: its box cut by every ancestor that
// clips what overflows it (a scrolled dialog body, a table's scroll box);
// null when nothing of it shows.
function shownBox(el) {
  const r = el.getBoundingClientRect();
  if (r.width === 0 || r.height === 0) return null;
  let { left, top, right, bottom } = r;
  for (let a = el.parentElement; a && a !== document.body; a = a.parentElement) {
    const style = getComputedStyle(a);
    if (style.overflowX === "visible" && style.overflowY === "visible") continue;
    const c = a.getBoundingClientRect();
    left = Math.max(left, c.left);
    top = Math.max(top, c.top);
    right = Math.min(right, c.right);
    bottom = Math.min(bottom, c.bottom);
    if (left >= right || top >= bottom) return null;
  }
  if (getComputedStyle(el).visibility === "hidden") return null;
  return { left, top, right, bottom };
}

document.addEventListener("shown.bs.modal", () => placeToasts());
document.addEventListener("hidden.bs.modal", () => placeToasts());
// Scrolling moves the controls under a notice: its place is chosen anew
// once the scrolling stops.
let replacing = null;
function placeLater() {
  if (!document.querySelector(`#${TOASTS_ID} > .toast`)) return;
  clearTimeout(replacing);
  replacing = setTimeout(placeToasts, 150);
}
window.addEventListener("scroll", placeLater, { passive: true });
window.addEventListener("resize", placeLater);

// Text of an answer body for an inline alert: the plain text, or the text
// of an HTML answer's main part.
export async function answerText(response) {
  const text = await response.text();
  const type = response.headers.get("Content-Type") || "";
  if (!type.includes("html")) return text.trim();
  const doc = new DOMParser().parseFromString(text, "text/html");
  const part = doc.querySelector(".modal-body") || doc.querySelector("main") || doc.body;
  return part.textContent.replace(/\s+/g, " ").trim();
}
