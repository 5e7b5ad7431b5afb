// The action forms. A form marked data-vnx-form="kind" is sent by the script
// (URL-encoded, with the method of its method attribute, which may be PUT),
// and its answer is handled by the kind:
//
//   create-project   200 with "newName" and "signedInUser": open the new project
//   create-group     200 with "newName": back to the group list
//   register         201 with "newAccount": say so and clear the form
//   system-settings  200: saved; the page is shown anew with the new message, and says so
//
// Any other answer shows its text in the form's error alert, or its dialog.

import { send, headerValue, rawHeaderValue, segment } from "./http.js";
import { answerText, notify } from "./dialogs.js";
import { notifyAfterReload } from "./carried-notice.js";
import { isSessionEnded, offerSignIn } from "./session.js";

export const NEW_NAME_HEADER = "newName";
export const SIGNED_IN_USER_HEADER = "signedInUser";
export const NEW_ACCOUNT_HEADER = "newAccount";

const kinds = {
  "create-project": {
    values: (form) => new FormData(form),
    done(response) {
      const name = rawHeaderValue(response, NEW_NAME_HEADER);
      const owner = rawHeaderValue(response, SIGNED_IN_USER_HEADER);
      if (name === null || owner === null) return window.location.assign("/explore/projects");
      // Both are sent URL-encoded; as path segments they are taken apart
      // and put together again so that every character is escaped alike.
      window.location.assign(`/${segment(decode(owner))}/${segment(decode(name))}/`);
    },
  },
  "create-group": {
    values: (form) => new FormData(form),
    done(response) {
      const name = headerValue(response, NEW_NAME_HEADER);
      notifyAfterReload(`The group ${name ?? ""} was created.`);
      window.location.assign("/explore/groups");
    },
  },
  register: {
    values(form) {
      const data = new FormData(form);
      if (!data.has("inputIsAdmin")) data.set("inputIsAdmin", "false");
      return data;
    },
    done(response, form) {
      const name = response.headers.get(NEW_ACCOUNT_HEADER) ?? "";
      const box = form.parentElement.querySelector("[data-vnx-form-success]");
      if (box) {
        box.textContent = `The account ${name} was created.`;
        box.classList.remove("d-none");
      }
      form.reset();
    },
  },
  "system-settings": {
    values: settingsValues,
    done() {
      notifyAfterReload("The settings were saved.");
      window.location.reload();
    },
  },
};

function decode(text) {
  try {
    return decodeURIComponent(text.replace(/\+/g, "%20"));
  } catch {
    return text;
  }
}

export function initForms(root = document) {
  root.querySelectorAll("form[data-vnx-form]").forEach((form) => {
    if (form.dataset.vnxWired) return;
    form.dataset.vnxWired = "true";
    if (form.dataset.vnxForm === "system-settings") prepareSettings(form);
    form.addEventListener("submit", (event) => {
      event.preventDefault();
      submit(form);
    });
  });
}

async function submit(form) {
  const kind = kinds[form.dataset.vnxForm];
  if (!kind) return;
  const error = form.querySelector("[data-vnx-form-error]");
  const buttons = form.querySelectorAll("button[type=submit]");
  error?.classList.add("d-none");
  // What the last try achieved is no answer to this one.
  form.parentElement.querySelector("[data-vnx-form-success]")?.classList.add("d-none");
  buttons.forEach((b) => (b.disabled = true));
  form.setAttribute("aria-busy", "true");
  try {
    const method = form.getAttribute("method") || "POST";
    const response = await send(form.getAttribute("action"), kind.values(form), method);
    if (response.ok) {
      kind.done(response, form);
      return;
    }
    if (error && (await isSessionEnded(response))) return offerSignIn(error, () => submit(form));
    const text = (await answerText(response)) || `The server answered ${response.status}.`;
    if (error) {
      error.textContent = text;
      error.classList.remove("d-none");
      error.focus?.();
    } else {
      notify(text, "danger");
    }
  } catch {
    if (error) {
      error.textContent = "The server cannot be reached. Please try again.";
      error.classList.remove("d-none");
    }
  } finally {
    buttons.forEach((b) => (b.disabled = false));
    form.removeAttribute("aria-busy");
  }
}

// The settings form: the select shows the stored kind, the date picker the
// stored date (the server hands it over as mm/dd/yyyy).
function prepareSettings(form) {
  const kind = form.querySelector("[data-vnx-value]");
  if (kind && kind.dataset.vnxValue) {
    if (![...kind.options].some((o) => o.value === kind.dataset.vnxValue)) {
      kind.add(new Option(kind.dataset.vnxValue, kind.dataset.vnxValue));
    }
    kind.value = kind.dataset.vnxValue;
  }
  const picker = form.querySelector("[data-vnx-date-picker]");
  const m = picker && /^(\d{2})\/(\d{2})\/(\d{4})$/.exec(picker.dataset.vnxDatePicker);
  if (m && m[3] !== "0001") picker.value = `${m[3]}-${m[1]}-${m[2]}`;
}

function settingsValues(form) {
  const el = form.elements;
  const bool = (name) => (el[name].checked ? "true" : "false");
  const picked = el.globalMessageExpirationDate.value; // yyyy-mm-dd or ""
  let date = "";
  let unix = "";
  if (picked) {
    const [y, mo, d] = picked.split("-");
    date = `${mo}/${d}/${y}`;
    unix = String(Date.UTC(Number(y), Number(mo) - 1, Number(d)) / 1000);
  }
  return {
    globalMessage: el.globalMessage.value,
    globalMessageType: el.globalMessageType.value,
    isDisplayMessage: bool("isDisplayMessage"),
    isGlobalMessageExpirationDate: picked ? bool("isGlobalMessageExpirationDate") : "false",
    isAccessAllowed: bool("isAccessAllowed"),
    isRegistrationAllowed: bool("isRegistrationAllowed"),
    isEmailVerification: bool("isEmailVerification"),
    globalMessageTimeStamp: new Date().toISOString(),
    globalMessageExpirationDateUnix: unix,
    globalMessageExpirationDate: date,
  };
}
