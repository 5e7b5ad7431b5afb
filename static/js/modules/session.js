// Signing in through the dialog of the navigation bar, and signing out.
//
// POST /signin with "inputIdentifier" and "inputPassword" answers 200 with
// the session cookie and the header "dashboard" (the user's name), or an
// error text (401 for wrong credentials) that the dialog shows. POST
// /signout answers 200, or the error dialog fragment: 400 when nobody was
// signed in any more.
//
// A session may end while a page is open (a restart of the server, an
// expired cookie): the server then answers as to a visitor, and its 403
// answers carry a button data-vnx-sign-in-offer, which opens the sign-in
// dialog here, on pages made for a signed-in user too. Once the page knows
// the session ended, its navigation bar is the visitor's. A sign-in loads
// the page anew for the account, unless a part of the page waits to go on
// (resumeAfterSignIn): a form whose save met the ended session keeps its
// entries, and its save goes on once the user has signed in.

import { send, headerValue } from "./http.js";
import { SESSION_ENDED_EVENT, answerText, hideDialog, returnFocusOnHide, showAnswer } from "./dialogs.js";
import { initials } from "./page.js";

// The header of a successful sign-in: the name of the signed-in user.
export const DASHBOARD_HEADER = "dashboard";
// Sent on the document just before the page is loaded anew after a
// sign-in, so that a part of the page can keep what it holds.
export const SIGNED_IN_EVENT = "vnx:signed-in";
export const SESSION_ENDED_TITLE = "Your session has ended";
const INVALID_COOKIE_TITLE = "Invalid cookie!";
// Where a signed-out visitor goes when the page shown is not for them.
const SIGNED_OUT_HOME = "/explore/projects";
// A page every visitor may see, whose frame holds the navigation bar and
// the sign-in dialog.
const FRAME_SOURCE = "/about";
const DIALOG_ID = "vnx-sign-in";

// What waits for a sign-in to go on, by the element it belongs to.
const waiting = new Map();

export function initSession() {
  const form = document.getElementById("vnx-sign-in-form");
  if (form) wireSignIn(form);
  document.addEventListener("click", (event) => {
    const button = event.target.closest("[data-vnx-sign-out]");
    if (button) {
      event.preventDefault();
      signOut(button);
      return;
    }
    const offer = event.target.closest("[data-vnx-sign-in-offer]");
    if (offer && !offer.hasAttribute("data-bs-toggle")) {
      event.preventDefault();
      openSignIn(offer);
    }
  });
  document.addEventListener(SESSION_ENDED_EVENT, () => showSignedOut());
}

// Whether the answer is the server's word that nobody is signed in: an
// answer that offers the sign-in (the 403 of a visitor, the task list's
// 400), or the 400 of a session cookie it refused.
export async function isSessionEnded(response) {
  if (response.status !== 403 && response.status !== 400) return false;
  const type = response.headers.get("Content-Type") || "";
  if (!type.includes("html")) return false;
  const doc = new DOMParser().parseFromString(await response.clone().text(), "text/html");
  if (doc.querySelector("#tab-content [data-vnx-sign-in-offer], .vnx-error-dialog [data-vnx-sign-in-offer]")) return true;
  const title = doc.querySelector(".vnx-error-title, .vnx-error-dialog .modal-title");
  return response.status === 400 && title?.textContent.trim() === INVALID_COOKIE_TITLE;
}

// Says in the box (a form's alert) that the session has ended, that the
// entries are kept and that `resume` goes on after the sign-in, which its
// button offers. The navigation bar becomes the visitor's.
export function offerSignIn(box, resume, what = "the save goes on") {
  const title = document.createElement("p");
  title.className = "fw-semibold mb-1";
  title.textContent = `${SESSION_ENDED_TITLE}.`;
  const text = document.createElement("p");
  text.className = "mb-2";
  text.textContent =
    "You are no longer signed in: the server was restarted, or the session expired. Your entries are kept " +
    `on this page. Sign in again, and ${what}.`;
  const button = document.createElement("button");
  button.type = "button";
  button.className = "btn btn-primary btn-sm";
  button.setAttribute("data-vnx-sign-in-offer", "");
  button.textContent = "Sign in";
  box.replaceChildren(title, text, button);
  box.classList.remove("d-none");
  box.dataset.vnxSessionEnded = "";
  resumeAfterSignIn(box, resume);
  showSignedOut();
  button.focus();
}

// After the next sign-in, `resume` runs instead of the reload of the page,
// as long as `owner` is still on the page.
export function resumeAfterSignIn(owner, resume) {
  waiting.set(owner, resume);
}

// The page was made for a user whose session has ended: its navigation bar
// shows the visitor's, with the sign-in, so that nobody is shown as signed
// in who is not.
let signedOutShown = null;
function showSignedOut() {
  if (!document.querySelector(".vnx-navbar [data-vnx-signed-in]")) return Promise.resolve();
  signedOutShown ??= replaceFrame().finally(() => (signedOutShown = null));
  return signedOutShown;
}

// Puts the navigation bar of the page the server now makes for this
// browser in place of the page's own, and brings the sign-in dialog along
// when the page has none. Resolves with the dialog, or null.
async function replaceFrame() {
  let doc;
  try {
    const response = await fetch(FRAME_SOURCE, { credentials: "same-origin" });
    if (!response.ok) return document.getElementById(DIALOG_ID);
    doc = new DOMParser().parseFromString(await response.text(), "text/html");
  } catch {
    return document.getElementById(DIALOG_ID);
  }
  const bar = doc.querySelector("header.vnx-navbar");
  const own = document.querySelector("header.vnx-navbar");
  if (bar && own) {
    const fresh = document.importNode(bar, true);
    fresh.querySelectorAll("[data-vnx-initials]").forEach((el) => (el.textContent = initials(el.dataset.vnxInitials)));
    fresh.querySelectorAll("[data-vnx-nav]").forEach((a) => {
      if (window.location.pathname.startsWith(a.dataset.vnxNav)) a.setAttribute("aria-current", "page");
    });
    own.replaceWith(fresh);
  }
  let dialog = document.getElementById(DIALOG_ID);
  const fetched = doc.getElementById(DIALOG_ID);
  if (!dialog && fetched) {
    dialog = document.importNode(fetched, true);
    document.body.append(dialog);
    wireSignIn(dialog.querySelector("#vnx-sign-in-form"));
  }
  return dialog;
}

// Opens the sign-in dialog. A page made for a signed-in user has none: the
// server's page for a visitor, which the browser now is, brings it along.
// Without one (the server still knows the session) the page is loaded anew.
export async function openSignIn(opener = document.activeElement) {
  let dialog = document.getElementById(DIALOG_ID);
  if (!dialog) dialog = await replaceFrame();
  if (!dialog) {
    window.location.reload();
    return;
  }
  // Another dialog open (the error that offered the sign-in) gives way.
  document.querySelectorAll(".modal.show").forEach((open) => {
    if (open !== dialog) window.bootstrap?.Modal.getInstance(open)?.hide();
  });
  if (opener && !dialog.contains(opener)) returnFocusOnHide(dialog, opener);
  if (window.bootstrap) window.bootstrap.Modal.getOrCreateInstance(dialog).show();
}

function wireSignIn(form) {
  const error = document.getElementById("vnx-sign-in-error");
  const submit = document.getElementById("vnx-sign-in-submit");
  const spinner = submit.querySelector(".spinner-border");
  const modal = document.getElementById(DIALOG_ID);
  // The dialog's fade may end after typing began, and at its end the
  // dialog takes the focus to itself: give it back to the field that had
  // it, so that nothing typed lands in another field.
  let typing = null;
  modal?.addEventListener("show.bs.modal", () => {
    typing = null;
  });
  form.addEventListener("focusin", (event) => {
    typing = event.target;
  });
  modal?.addEventListener("shown.bs.modal", () => {
    (typing ?? form.querySelector("#inputIdentifier"))?.focus();
  });

  form.addEventListener("submit", async (event) => {
    event.preventDefault();
    const identifier = form.elements.inputIdentifier.value;
    const password = form.elements.inputPassword.value;
    if (identifier.trim() === "" || password === "") {
      showError("Please enter your user name or e-mail address and your password.");
      return;
    }
    setBusy(true);
    try {
      const response = await send("/signin", { inputIdentifier: identifier, inputPassword: password });
      if (response.ok) {
        const user = headerValue(response, DASHBOARD_HEADER);
        if (await resume(modal)) {
          form.reset();
          error.classList.add("d-none");
          return;
        }
        document.documentElement.dataset.vnxSignedIn = user ?? "";
        document.dispatchEvent(new CustomEvent(SIGNED_IN_EVENT, { detail: { user } }));
        // The page is rendered anew for the signed-in user.
        window.location.reload();
        return;
      }
      showError((await answerText(response)) || `Signing in failed (${response.status}).`);
      form.elements.inputPassword.select();
    } catch {
      showError("The server cannot be reached. Please try again.");
    } finally {
      setBusy(false);
    }
  });

  function showError(text) {
    error.textContent = text;
    error.classList.remove("d-none");
  }
  function setBusy(busy) {
    submit.disabled = busy;
    spinner.classList.toggle("d-none", !busy);
    form.setAttribute("aria-busy", String(busy));
  }
}

// After a sign-in: what waits for it goes on, in the page as it is, with
// the navigation bar of the account; false when nothing waits, and the
// page is then loaded anew.
async function resume(dialog) {
  const ready = [...waiting].filter(([owner]) => owner.isConnected);
  waiting.clear();
  if (ready.length === 0) return false;
  await replaceFrame();
  // A sign-in sent while the dialog still fades in closes it too.
  await hideDialog(dialog);
  for (const [owner, goOn] of ready) {
    delete owner.dataset.vnxSessionEnded;
    await goOn();
  }
  return true;
}

async function signOut(button) {
  button.disabled = true;
  try {
    const response = await send("/signout", {});
    // 400: nobody was signed in any more (the session ended while the page
    // was open), which is where signing out leads anyway.
    if (response.ok || response.status === 400) {
      if (await visibleWhenSignedOut()) window.location.reload();
      else window.location.assign(SIGNED_OUT_HOME);
      return;
    }
    await showAnswer(response, "Sign out failed.");
  } catch {
    await showAnswer(new Response("The server cannot be reached. Please try again."), "Sign out failed.");
  } finally {
    button.disabled = false;
  }
}

// Whether a visitor may see the page shown (asked once the session is
// over); otherwise the list of projects is shown.
async function visibleWhenSignedOut() {
  try {
    const response = await fetch(window.location.pathname + window.location.search, { credentials: "same-origin" });
    return response.ok;
  } catch {
    return false;
  }
}
