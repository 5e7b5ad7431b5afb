// Signing in through the dialog of the navigation bar, and signing out.
//
// POST /signin with "inputIdentifier" and "inputPassword" answers 200 with
// the session cookie and the header "dashboard" (the user's name), or an
// error text (401 for wrong credentials) that the dialog shows. POST
// /signout answers 200, or the error dialog fragment.
//
// A session may end while a page is open (a restart of the server, an
// expired cookie): the server then answers as to a visitor, and its 403
// answers carry a button data-vnx-sign-in-offer, which opens the sign-in
// dialog here, on pages made for a signed-in user too.

import { send, headerValue } from "./http.js";
import { showAnswer, answerText } from "./dialogs.js";

// The header of a successful sign-in: the name of the signed-in user.
export const DASHBOARD_HEADER = "dashboard";
// Sent on the document just before the page is loaded anew after a
// sign-in, so that a part of the page can keep what it holds.
export const SIGNED_IN_EVENT = "vnx:signed-in";
// Where a signed-out visitor goes when the page shown is not for them.
const SIGNED_OUT_HOME = "/explore/projects";
const DIALOG_ID = "vnx-sign-in";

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
      openSignIn();
    }
  });
}

// Opens the sign-in dialog. A page made for a signed-in user has none: the
// server's page for a visitor, which the browser now is, brings it along.
// Without one (the server still knows the session) the page is loaded anew.
export async function openSignIn() {
  let dialog = document.getElementById(DIALOG_ID);
  if (!dialog) {
    try {
      const response = await fetch("/about", { credentials: "same-origin" });
      const doc = new DOMParser().parseFromString(await response.text(), "text/html");
      const fetched = doc.getElementById(DIALOG_ID);
      if (fetched) {
        dialog = document.importNode(fetched, true);
        document.body.append(dialog);
        wireSignIn(dialog.querySelector("#vnx-sign-in-form"));
      }
    } catch {
      dialog = null;
    }
  }
  if (!dialog) {
    window.location.reload();
    return;
  }
  // Another dialog open (the error that offered the sign-in) gives way.
  document.querySelectorAll(".modal.show").forEach((open) => {
    if (open !== dialog) window.bootstrap?.Modal.getInstance(open)?.hide();
  });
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

async function signOut(button) {
  button.disabled = true;
  try {
    const response = await send("/signout", {});
    if (response.ok) {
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
