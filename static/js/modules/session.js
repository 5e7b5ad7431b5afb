// Signing in through the dialog of the navigation bar, and signing out.
//
// POST /signin with "inputIdentifier" and "inputPassword" answers 200 with
// the session cookie and the header "dashboard" (the user's name), or an
// error text (401 for wrong credentials) that the dialog shows. POST
// /signout answers 200, or the error dialog fragment.

import { send, headerValue } from "./http.js";
import { showAnswer, answerText } from "./dialogs.js";

// The header of a successful sign-in: the name of the signed-in user.
export const DASHBOARD_HEADER = "dashboard";

export function initSession() {
  const form = document.getElementById("vnx-sign-in-form");
  if (form) wireSignIn(form);
  document.addEventListener("click", (event) => {
    const button = event.target.closest("[data-vnx-sign-out]");
    if (button) {
      event.preventDefault();
      signOut(button);
    }
  });
}

function wireSignIn(form) {
  const error = document.getElementById("vnx-sign-in-error");
  const submit = document.getElementById("vnx-sign-in-submit");
  const spinner = submit.querySelector(".spinner-border");
  const modal = document.getElementById("vnx-sign-in");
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
      window.location.reload();
      return;
    }
    await showAnswer(response, "Sign out failed.");
  } catch {
    await showAnswer(new Response("The server cannot be reached. Please try again."), "Sign out failed.");
  } finally {
    button.disabled = false;
  }
}
