// A project's settings: the two tabs, the project form with its image, the
// project's deletion, and the roles table.
//
//   GET  …/settings/<tab>/async/nav, …/async/tab   the parts of a tab, put in place
//   POST …/settings/project                       description, visibility, image (data URL)
//   DELETE …/settings/project                     the project
//   PUT  …/settings/permission/roles               {"Names": [...], "Permissions": [[16 flags], ...]}
//   DELETE …/settings/permission/roles/delete      the role's name as a JSON string
//
// The roles' flags travel by position, and the server reads a role it has
// and a role it makes new in two orders that differ at positions 4/5 and
// 9/10; each row is sent in the order of its kind, so that what is ticked is
// what is stored.

import { send } from "./http.js";
import { isSessionEnded, offerSignIn } from "./session.js";
import { answerText, modal, notify, once, showAnswer } from "./dialogs.js";
import { notifyAfterReload } from "./carried-notice.js";

export const EXISTING_ROLE_ORDER = [
  "Execute", "CreateCase", "EditCase", "DeleteCase", "DuplicateCase", "AssignCase",
  "CreateSequence", "EditSequence", "DeleteSequence", "DuplicateSequence", "AssignSequence",
  "EditMembers", "EditProject", "DeleteProject", "EditPermissions", "DisplayProject",
];
export const NEW_ROLE_ORDER = [
  "Execute", "CreateCase", "EditCase", "DeleteCase", "AssignCase", "DuplicateCase",
  "CreateSequence", "EditSequence", "DeleteSequence", "AssignSequence", "DuplicateSequence",
  "EditMembers", "EditProject", "DeleteProject", "EditPermissions", "DisplayProject",
];

const IMAGE_TYPES = ["image/png", "image/jpeg", "image/gif", "image/webp"];
// The name of a project just deleted, kept for the notice on the next page.
const DELETED_PROJECT_KEY = "vnx-deleted-project";

let initContent = () => {};

// `init` sets up content put in place (the page script's own init).
export function initSettings(root = document, init = initContent) {
  initContent = init;
  if (root === document) notifyDeletedProject();
  root.querySelectorAll("[data-vnx-settings-nav]").forEach(wireNav);
  root.querySelectorAll("form[data-vnx-project-settings]").forEach(wireProjectForm);
  root.querySelectorAll("[data-vnx-project-delete]").forEach(wireProjectDelete);
  root.querySelectorAll("form[data-vnx-roles-form]").forEach(wireRolesForm);
  markSettingsTab();
}

function showError(form, text) {
  const box = form.querySelector("[data-vnx-form-error]");
  if (!box) return notify(text, "danger");
  box.textContent = text;
  box.classList.remove("d-none");
  box.focus();
}

// A failed save: its answer in the form's alert; after the end of the
// session the offer of the sign-in, after which the save goes on.
async function failed(form, response, resume) {
  const box = form.querySelector("[data-vnx-form-error]");
  if (box && (await isSessionEnded(response))) return offerSignIn(box, resume);
  return showError(form, (await answerText(response)) || `The server answered ${response.status}.`);
}

function clearError(form) {
  form.querySelector("[data-vnx-form-error]")?.classList.add("d-none");
}

async function busy(form, work) {
  const buttons = form.querySelectorAll("button");
  buttons.forEach((b) => (b.disabled = true));
  form.setAttribute("aria-busy", "true");
  try {
    return await work();
  } catch {
    showError(form, "The server cannot be reached. Please try again.");
    return null;
  } finally {
    buttons.forEach((b) => (b.disabled = false));
    form.removeAttribute("aria-busy");
  }
}

// --- Tabs -----------------------------------------------------------------

// The tab whose content is shown is the one its content names.
function markSettingsTab() {
  const tab = document.querySelector("[data-vnx-settings-tab]");
  const nav = document.querySelector("[data-vnx-settings-nav]");
  if (!tab || !nav) return;
  nav.querySelectorAll("[data-vnx-settings-link]").forEach((a) => {
    const active = a.dataset.vnxSettingsLink === tab.dataset.vnxSettingsTab;
    a.classList.toggle("active", active);
    if (active) a.setAttribute("aria-current", "page");
    else a.removeAttribute("aria-current");
  });
}

function wireNav(nav) {
  if (!once(nav)) return;
  nav.addEventListener("click", (event) => {
    const link = event.target.closest("a[data-vnx-settings-link]");
    if (!link || event.button !== 0 || event.metaKey || event.ctrlKey || event.shiftKey || event.altKey) return;
    event.preventDefault();
    openTab(link.getAttribute("href"), true);
  });
  if (!window.vnxSettingsHistory) {
    window.vnxSettingsHistory = true;
    window.addEventListener("popstate", (event) => {
      if (event.state?.vnxSettings) openTab(window.location.pathname, false);
    });
  }
}

// Puts the navigation and the content of the tab at `url` in place.
async function openTab(url, push) {
  const navBox = document.getElementById("vnx-settings-nav");
  const tabBox = document.getElementById("vnx-settings-tab");
  if (!navBox || !tabBox) return window.location.assign(url);
  tabBox.setAttribute("aria-busy", "true");
  try {
    const [nav, tab] = await Promise.all([fetch(`${url}/async/nav`), fetch(`${url}/async/tab`)]);
    if (!nav.ok) return showAnswer(nav);
    if (!tab.ok) return showAnswer(tab);
    const [navHTML, tabHTML] = await Promise.all([nav.text(), tab.text()]);
    navBox.innerHTML = navHTML;
    tabBox.innerHTML = tabHTML;
    if (push) history.pushState({ vnxSettings: true }, "", url);
    initContent(navBox);
    initContent(tabBox);
    tabBox.querySelector("h2")?.setAttribute("tabindex", "-1");
    tabBox.querySelector("h2")?.focus({ preventScroll: true });
  } catch {
    window.location.assign(url);
  } finally {
    tabBox.removeAttribute("aria-busy");
  }
}

// --- Project form ---------------------------------------------------------

function wireProjectForm(form) {
  if (!once(form)) return;
  const file = form.querySelector("[data-vnx-project-image-file]");
  const image = form.querySelector("[data-vnx-project-image]");
  const preview = form.querySelector("[data-vnx-project-image-preview]");
  file?.addEventListener("change", () => {
    const chosen = file.files[0];
    image.value = "";
    if (!chosen) return;
    if (!IMAGE_TYPES.includes(chosen.type)) {
      file.value = "";
      wrongFile(`"${chosen.name}" is no PNG, JPEG, GIF or WebP picture. Please choose another file.`);
      return;
    }
    const reader = new FileReader();
    reader.addEventListener("load", () => {
      image.value = reader.result;
      preview.src = reader.result;
    });
    reader.addEventListener("error", () => wrongFile(`"${chosen.name}" could not be read. Please choose another file.`));
    reader.readAsDataURL(chosen);
  });
  form.addEventListener("submit", async (event) => {
    event.preventDefault();
    clearError(form);
    const values = {
      inputProjectDesc: form.elements.inputProjectDesc.value,
      optionsProjectVisibility: form.elements.optionsProjectVisibility.value,
      inputProjectLogo: image.value,
    };
    await busy(form, async () => {
      const response = await send(form.getAttribute("action"), values, "POST");
      if (!response.ok) return failed(form, response, () => form.requestSubmit());
      // The project's frame shows the visibility and the image too: the
      // page loads anew and says so then.
      notifyAfterReload("The settings were saved.");
      window.location.reload();
    });
  });
}

function wrongFile(reason) {
  const dialog = document.getElementById("wrong-file");
  if (!dialog) return notify(reason, "danger");
  dialog.querySelector("[data-vnx-wrong-file-reason]").textContent = reason;
  modal(dialog)?.show();
}

function notifyDeletedProject() {
  let name = null;
  try {
    name = sessionStorage.getItem(DELETED_PROJECT_KEY);
    sessionStorage.removeItem(DELETED_PROJECT_KEY);
  } catch {
    return;
  }
  if (name) notify(`Deleted the project “${name}”.`);
}

// The dialog of the project's deletion. Its button is wired here before the
// generic deletion of the test pages sees it, which leaves a wired button
// alone: the project is gone after this, so the answer leads away from it.
function wireProjectDelete(box) {
  const button = box.querySelector("[data-vnx-delete-button]");
  if (!button || !once(button)) return;
  button.addEventListener("click", async () => {
    button.disabled = true;
    try {
      const response = await send(box.dataset.vnxProjectDelete, {}, "DELETE");
      modal(button.closest(".modal"))?.hide();
      if (!response.ok) return showAnswer(response);
      const name = button.closest(".modal")?.dataset.vnxDeleteName;
      // The list of projects loads anew: the notice waits for it there.
      try {
        if (name) sessionStorage.setItem(DELETED_PROJECT_KEY, name);
      } catch {
        // Without storage the list shows no notice.
      }
      window.location.assign("/explore/projects");
    } catch {
      notify("The server cannot be reached. Please try again.", "danger");
    } finally {
      button.disabled = false;
    }
  });
}

// --- Roles ----------------------------------------------------------------

// The row's flags in the order the server reads a role of its kind.
export function roleFlags(row) {
  const order = row.dataset.vnxRoleKind === "existing" ? EXISTING_ROLE_ORDER : NEW_ROLE_ORDER;
  return order.map((flag) => row.querySelector(`[data-vnx-flag="${flag}"]`).checked);
}

function wireRolesForm(form) {
  if (!once(form)) return;
  const rows = form.querySelector("[data-vnx-role-rows]");
  const newRow = form.querySelector("[data-vnx-role-new-row]");
  const nameInput = form.querySelector("[data-vnx-new-role-name]");

  const names = () => [...rows.querySelectorAll("tr[data-vnx-role]")].map((r) => r.dataset.vnxRole);

  // Takes the new-role row into the table; false when its name is unusable.
  const takeNewRole = () => {
    const name = nameInput.value;
    if (name.trim() === "") return false;
    if (names().includes(name)) {
      showError(form, `The project has a role named "${name}" already.`);
      return false;
    }
    const row = document.createElement("tr");
    row.dataset.vnxRole = name;
    row.dataset.vnxRoleKind = "new";
    const head = document.createElement("th");
    head.scope = "row";
    const bdi = document.createElement("bdi");
    bdi.textContent = name;
    head.append(bdi, " ");
    const badge = document.createElement("span");
    badge.className = "badge text-bg-info";
    badge.textContent = "new";
    head.append(badge);
    row.append(head);
    newRow.querySelectorAll("[data-vnx-flag]").forEach((box) => {
      const cell = document.createElement("td");
      cell.className = "text-center";
      const copy = box.cloneNode();
      copy.checked = box.checked;
      copy.removeAttribute("id");
      copy.setAttribute("aria-label", `${box.dataset.vnxFlag}: ${name}`);
      cell.append(copy);
      row.append(cell);
      box.checked = false;
    });
    const drop = document.createElement("td");
    const button = document.createElement("button");
    button.type = "button";
    button.className = "btn btn-sm btn-link";
    button.setAttribute("aria-label", `Leave out the new role ${name}`);
    button.innerHTML = '<i class="bi bi-x-lg" aria-hidden="true"></i>';
    button.addEventListener("click", () => row.remove());
    drop.append(button);
    row.append(drop);
    rows.append(row);
    nameInput.value = "";
    return true;
  };

  form.querySelector("[data-vnx-role-add]").addEventListener("click", () => {
    clearError(form);
    if (!takeNewRole() && nameInput.value.trim() === "") {
      showError(form, "Please give the new role a name.");
      nameInput.focus();
    }
  });
  nameInput.addEventListener("keydown", (event) => {
    if (event.key !== "Enter") return;
    event.preventDefault();
    form.querySelector("[data-vnx-role-add]").click();
  });

  form.addEventListener("submit", async (event) => {
    event.preventDefault();
    clearError(form);
    // A named new role that was not added yet is saved as well.
    if (nameInput.value.trim() !== "" && !takeNewRole()) return;
    const list = [...rows.querySelectorAll("tr[data-vnx-role]")];
    const body = { Names: list.map((r) => r.dataset.vnxRole), Permissions: list.map(roleFlags) };
    await busy(form, async () => {
      const response = await fetch(form.getAttribute("action"), {
        method: "PUT",
        credentials: "same-origin",
        headers: { "Content-Type": "application/json" },
        body: JSON.stringify(body),
      });
      if (!response.ok) return failed(form, response, () => form.requestSubmit());
      notify("The roles were saved.");
      // The new roles are the project's own now.
      await openTab(window.location.pathname, false);
    });
  });

  rows.addEventListener("click", (event) => {
    const button = event.target.closest("[data-vnx-role-drop]");
    if (button) confirmRoleDeletion(form, button.dataset.vnxRoleDrop);
  });
}

function confirmRoleDeletion(form, name) {
  const dialog = document.querySelector("[data-vnx-delete-role-dialog]");
  if (!dialog) return;
  dialog.querySelector("[data-vnx-delete-role-name]").textContent = name;
  const confirm = dialog.querySelector("[data-vnx-delete-role-confirm]");
  const fresh = confirm.cloneNode(true);
  confirm.replaceWith(fresh);
  fresh.addEventListener("click", async () => {
    fresh.disabled = true;
    try {
      const response = await fetch(form.dataset.vnxRoleDeleteUrl, {
        method: "DELETE",
        credentials: "same-origin",
        headers: { "Content-Type": "application/json" },
        body: JSON.stringify(name),
      });
      modal(dialog)?.hide();
      if (!response.ok) return showAnswer(response);
      [...form.querySelectorAll("tr[data-vnx-role]")].find((r) => r.dataset.vnxRole === name)?.remove();
      notify(`The role ${name} was deleted.`);
    } catch {
      notify("The server cannot be reached. Please try again.", "danger");
    } finally {
      fresh.disabled = false;
    }
  });
  modal(dialog)?.show();
}
