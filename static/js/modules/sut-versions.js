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
// right away. Whoever may edit the project also renames and removes
// versions and variants there, with the tag as well. The store keeps a
// stored case version's link to a SUT version or variant by its row, which
// a rename replaces like a removal: both ask first when stored case versions
// link to what they change (counted from the project's test cases,
// …/testcases/json).

import { answerText, notify, once } from "./dialogs.js";

export function initSUTVersions(root = document) {
  root.querySelectorAll("[data-vnx-sut-dialog] form[data-vnx-sut-add]").forEach(wireAddForm);
  root.querySelectorAll("[data-vnx-sut-dialog] [data-vnx-sut-manage]").forEach(wireManage);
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
      let versions;
      for (let attempt = 1; ; attempt++) {
        const read = await fetch(url, { credentials: "same-origin", headers: { Accept: "application/json" } });
        if (!read.ok) throw new Error((await answerText(read)) || `The server answered ${read.status}.`);
        const tag = read.headers.get("ETag") || "";
        // A Map, so that any name is a key of its own ("__proto__" too).
        versions = new Map(Object.entries((await read.json()) || {}));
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
      renderManage(dialog, versions);
      // The case form's choice reads the list anew (a version that has a
      // variant now can be chosen).
      dialog.querySelector("[data-vnx-sut-versions]")?.dispatchEvent(new Event("change", { bubbles: true }));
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

// --- Renaming and removing ---------------------------------------------

async function readVersions(url) {
  let read;
  try {
    read = await fetch(url, { credentials: "same-origin", headers: { Accept: "application/json" } });
  } catch {
    throw new Error("The server cannot be reached. Please try again.");
  }
  if (!read.ok) throw new Error((await answerText(read)) || `The server answered ${read.status}.`);
  const versions = new Map(Object.entries((await read.json()) || {}));
  // The tag goes back with the write, so that a rename or removal made on
  // versions someone changed meanwhile is refused instead of undoing theirs.
  versions.tag = read.headers.get("ETag") || "";
  return versions;
}

async function writeVersions(url, versions) {
  const headers = { "Content-Type": "application/json" };
  if (versions.tag) headers["If-Match"] = versions.tag;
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
  if (saved.status === 409) throw new Error("Someone changed the versions meanwhile. Please try again.");
  if (!saved.ok) throw new Error((await answerText(saved)) || `The server answered ${saved.status}.`);
}

// How many stored case versions of the project name the version (and, when
// given, the variant).
async function linkedCaseVersions(url, version, variant) {
  const casesURL = url.replace(/\/versions$/, "/testcases/json");
  let read;
  try {
    read = await fetch(casesURL, { credentials: "same-origin", headers: { Accept: "application/json" } });
  } catch {
    throw new Error("The server cannot be reached. Please try again.");
  }
  if (!read.ok) throw new Error((await answerText(read)) || `The server answered ${read.status}.`);
  const cases = (await read.json()) || [];
  let n = 0;
  for (const c of Array.isArray(cases) ? cases : []) {
    for (const v of c.TestCaseVersions || []) {
      const linked = Object.values(v.Versions || {}).find((x) => x.Name === version);
      if (!linked) continue;
      if (variant === undefined || (linked.Variants || []).some((x) => x.Name === variant)) n++;
    }
  }
  return n;
}

function wireManage(section) {
  if (!once(section)) return;
  const dialog = section.closest("[data-vnx-sut-dialog]");
  const url = dialog.dataset.vnxVersionsUrl;
  const error = section.querySelector("[data-vnx-sut-manage-error]");
  const refresh = async () => {
    try {
      renderManage(dialog, await readVersions(url));
      error.classList.add("d-none");
    } catch (e) {
      error.textContent = e.message;
      error.classList.remove("d-none");
    }
  };
  dialog.addEventListener("show.bs.modal", refresh);
  refresh();
  section.addEventListener("click", async (event) => {
    const button = event.target.closest("button[data-vnx-sut-action]");
    if (!button || button.disabled) return;
    const item = button.closest("[data-vnx-sut-item]");
    const { version, variant } = nameOf(item);
    const action = button.dataset.vnxSutAction;
    if (action === "rename") return startRename(item);
    if (action === "cancel") return refresh();
    error.classList.add("d-none");
    section.setAttribute("aria-busy", "true");
    section.querySelectorAll("button").forEach((b) => (b.disabled = true));
    try {
      const versions = await readVersions(url);
      const what = variant === undefined ? `the version ${version}` : `the variant ${variant} of ${version}`;
      let newName = null;
      if (action === "save") {
        newName = item.querySelector("input[data-vnx-sut-new-name]").value.trim();
        if (!newName) throw new Error("Please enter the new name.");
        if (newName === (variant ?? version)) return refresh();
      }
      const entry = versions.get(version);
      if (!entry) throw new Error(`The project has no version ${version} any more.`);
      entry.Variants = entry.Variants || [];
      if (variant !== undefined && !entry.Variants.some((v) => v.Name === variant)) {
        throw new Error(`The version ${version} has no variant ${variant} any more.`);
      }
      if (newName !== null) {
        const taken = variant === undefined ? versions.has(newName) : entry.Variants.some((v) => v.Name === newName);
        if (taken) throw new Error(`The name ${newName} is taken already.`);
      }
      const linked = await linkedCaseVersions(url, version, variant);
      if (linked > 0) {
        const cases = linked === 1 ? "1 stored test case version links" : `${linked} stored test case versions link`;
        const question =
          action === "remove"
            ? `${cases} to ${what}. Removing it removes it from them. Remove ${what}?`
            : `${cases} to ${what}. Renaming it removes it from them (they do not take the new name). Rename it?`;
        if (!window.confirm(question)) return refresh();
      }
      if (variant === undefined) {
        versions.delete(version);
        if (newName !== null) versions.set(newName, { ...entry, Name: newName });
      } else {
        entry.Variants = entry.Variants.flatMap((v) =>
          v.Name !== variant ? [v] : newName !== null ? [{ ...v, Name: newName }] : [],
        );
      }
      await writeVersions(url, versions);
      renameChoice(dialog, version, variant, newName);
      renderManage(dialog, versions);
      notify(newName !== null ? `Renamed ${what} to ${newName}.` : `Removed ${what}.`);
    } catch (e) {
      error.textContent = e.message || "The server cannot be reached. Please try again.";
      error.classList.remove("d-none");
    } finally {
      section.removeAttribute("aria-busy");
      section.querySelectorAll("button").forEach((b) => (b.disabled = false));
    }
  });
}

function nameOf(item) {
  return {
    version: item.dataset.vnxSutItemVersion,
    variant: item.dataset.vnxSutItemVariant === undefined ? undefined : item.dataset.vnxSutItemVariant,
  };
}

function button(text, action, label, kind = "outline-secondary") {
  const b = document.createElement("button");
  b.type = "button";
  b.className = `btn btn-sm btn-${kind}`;
  b.dataset.vnxSutAction = action;
  b.textContent = text;
  b.setAttribute("aria-label", label);
  return b;
}

function itemRow(version, variant) {
  const what = variant === undefined ? `the version ${version}` : `the variant ${variant} of ${version}`;
  const row = document.createElement("div");
  row.className = "d-flex align-items-center gap-2 py-1";
  row.dataset.vnxSutItem = "";
  row.dataset.vnxSutItemVersion = version;
  if (variant !== undefined) {
    row.dataset.vnxSutItemVariant = variant;
    row.classList.add("ms-4");
  }
  const name = document.createElement("bdi");
  name.className = `flex-grow-1 text-break${variant === undefined ? " fw-semibold" : ""}`;
  name.textContent = variant ?? version;
  name.dataset.vnxSutItemName = "";
  row.append(name, button("Rename", "rename", `Rename ${what}`), button("Remove", "remove", `Remove ${what}`, "outline-danger"));
  return row;
}

// The list of the project's versions with their buttons.
function renderManage(dialog, versions) {
  const list = dialog.querySelector("[data-vnx-sut-manage-list]");
  if (!list) return;
  list.replaceChildren();
  for (const [name, entry] of [...versions.entries()].sort(([a], [b]) => a.localeCompare(b))) {
    const li = document.createElement("li");
    li.append(itemRow(name));
    for (const v of entry.Variants || []) li.append(itemRow(name, v.Name));
    list.append(li);
  }
  dialog.querySelector("[data-vnx-sut-manage-none]")?.classList.toggle("d-none", versions.size > 0);
}

function startRename(item) {
  const { version, variant } = nameOf(item);
  const what = variant === undefined ? `the version ${version}` : `the variant ${variant} of ${version}`;
  const input = document.createElement("input");
  input.type = "text";
  input.className = "form-control form-control-sm flex-grow-1";
  input.value = variant ?? version;
  input.dataset.vnxSutNewName = "";
  input.setAttribute("aria-label", `New name of ${what}`);
  input.autocomplete = "off";
  input.addEventListener("keydown", (event) => {
    if (event.key === "Enter") {
      event.preventDefault();
      item.querySelector("[data-vnx-sut-action=save]")?.click();
    } else if (event.key === "Escape") {
      event.preventDefault();
      event.stopPropagation();
      item.querySelector("[data-vnx-sut-action=cancel]")?.click();
    }
  });
  item.replaceChildren(input, button("Save", "save", `Save the new name of ${what}`, "primary"), button("Cancel", "cancel", "Cancel the rename"));
  input.focus();
  input.select();
}

// The choice list of the dialog follows a rename or removal: the renamed
// entry keeps its place and its check, a removed one goes.
function renameChoice(dialog, version, variant, newName) {
  const list = dialog.querySelector("[data-vnx-sut-versions]");
  const set = [...list.querySelectorAll("[data-vnx-sut-version]")].find((s) => s.dataset.vnxSutVersion === version);
  if (set) {
    if (variant === undefined) {
      if (newName === null) set.remove();
      else {
        set.dataset.vnxSutVersion = newName;
        const label = set.querySelector("[data-vnx-sut-version-check] + label, h3");
        if (label) label.textContent = newName;
      }
    } else {
      const box = [...set.querySelectorAll("[data-vnx-sut-variant]")].find((b) => b.dataset.vnxSutVariant === variant);
      const holder = box?.closest(".form-check") ?? box;
      if (box && newName === null) holder.remove();
      else if (box) {
        box.dataset.vnxSutVariant = newName;
        const label = box.matches("li") ? box : holder.querySelector("label");
        if (label) label.textContent = newName;
      }
    }
  }
  const names = dialog.querySelector("datalist");
  if (names && variant === undefined) {
    [...names.options].filter((o) => o.value === version).forEach((o) => (newName === null ? o.remove() : (o.value = newName)));
  }
  dialog.querySelector("[data-vnx-sut-none]")?.classList.toggle("d-none", list.querySelector("[data-vnx-sut-version]") !== null);
  // The form's summary of the choice reads the list anew.
  list.dispatchEvent(new Event("change", { bubbles: true }));
}
