// Error answers and short notices. The server answers a failed action with
// the error dialog fragment (a Bootstrap modal), with an error page, or with
// a short text; showAnswer puts whichever came into a dialog.

const HOST_ID = "vnx-dialogs";
const TOASTS_ID = "vnx-toasts";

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
  host().replaceChildren(el);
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
// an opener that the dialog's action replaces. Focus that has already been
// moved on elsewhere is left there; without an opener it goes to main.
export function returnFocusOnHide(dialog, opener = document.activeElement) {
  dialog.addEventListener(
    "hidden.bs.modal",
    () => {
      const active = document.activeElement;
      if (active && active !== document.body && !dialog.contains(active)) return;
      const target = typeof opener === "function" ? opener() : opener;
      if (target && target.isConnected && target !== document.body && target.getClientRects().length > 0) target.focus();
      else document.getElementById("main")?.focus({ preventScroll: true });
    },
    { once: true },
  );
}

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

// A short notice in the corner that goes away by itself. With a link
// ({href, text}) it stays a little longer, and while pointer or focus is on
// it. A notice never lies over an open dialog's controls: see placeToasts.
export function notify(message, kind = "success", link = null) {
  const box = document.getElementById(TOASTS_ID);
  if (!box) return;
  const el = document.createElement("div");
  el.className = `toast align-items-center text-bg-${kind} border-0 show mb-2`;
  el.setAttribute("role", kind === "danger" ? "alert" : "status");
  el.innerHTML = `<div class="d-flex"><div class="toast-body"></div>
    <button type="button" class="btn-close btn-close-white me-2 m-auto" aria-label="Close"></button></div>`;
  const body = el.querySelector(".toast-body");
  body.textContent = message;
  if (link?.href) {
    const a = document.createElement("a");
    a.href = link.href;
    a.className = "ms-2 link-light fw-semibold";
    a.textContent = link.text || link.href;
    a.dataset.vnxToastLink = "";
    body.append(a);
  }
  el.querySelector(".btn-close").addEventListener("click", () => el.remove());
  box.append(el);
  placeToasts();
  let held = false;
  const hold = (on) => () => (held = on);
  el.addEventListener("mouseenter", hold(true));
  el.addEventListener("mouseleave", hold(false));
  el.addEventListener("focusin", hold(true));
  el.addEventListener("focusout", hold(false));
  const ends = Date.now() + (link ? 10000 : 6000);
  const timer = setInterval(() => {
    if (!el.isConnected) return clearInterval(timer);
    if (held || Date.now() < ends) return;
    clearInterval(timer);
    el.remove();
  }, 500);
}

const DIALOG_TOASTS = "vnx-dialog-toasts";

// Where the notices go: in the corner while no dialog is open. With a
// dialog open, above it at the top of the window when there is room there,
// otherwise into the dialog itself, above its content, where they take
// their own space instead of covering a button. Run again whenever a
// dialog opens or closes.
export function placeToasts() {
  const host = document.getElementById(TOASTS_ID);
  if (!host) return;
  const toasts = [...document.querySelectorAll(`#${TOASTS_ID} > .toast, .${DIALOG_TOASTS} > .toast`)];
  document.querySelectorAll(`.${DIALOG_TOASTS}`).forEach((holder) => {
    if (!holder.closest(".modal.show")) holder.remove();
  });
  const dialog = [...document.querySelectorAll(".modal.show .modal-dialog")].pop();
  host.classList.toggle("vnx-toast-host--top", Boolean(dialog));
  host.append(...toasts.filter((t) => t.parentElement !== host));
  if (!dialog || toasts.length === 0) return;
  const free = host.getBoundingClientRect().bottom <= dialog.getBoundingClientRect().top;
  if (free) return;
  const content = dialog.querySelector(".modal-content");
  if (!content) return;
  let holder = content.querySelector(`:scope > .${DIALOG_TOASTS}`);
  if (!holder) {
    holder = document.createElement("div");
    holder.className = DIALOG_TOASTS;
    holder.setAttribute("aria-live", "polite");
    content.prepend(holder);
  }
  holder.append(...toasts);
}

document.addEventListener("shown.bs.modal", () => placeToasts());
document.addEventListener("hidden.bs.modal", () => placeToasts());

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
