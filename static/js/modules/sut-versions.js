// Adding versions and variants of the system under test to the project
// from the SUT dialog of the test forms. The project's versions are read
// and replaced whole through its JSON document:
//
//   GET  …/versions   {"1.0": {"Name": "1.0", "Variants": [{"Name": "Linux"}]}, …}
//   POST …/versions   the same object, answered 200 with an empty body
//
// The versions are read with their tag and sent back with it ("If-Match"):
// versions that someone changed in between are refused with 409, and the
// addition is made again on the versions as they are now. The dialog then
// shows the new version or variant; on the case forms it can be chosen
// right away.

import { answerText, notify, once } from "./dialogs.js";

export function initSUTVersions(root = document) {
  root.querySelectorAll("[data-vnx-sut-dialog] form[data-vnx-sut-add]").forEach(wireAddForm);
}

let ids = 0;

function wireAddForm(form) {
  if (!once(form)) return;
  const dialog = form.closest("[data-vnx-sut-dialog]");
  const url = dialog.dataset.vnxVersionsUrl;
  const error = form.querySelector("[data-vnx-form-error]");
  const button = form.querySelector("button[type=submit]");

  form.addEventListener("submit", async (event) => {
    event.preventDefault();
    const version = form.elements.version.value.trim();
    const variant = form.elements.variant.value.trim();
    error.classList.add("d-none");
    if (!version) {
      error.textContent = "Please name the version.";
      error.classList.remove("d-none");
      return;
    }
    button.disabled = true;
    form.setAttribute("aria-busy", "true");
    try {
      for (let attempt = 1; ; attempt++) {
        const read = await fetch(url, { credentials: "same-origin", headers: { Accept: "application/json" } });
        if (!read.ok) throw new Error((await answerText(read)) || `The server answered ${read.status}.`);
        const tag = read.headers.get("ETag") || "";
        // A Map, so that any name is a key of its own ("__proto__" too).
        const versions = new Map(Object.entries((await read.json()) || {}));
        const entry = versions.get(version) || { Name: version, Variants: [] };
        entry.Variants = entry.Variants || [];
        if (variant && !entry.Variants.some((v) => v.Name === variant)) entry.Variants.push({ Name: variant });
        versions.set(version, entry);
        const headers = { "Content-Type": "application/json" };
        if (tag) headers["If-Match"] = tag;
        let saved;
        try {
          saved = await fetch(url, {
            method: "POST",
            credentials: "same-origin",
            headers,
            body: JSON.stringify(Object.fromEntries(versions)),
          });
        } catch {
          throw new Error("The server cannot be reached. Please try again.");
        }
        if (saved.ok) break;
        // Someone changed the versions meanwhile: add to them as they are now.
        if (saved.status === 409 && attempt < 5) continue;
        throw new Error((await answerText(saved)) || `The server answered ${saved.status}.`);
      }
      show(dialog, version, variant);
      form.reset();
      notify(variant ? `The variant ${variant} of ${version} was added.` : `The version ${version} was added.`);
    } catch (e) {
      error.textContent = e.message || "The server cannot be reached. Please try again.";
      error.classList.remove("d-none");
    } finally {
      button.disabled = false;
      form.removeAttribute("aria-busy");
    }
  });
}

// Puts the version (and the variant) into the dialog's list, as text.
function show(dialog, version, variant) {
  const list = dialog.querySelector("[data-vnx-sut-versions]");
  const readonly = dialog.hasAttribute("data-vnx-sut-readonly");
  let set = [...list.querySelectorAll("[data-vnx-sut-version]")].find((s) => s.dataset.vnxSutVersion === version);
  if (!set) {
    set = document.createElement(readonly ? "section" : "fieldset");
    set.className = "vnx-sut-version";
    set.dataset.vnxSutVersion = version;
    if (readonly) {
      const h = document.createElement("h3");
      h.className = "fs-6 fw-semibold mb-1";
      h.textContent = version;
      const ul = document.createElement("ul");
      ul.className = "mb-2";
      set.append(h, ul);
    } else {
      set.append(check(version, "fw-semibold", { vnxSutVersionCheck: "" }));
    }
    list.append(set);
    dialog.querySelector("[data-vnx-sut-none]")?.classList.add("d-none");
    const names = dialog.querySelector("datalist");
    if (names) {
      const option = document.createElement("option");
      option.value = version;
      names.append(option);
    }
  }
  if (!variant || [...set.querySelectorAll("[data-vnx-sut-variant]")].some((v) => v.dataset.vnxSutVariant === variant)) return;
  if (readonly) {
    const li = document.createElement("li");
    li.dataset.vnxSutVariant = variant;
    li.textContent = variant;
    set.querySelector("ul").append(li);
  } else {
    const box = check(variant, "", { vnxSutVariant: variant });
    box.classList.add("ms-4");
    set.append(box);
  }
}

function check(text, labelClass, data) {
  const id = `vnx-sut-added-${++ids}`;
  const div = document.createElement("div");
  div.className = "form-check";
  const input = document.createElement("input");
  input.className = "form-check-input";
  input.type = "checkbox";
  input.id = id;
  Object.assign(input.dataset, data);
  const label = document.createElement("label");
  label.className = `form-check-label ${labelClass}`.trim();
  label.htmlFor = id;
  label.textContent = text;
  div.append(input, label);
  return div;
}
