// The test sequence forms (new and edit): the cases of the sequence are
// chosen and ordered in the case selection dialog, and what they share is
// asked of the server (GET …/testsequences/info?newTestcases=A/B/: the SUT
// versions and variants all of them apply to and their total estimated
// duration).
//
// Creating sends the form values to …/testsequences/save and is answered
// 303 to the sequence list fragment, which fetch follows. Editing sends them
// with PUT to the sequence's "update" path and is answered 201 with the
// sequence page (fragment) and the header "newName", which carries the name
// as it is, not URL-encoded.

import { fragmentURL, segment, send } from "./http.js";
import { answerText, modal, notify, once } from "./dialogs.js";
import { loadAnswer } from "./fragments.js";
import { isSessionEnded, offerSignIn } from "./session.js";
import { wirePreconditions } from "./tests.js";

const NEW_NAME_HEADER = "newName";

export function initSequences(root = document) {
  root.querySelectorAll("form[data-vnx-sequence-form]").forEach(wireSequenceForm);
}

function wireSequenceForm(form) {
  if (!once(form)) return;
  const scope = form.closest("#tab-content") || document;
  const dialog = scope.querySelector("[data-vnx-case-selection]");
  const state = {
    names: [...form.querySelectorAll("[data-vnx-sequence-case]")].map((li) => li.dataset.vnxSequenceCase),
    info: 0, // the number of the latest information request; older answers are dropped
  };

  wirePreconditions(form);
  if (dialog) wireSelection(form, dialog, state);
  renderChosen(form, state.names);

  form.addEventListener("submit", (event) => {
    event.preventDefault();
    submitSequence(form, state);
  });
}

// --- The selection dialog -----------------------------------------------

function wireSelection(form, dialog, state) {
  const chosen = dialog.querySelector("[data-vnx-case-chosen]");
  let draft = [];

  const render = () => {
    chosen.replaceChildren(...draft.map((name, i) => draftItem(name, i, draft.length)));
    dialog.querySelector("[data-vnx-case-chosen-empty]")?.classList.toggle("d-none", draft.length > 0);
  };

  dialog.addEventListener("show.bs.modal", () => {
    draft = [...state.names];
    render();
  });
  form.querySelector("[data-vnx-case-selection-open]")?.addEventListener("click", () => {
    // Without Bootstrap's script the dialog is not shown, but the draft is ready.
    draft = [...state.names];
    render();
  });

  dialog.addEventListener("click", (event) => {
    const add = event.target.closest("[data-vnx-case-add]");
    if (add) {
      draft.push(add.closest("[data-vnx-selectable-case]").dataset.vnxSelectableCase);
      render();
      return;
    }
    const item = event.target.closest("[data-vnx-draft-case]");
    if (!item) return;
    const i = Number(item.dataset.index);
    if (event.target.closest("[data-vnx-draft-up]") && i > 0) {
      [draft[i - 1], draft[i]] = [draft[i], draft[i - 1]];
    } else if (event.target.closest("[data-vnx-draft-down]") && i < draft.length - 1) {
      [draft[i + 1], draft[i]] = [draft[i], draft[i + 1]];
    } else if (event.target.closest("[data-vnx-draft-remove]")) {
      draft.splice(i, 1);
    } else {
      return;
    }
    render();
    // Keep the keyboard where it was.
    chosen.querySelector(`[data-index="${Math.min(i, draft.length - 1)}"] button`)?.focus();
  });

  dialog.querySelector("[data-vnx-case-selection-apply]").addEventListener("click", () => {
    state.names = [...draft];
    renderChosen(form, state.names);
    updateInfo(form, state);
    modal(dialog)?.hide();
  });
}

// One case in the dialog's order; the name goes in as text.
function draftItem(name, i, count) {
  const li = document.createElement("li");
  li.className = "vnx-list-item";
  li.dataset.vnxDraftCase = "";
  li.dataset.index = String(i);
  li.innerHTML = `
    <span class="vnx-version-badge" aria-hidden="true"></span>
    <span class="flex-grow-1 min-w-0 vnx-test-name"></span>
    <span class="btn-group btn-group-sm" role="group">
      <button type="button" class="btn btn-outline-secondary" data-vnx-draft-up><i class="bi bi-arrow-up" aria-hidden="true"></i></button>
      <button type="button" class="btn btn-outline-secondary" data-vnx-draft-down><i class="bi bi-arrow-down" aria-hidden="true"></i></button>
      <button type="button" class="btn btn-outline-danger" data-vnx-draft-remove><i class="bi bi-x-lg" aria-hidden="true"></i></button>
    </span>`;
  li.querySelector(".vnx-version-badge").textContent = String(i + 1);
  li.querySelector(".vnx-test-name").textContent = name;
  const [up, down, remove] = li.querySelectorAll("button");
  up.setAttribute("aria-label", `Move ${name} up`);
  down.setAttribute("aria-label", `Move ${name} down`);
  remove.setAttribute("aria-label", `Remove ${name} from the sequence`);
  up.disabled = i === 0;
  down.disabled = i === count - 1;
  return li;
}

// The chosen cases in the form, in order.
function renderChosen(form, names) {
  const list = form.querySelector("[data-vnx-sequence-cases]");
  list.replaceChildren(
    ...names.map((name) => {
      const li = document.createElement("li");
      li.className = "vnx-list-item";
      li.dataset.vnxSequenceCase = name;
      const span = document.createElement("span");
      span.className = "vnx-test-name";
      span.textContent = name;
      li.append(span);
      return li;
    }),
  );
  form.querySelector("[data-vnx-sequence-cases-empty]")?.classList.toggle("d-none", names.length > 0);
  const count = form.querySelector("[data-vnx-sequence-case-count]");
  if (count) count.textContent = String(names.length);
}

// --- What the cases share ----------------------------------------------

// The value of newTestcases: every name followed by "/".
export function caseNamesValue(names) {
  return names.map((n) => `${n}/`).join("");
}

async function updateInfo(form, state) {
  const box = form.querySelector("[data-vnx-sequence-info]");
  const busy = box.querySelector("[data-vnx-sequence-info-busy]");
  const error = box.querySelector("[data-vnx-sequence-info-error]");
  const ticket = ++state.info;
  busy.classList.remove("d-none");
  error.classList.add("d-none");
  box.setAttribute("aria-busy", "true");
  try {
    const response = await send(`${form.dataset.vnxSequenceBase}info`, { newTestcases: caseNamesValue(state.names) }, "GET");
    if (ticket !== state.info) return;
    if (!response.ok) {
      error.textContent = (await answerText(response)) || `The server answered ${response.status}.`;
      error.classList.remove("d-none");
      return;
    }
    renderInfo(box, await response.json());
  } catch {
    if (ticket !== state.info) return;
    error.textContent = "The shared versions and the duration cannot be calculated: the server cannot be reached.";
    error.classList.remove("d-none");
  } finally {
    if (ticket === state.info) {
      busy.classList.add("d-none");
      box.removeAttribute("aria-busy");
    }
  }
}

// The SequenceInfo document: {"Versions": {name: {"Name", "Variants": [{"Name"}]}}, "DurationHours", "DurationMin"}.
export function renderInfo(box, info) {
  box.querySelector("[data-vnx-sequence-duration]").textContent = `${info.DurationHours ?? 0} h ${info.DurationMin ?? 0} min`;
  const sut = box.querySelector("[data-vnx-sequence-sut]");
  const versions = Object.values(info.Versions || {});
  if (versions.length === 0) {
    const none = document.createElement("span");
    none.className = "text-body-secondary";
    none.textContent = "None shared";
    sut.replaceChildren(none);
    return;
  }
  const ul = document.createElement("ul");
  ul.className = "list-unstyled mb-0";
  for (const v of versions) {
    const li = document.createElement("li");
    const strong = document.createElement("strong");
    strong.textContent = v.Name;
    li.append(strong);
    const variants = (v.Variants || []).map((x) => x.Name);
    if (variants.length) li.append(`: ${variants.join(", ")}`);
    ul.append(li);
  }
  sut.replaceChildren(ul);
}

// --- Saving -------------------------------------------------------------

// A header value the server sends as it is: the bytes of its UTF-8 text,
// which fetch hands over one character per byte.
function rawText(value) {
  if (value === null) return null;
  try {
    return new TextDecoder("utf-8", { fatal: true }).decode(Uint8Array.from(value, (c) => c.charCodeAt(0)));
  } catch {
    return value;
  }
}

function sequenceValues(form, state) {
  const el = form.elements;
  const values = {
    inputTestSequenceName: el.inputTestSequenceName.value,
    inputTestSequenceDescription: el.inputTestSequenceDescription.value,
    inputTestSequencePreconditions: JSON.stringify(
      [...form.querySelectorAll("[data-vnx-precondition] span")].map((s) => s.textContent),
    ),
    inputTestSequenceTestCase: state.names.join("/"),
    inputTestSequenceLabels: JSON.stringify(
      [...form.querySelectorAll("[data-vnx-sequence-label]:checked")].map((b) => ({
        Name: b.dataset.vnxSequenceLabel,
        Description: b.dataset.description,
        Color: b.dataset.color,
      })),
    ),
  };
  if (form.dataset.vnxSequenceForm === "edit") {
    values.inputCommitMessage = el.inputCommitMessage.value;
    values.isMinor = el.isMinor.checked ? "true" : "false";
    values.editedVersion = el.editedVersion.value;
  }
  return values;
}

async function submitSequence(form, state) {
  const error = form.querySelector("[data-vnx-form-error]");
  const button = form.querySelector("button[type=submit]");
  const edit = form.dataset.vnxSequenceForm === "edit";
  error.classList.add("d-none");
  button.disabled = true;
  form.setAttribute("aria-busy", "true");
  try {
    const values = sequenceValues(form, state);
    // The edit names the sequence's row too, so that a rename another save
    // made meanwhile is refused (409) rather than answered as a sequence not
    // there.
    const row = form.dataset.vnxSequenceRow ? `?testId=${encodeURIComponent(form.dataset.vnxSequenceRow)}` : "";
    const target = edit
      ? fragmentURL(`${form.dataset.vnxSequencePath}update${row}`)
      : `${form.dataset.vnxSequenceBase}save`;
    const response = await send(target, values, edit ? "PUT" : "POST");
    if (!response.ok) {
      // The entries stay in the form, and the save goes on after the sign-in.
      if (await isSessionEnded(response)) return offerSignIn(error, () => submitSequence(form, state));
      error.textContent = (await answerText(response)) || `The server answered ${response.status}.`;
      error.classList.remove("d-none");
      error.focus();
      return;
    }
    if (edit) {
      const name = rawText(response.headers.get(NEW_NAME_HEADER)) ?? values.inputTestSequenceName;
      await loadAnswer(response, { push: false });
      history.pushState({ vnxFragment: true, target: "#tab-content" }, "", `${form.dataset.vnxSequenceBase}${segment(name)}/`);
      notify("The test sequence was saved.");
    } else {
      await loadAnswer(response);
      notify(`The test sequence ${values.inputTestSequenceName.trim()} was created.`);
    }
  } catch {
    error.textContent = "The server cannot be reached. Please try again.";
    error.classList.remove("d-none");
  } finally {
    button.disabled = false;
    form.removeAttribute("aria-busy");
  }
}
