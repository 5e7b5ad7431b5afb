// The members page: adding accounts with a role, another role for a member,
// removing a member. Names travel as JSON in form values:
//
//   PUT    …/members/add     members=["name", ...]  roles=["role", ...] (same positions)
//   PATCH  …/members/update  member="name"          role="role"  (JSON strings)
//   DELETE …/members/remove  members=["name", ...]
//
// After a change the page's content is loaded anew.

import { send } from "./http.js";
import { answerText, modal, notify, once, showAnswer } from "./dialogs.js";
import { loadFragment } from "./fragments.js";

export function initMembers(root = document) {
  root.querySelectorAll("[data-vnx-members]").forEach(wireMembers);
}

function reload() {
  return loadFragment(window.location.pathname, { push: false });
}

function wireMembers(page) {
  if (!once(page)) return;
  const form = page.querySelector("form[data-vnx-add-member-form]");
  if (form) wireAddForm(form);

  const list = page.querySelector("[data-vnx-member-list]");
  list?.addEventListener("change", async (event) => {
    const select = event.target.closest("select[data-vnx-member-role]");
    if (!select) return;
    const name = select.closest("[data-vnx-member]").dataset.vnxMember;
    const role = select.value;
    select.disabled = true;
    try {
      const response = await send(list.dataset.vnxUpdateUrl, { member: JSON.stringify(name), role: JSON.stringify(role) }, "PATCH");
      if (!response.ok) {
        select.value = select.dataset.vnxCurrent;
        return showAnswer(response);
      }
      select.dataset.vnxCurrent = role;
      notify(`${name} is a ${role} now.`);
    } catch {
      select.value = select.dataset.vnxCurrent;
      notify("The server cannot be reached. Please try again.", "danger");
    } finally {
      select.disabled = false;
    }
  });
  list?.addEventListener("click", (event) => {
    const button = event.target.closest("[data-vnx-remove-member]");
    if (button) confirmRemoval(page, button.dataset.vnxRemoveMember);
  });
}

function wireAddForm(form) {
  form.addEventListener("submit", async (event) => {
    event.preventDefault();
    const error = form.querySelector("[data-vnx-form-error]");
    error.classList.add("d-none");
    const picked = [...form.querySelectorAll("[data-vnx-candidate]")].filter((li) => li.querySelector("[data-vnx-candidate-pick]").checked);
    if (picked.length === 0) {
      error.textContent = "Please tick the accounts to add.";
      error.classList.remove("d-none");
      return error.focus();
    }
    const members = picked.map((li) => li.dataset.vnxCandidate);
    const roles = picked.map((li) => li.querySelector("[data-vnx-candidate-role]").value);
    const submit = form.querySelector("button[type=submit]");
    submit.disabled = true;
    form.setAttribute("aria-busy", "true");
    try {
      const response = await send(form.getAttribute("action"), { members: JSON.stringify(members), roles: JSON.stringify(roles) }, "PUT");
      if (!response.ok) {
        error.textContent = (await answerText(response)) || `The server answered ${response.status}.`;
        error.classList.remove("d-none");
        return error.focus();
      }
      await hidden(form.closest(".modal"));
      notify(members.length === 1 ? `${members[0]} was added.` : `${members.length} members were added.`);
      await reload();
    } catch {
      error.textContent = "The server cannot be reached. Please try again.";
      error.classList.remove("d-none");
    } finally {
      submit.disabled = false;
      form.removeAttribute("aria-busy");
    }
  });
}

// Hides the dialog and resolves once it is gone, so that the content it
// sits in can be replaced.
function hidden(dialog) {
  const m = modal(dialog);
  if (!m || !dialog.classList.contains("show")) return Promise.resolve();
  return new Promise((resolve) => {
    dialog.addEventListener("hidden.bs.modal", resolve, { once: true });
    m.hide();
  });
}

function confirmRemoval(page, name) {
  const dialog = page.querySelector("[data-vnx-remove-member-dialog]");
  if (!dialog) return;
  dialog.querySelector("[data-vnx-remove-member-name]").textContent = name;
  const confirm = dialog.querySelector("[data-vnx-remove-member-confirm]");
  const fresh = confirm.cloneNode(true);
  confirm.replaceWith(fresh);
  fresh.addEventListener("click", async () => {
    fresh.disabled = true;
    try {
      const response = await send(dialog.dataset.vnxRemoveUrl, { members: JSON.stringify([name]) }, "DELETE");
      await hidden(dialog);
      if (!response.ok) return showAnswer(response);
      notify(`${name} was removed.`);
      await reload();
    } catch {
      notify("The server cannot be reached. Please try again.", "danger");
    } finally {
      fresh.disabled = false;
    }
  });
  modal(dialog)?.show();
}
