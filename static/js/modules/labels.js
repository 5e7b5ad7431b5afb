// Labels: their colours, the project's label dialog beside the test lists
// and the label dialog of a test case or sequence. Both dialogs read and
// replace whole label lists through the JSON documents:
//
//   GET/POST …/labels                              the project's labels
//   GET/POST …/testcases/:testcase/labels          a case's labels
//   GET/POST …/testsequences/:testsequence/labels  a sequence's labels
//
// A POST sends the whole list as a JSON array and is answered 200 with an
// empty body. Names and descriptions go in as text, never as markup. The
// project's list is read with its tag and sent back with it ("If-Match"):
// a list that someone changed in between is refused with 409, and the
// change is made again on the list as it is now.

import { answerText, modal, notify, once, returnFocusOnHide } from "./dialogs.js";
import { loadFragment } from "./fragments.js";

export function initLabels(root = document) {
  applyLabelColors(root);
  root.querySelectorAll("[data-vnx-project-label-dialog]").forEach(wireProjectLabels);
  root.querySelectorAll("[data-vnx-test-labels]").forEach(wireTestLabelsButton);
}

// A label's colour comes as "rrggbb" in data-vnx-label-color; it is set as a
// style property by the script, so the markup carries no style attribute.
export function applyLabelColors(root = document) {
  root.querySelectorAll("[data-vnx-label-color]").forEach((el) => colorLabel(el, el.dataset.vnxLabelColor));
}

function colorLabel(el, color) {
  if (/^[0-9a-fA-F]{3,8}$/.test(color || "")) {
    el.style.setProperty("--vnx-label-color", `#${color}`);
    el.style.setProperty("--vnx-label-ink", inkOn(color));
  }
}

export function labelBadge(label) {
  const span = document.createElement("span");
  span.className = "vnx-label";
  span.textContent = label.Name;
  if (label.Description) span.title = label.Description;
  colorLabel(span, label.Color);
  return span;
}

// The document and its tag ("" when the server sends none).
async function readTagged(url) {
  const response = await fetch(url, { credentials: "same-origin", headers: { Accept: "application/json" } });
  if (!response.ok) throw new Error((await answerText(response)) || `The server answered ${response.status}.`);
  return { value: await response.json(), tag: response.headers.get("ETag") || "" };
}

async function readJson(url) {
  return (await readTagged(url)).value;
}

// The refusal of a list that someone else changed since it was read.
class StaleList extends Error {}

// Resolves when the list is saved; rejects with the server's message, or
// with a StaleList when the list read with the tag has changed since.
export async function saveLabels(url, labels, tag = "") {
  let response;
  const headers = { "Content-Type": "application/json" };
  if (tag) headers["If-Match"] = tag;
  try {
    response = await fetch(url, { method: "POST", credentials: "same-origin", headers, body: JSON.stringify(labels) });
  } catch {
    throw new Error("The server cannot be reached. Please try again.");
  }
  if (response.ok) return;
  const message = (await answerText(response)) || `The server answered ${response.status}.`;
  throw response.status === 409 ? new StaleList(message) : new Error(message);
}

function labelOf(el) {
  return { Name: el.dataset.vnxProjectLabel, Description: el.dataset.description || "", Color: el.dataset.color || "" };
}

// --- The project's labels ---------------------------------------------

function wireProjectLabels(dialog) {
  if (!once(dialog)) return;
  const url = dialog.dataset.vnxLabelsUrl;
  const list = dialog.querySelector("[data-vnx-project-label-list]");
  const editable = dialog.hasAttribute("data-vnx-labels-editable");
  let changed = false;

  const render = (labels) => {
    list.replaceChildren(...labels.map((l) => labelRow(l, editable)));
    dialog.querySelector("[data-vnx-project-label-none]")?.classList.toggle("d-none", labels.length > 0);
  };
  if (editable) render([...list.querySelectorAll("[data-vnx-project-label]")].map(labelOf));

  // The lists and their filter show the labels anew once the dialog closes.
  dialog.addEventListener("hidden.bs.modal", () => {
    if (changed) loadFragment(window.location.href, { push: false });
    changed = false;
  });
  if (!editable) return;

  const form = dialog.querySelector("[data-vnx-project-label-add]");
  const error = form.querySelector("[data-vnx-form-error]");
  const change = async (edit, done) => {
    error.classList.add("d-none");
    dialog.setAttribute("aria-busy", "true");
    form.querySelectorAll("button").forEach((b) => (b.disabled = true));
    try {
      let next;
      for (let attempt = 1; ; attempt++) {
        const read = await readTagged(url);
        next = edit(read.value || []);
        try {
          await saveLabels(url, next, read.tag);
          break;
        } catch (e) {
          if (!(e instanceof StaleList) || attempt >= 5) throw e;
        }
      }
      render(next);
      changed = true;
      done?.();
    } catch (e) {
      error.textContent = e.message;
      error.classList.remove("d-none");
    } finally {
      dialog.removeAttribute("aria-busy");
      form.querySelectorAll("button").forEach((b) => (b.disabled = false));
    }
  };

  form.addEventListener("submit", (event) => {
    event.preventDefault();
    const name = form.elements.name.value.trim();
    if (!name) {
      error.textContent = "Please name the label.";
      error.classList.remove("d-none");
      return;
    }
    const label = { Name: name, Description: form.elements.description.value.trim(), Color: form.elements.color.value };
    change(
      (labels) => {
        if (labels.some((l) => l.Name === name)) throw new Error(`The project has a label named ${name} already.`);
        return [...labels, label];
      },
      () => {
        form.reset();
        notify(`The label ${name} was added.`);
      },
    );
  });
  list.addEventListener("click", (event) => {
    const remove = event.target.closest("[data-vnx-label-remove]");
    if (!remove) return;
    const name = remove.closest("[data-vnx-project-label]").dataset.vnxProjectLabel;
    change(
      (labels) => labels.filter((l) => l.Name !== name),
      () => notify(`The label ${name} was removed.`),
    );
  });
}

function labelRow(label, editable) {
  const li = document.createElement("li");
  li.className = "vnx-label-row d-flex align-items-center gap-2 mb-2";
  li.dataset.vnxProjectLabel = label.Name;
  li.dataset.description = label.Description || "";
  li.dataset.color = label.Color || "";
  li.append(labelBadge(label));
  const description = document.createElement("span");
  description.className = "text-body-secondary small flex-grow-1";
  description.textContent = label.Description || "";
  li.append(description);
  if (editable) {
    const remove = document.createElement("button");
    remove.type = "button";
    remove.className = "btn btn-sm btn-link text-danger";
    remove.dataset.vnxLabelRemove = "";
    remove.setAttribute("aria-label", `Remove the label ${label.Name}`);
    remove.innerHTML = `<i class="bi bi-trash" aria-hidden="true"></i>`;
    li.append(remove);
  }
  return li;
}

// --- The labels of one test ---------------------------------------------

function wireTestLabelsButton(button) {
  if (!once(button)) return;
  button.addEventListener("click", () => openTestLabels(button));
}

const TEST_DIALOG_ID = "vnx-test-labels";

function testLabelsDialog() {
  document.getElementById(TEST_DIALOG_ID)?.remove();
  const el = document.createElement("div");
  el.className = "modal fade";
  el.id = TEST_DIALOG_ID;
  el.tabIndex = -1;
  el.setAttribute("aria-labelledby", `${TEST_DIALOG_ID}-title`);
  el.innerHTML = `
    <div class="modal-dialog modal-dialog-centered modal-dialog-scrollable">
      <form class="modal-content" novalidate>
        <div class="modal-header">
          <h2 class="modal-title fs-5" id="${TEST_DIALOG_ID}-title"><i class="bi bi-tags me-1" aria-hidden="true"></i>Labels</h2>
          <button type="button" class="btn-close" data-bs-dismiss="modal" aria-label="Close"></button>
        </div>
        <div class="modal-body">
          <p class="text-body-secondary small" role="status" data-vnx-busy>Loading the labels…</p>
          <fieldset class="d-none" data-vnx-choice>
            <legend class="form-label fs-6">The project's labels</legend>
            <div data-vnx-choices></div>
            <p class="text-body-secondary small d-none" data-vnx-no-labels>The project has no labels yet.</p>
          </fieldset>
          <div class="border-top pt-3 mt-3 d-none" data-vnx-new-label>
            <label class="form-label small" for="${TEST_DIALOG_ID}-new">A new label of the project</label>
            <div class="input-group input-group-sm">
              <input type="text" class="form-control" id="${TEST_DIALOG_ID}-new" autocomplete="off">
              <button type="button" class="btn btn-outline-secondary" data-vnx-new-label-add>Add</button>
            </div>
          </div>
          <div class="alert alert-danger small d-none mt-3 mb-0" role="alert" data-vnx-form-error></div>
        </div>
        <div class="modal-footer">
          <button type="button" class="btn btn-link text-decoration-none" data-bs-dismiss="modal">Cancel</button>
          <button type="submit" class="btn btn-primary" disabled>Save labels</button>
        </div>
      </form>
    </div>`;
  document.body.append(el);
  el.addEventListener("hidden.bs.modal", () => el.remove(), { once: true });
  return el;
}

function choiceBox(label, checked, i) {
  const div = document.createElement("div");
  div.className = "form-check form-check-inline";
  const input = document.createElement("input");
  input.className = "form-check-input";
  input.type = "checkbox";
  input.id = `${TEST_DIALOG_ID}-${i}`;
  input.checked = checked;
  input.dataset.name = label.Name;
  input.dataset.description = label.Description || "";
  input.dataset.color = label.Color || "";
  const text = document.createElement("label");
  text.className = "form-check-label";
  text.htmlFor = input.id;
  text.append(labelBadge(label));
  div.append(input, text);
  return div;
}

async function openTestLabels(button) {
  const el = testLabelsDialog();
  const form = el.querySelector("form");
  const error = el.querySelector("[data-vnx-form-error]");
  const save = form.querySelector("button[type=submit]");
  const choices = el.querySelector("[data-vnx-choices]");
  const projectURL = button.dataset.vnxProjectLabels;
  const testURL = button.dataset.vnxTestLabels;
  const fail = (message) => {
    error.textContent = message;
    error.classList.remove("d-none");
  };
  const renderChoices = (project, chosen) => {
    choices.replaceChildren(...project.map((l, i) => choiceBox(l, chosen.has(l.Name), i)));
    el.querySelector("[data-vnx-no-labels]").classList.toggle("d-none", project.length > 0);
  };
  returnFocusOnHide(el, button);
  modal(el)?.show();

  let project = [];
  try {
    const [all, own] = await Promise.all([readJson(projectURL), readJson(testURL)]);
    project = all || [];
    renderChoices(project, new Set((own || []).map((l) => l.Name)));
    el.querySelector("[data-vnx-choice]").classList.remove("d-none");
    if (button.hasAttribute("data-vnx-can-add-label")) el.querySelector("[data-vnx-new-label]").classList.remove("d-none");
    save.disabled = false;
  } catch (e) {
    fail(e.message);
  } finally {
    el.querySelector("[data-vnx-busy]").classList.add("d-none");
  }

  const chosenNow = () => new Set([...choices.querySelectorAll("input:checked")].map((b) => b.dataset.name));
  el.querySelector("[data-vnx-new-label-add]").addEventListener("click", async () => {
    const input = el.querySelector(`#${TEST_DIALOG_ID}-new`);
    const name = input.value.trim();
    if (!name) return;
    error.classList.add("d-none");
    el.setAttribute("aria-busy", "true");
    try {
      let current;
      for (let attempt = 1; ; attempt++) {
        const read = await readTagged(projectURL);
        current = read.value || [];
        if (current.some((l) => l.Name === name)) break;
        current.push({ Name: name, Description: "", Color: "6c757d" });
        try {
          await saveLabels(projectURL, current, read.tag);
          break;
        } catch (e) {
          if (!(e instanceof StaleList) || attempt >= 5) throw e;
        }
      }
      const chosen = chosenNow();
      chosen.add(name);
      project = current;
      renderChoices(project, chosen);
      input.value = "";
    } catch (e) {
      fail(e.message);
    } finally {
      el.removeAttribute("aria-busy");
    }
  });

  form.addEventListener("submit", async (event) => {
    event.preventDefault();
    error.classList.add("d-none");
    save.disabled = true;
    el.setAttribute("aria-busy", "true");
    const labels = [...choices.querySelectorAll("input:checked")].map((b) => ({
      Name: b.dataset.name,
      Description: b.dataset.description,
      Color: b.dataset.color,
    }));
    try {
      await saveLabels(testURL, labels);
      modal(el)?.hide();
      notify("The labels were saved.");
      loadFragment(window.location.href, { push: false });
    } catch (e) {
      fail(e.message);
    } finally {
      save.disabled = false;
      el.removeAttribute("aria-busy");
    }
  });
}

// The text colour for a label's own colour as background: black or white,
// whichever contrasts more (one of them always reaches 4.5:1).
export function inkOn(color) {
  let hex = String(color).replace(/^#/, "");
  if (hex.length === 3 || hex.length === 4) hex = [...hex.slice(0, 3)].map((c) => c + c).join("");
  hex = hex.slice(0, 6);
  if (!/^[0-9a-fA-F]{6}$/.test(hex)) return "#fff";
  const channel = (i) => {
    const c = parseInt(hex.slice(i, i + 2), 16) / 255;
    return c <= 0.04045 ? c / 12.92 : ((c + 0.055) / 1.055) ** 2.4;
  };
  const l = 0.2126 * channel(0) + 0.7152 * channel(2) + 0.0722 * channel(4);
  return (l + 0.05) / 0.05 >= 1.05 / (l + 0.05) ? "#000" : "#fff";
}
