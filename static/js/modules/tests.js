// The pages below a project: the project's tabs, the label filter of the
// test lists, the test case form (new and edit) with its step dialog and
// SUT version choice, the comment form and the editing of comments, tester
// assignment, the duplication dialog and the delete dialogs.
//
// The case form sends the whole case as one JSON document (TestCaseInput);
// creating is answered 303 to the case list fragment, which fetch follows
// and loadAnswer shows; editing is answered with the case page (fragment)
// and the header "newName".

import { FRAGMENT, fragmentURL, headerValue, segment, send } from "./http.js";
import { answerText, modal, notify, once, returnFocusOnHide, showAnswer } from "./dialogs.js";
import { loadAnswer, loadFragment } from "./fragments.js";
import { initTimeago } from "./timeago.js";
import { initials } from "./page.js";
import { isSessionEnded, offerSignIn, resumeAfterSignIn } from "./session.js";

const NEW_NAME_HEADER = "newName";

export function initTests(root = document) {
  markProjectTab();
  root.querySelectorAll("[data-vnx-label-filter]").forEach(wireLabelFilter);
  root.querySelectorAll("form[data-vnx-case-form]").forEach(wireCaseForm);
  root.querySelectorAll("form[data-vnx-comment-form]").forEach(wireCommentForm);
  root.querySelectorAll("form[data-vnx-tester-form]").forEach(wireTesterForm);
  root.querySelectorAll("[data-vnx-delete-button]").forEach(wireDeleteButton);
  root.querySelectorAll("form[data-vnx-duplicate-form]").forEach(wireDuplicateForm);
  root.querySelectorAll("[data-vnx-comment-list]").forEach(wireCommentEditing);
}

// Bootstrap ignores a hide while the dialog is still fading in, so a quick
// save left the step dialog open; such a hide waits until it is shown.
function hideModal(el) {
  if (el.dataset.vnxOpening) {
    el.addEventListener("shown.bs.modal", () => modal(el)?.hide(), { once: true });
    return;
  }
  modal(el)?.hide();
}

// The path of the project the page belongs to: "/owner/project", as sent.
function projectPath() {
  const parts = window.location.pathname.split("/");
  return parts.length >= 3 ? `/${parts[1]}/${parts[2]}` : "";
}

// The tab of the page: the path segment after the project's.
function markProjectTab() {
  const nav = document.querySelector("[data-vnx-project-tabs]");
  if (!nav) return;
  const part = window.location.pathname.split("/")[3] || "dashboard";
  const tab = part.startsWith("settings") ? "settings" : part;
  nav.querySelectorAll("[data-vnx-project-tab]").forEach((a) => {
    if (a.dataset.vnxProjectTab === tab) a.setAttribute("aria-current", "page");
    else a.removeAttribute("aria-current");
    a.classList.toggle("active", a.dataset.vnxProjectTab === tab);
  });
  wireTabStrip(nav);
  showCurrentTab(nav);
}

// Where the tabs are wider than the window, their strip scrolls: its edges
// show whether more tabs lie beyond them.
function wireTabStrip(nav) {
  const strip = nav.querySelector(":scope > .nav");
  if (!strip) return;
  const mark = () => {
    const end = strip.scrollWidth - strip.clientWidth;
    nav.classList.toggle("vnx-more-before", strip.scrollLeft > 1);
    nav.classList.toggle("vnx-more-after", strip.scrollLeft < end - 1);
  };
  if (once(nav)) {
    strip.addEventListener("scroll", mark, { passive: true });
    window.addEventListener("resize", mark);
  }
  mark();
}

// The current tab is scrolled into the strip's view, in its middle where
// there is room; the page itself does not move.
function showCurrentTab(nav) {
  const strip = nav.querySelector(":scope > .nav");
  const current = nav.querySelector("[data-vnx-project-tab][aria-current]");
  if (!strip || !current || strip.scrollWidth <= strip.clientWidth) return;
  const box = strip.getBoundingClientRect();
  const tab = current.getBoundingClientRect();
  if (tab.left >= box.left + 40 && tab.right <= box.right - 40) return;
  strip.scrollLeft += tab.left - box.left - (box.width - tab.width) / 2;
}

// --- Label filter -------------------------------------------------------

function wireLabelFilter(box) {
  if (!once(box)) return;
  box.addEventListener("click", (event) => {
    const toggle = event.target.closest("[data-vnx-label]");
    const clear = event.target.closest("[data-vnx-label-clear]");
    if (!toggle && !clear) return;
    if (toggle) toggle.setAttribute("aria-pressed", toggle.getAttribute("aria-pressed") === "true" ? "false" : "true");
    const chosen = clear
      ? []
      : [...box.querySelectorAll("[data-vnx-label][aria-pressed='true']")].map((b) => b.dataset.vnxLabel);
    const url = new URL(window.location.pathname, window.location.href);
    if (chosen.length) url.searchParams.set("filter", JSON.stringify(chosen));
    // The list comes anew with its filter: focus stays on the same toggle.
    const label = toggle?.dataset.vnxLabel;
    loadFragment(url.pathname + url.search).then(() => {
      if (label === undefined) return;
      const again = [...document.querySelectorAll("[data-vnx-label-filter] [data-vnx-label]")].find((b) => b.dataset.vnxLabel === label);
      again?.focus();
    });
  });
}

// --- Test case form -----------------------------------------------------

function wireCaseForm(form) {
  if (!once(form)) return;
  const root = form.closest("#tab-content") || document;
  const list = form.querySelector("[data-vnx-step-list]");
  const dialog = root.querySelector("[data-vnx-step-dialog]");
  let editing = null; // the step item the dialog changes, null for a new one

  list.querySelectorAll("[data-vnx-step]").forEach((li) => renderStep(li, li.dataset.stepAction, li.dataset.stepExpected));
  updateSteps(form);

  const add = form.querySelector("[data-vnx-step-add]");
  add.addEventListener("click", () => {
    editing = null;
    if (dialog) returnFocusOnHide(dialog, add);
    openStepDialog(dialog, "New step", "", "");
  });
  list.addEventListener("click", (event) => {
    const li = event.target.closest("[data-vnx-step]");
    if (!li) return;
    if (event.target.closest("[data-vnx-step-edit]")) {
      editing = li;
      // Saving renders the step anew: focus goes back to its new button.
      if (dialog) returnFocusOnHide(dialog, () => li.querySelector("[data-vnx-step-edit]"));
      openStepDialog(dialog, `Step ${[...list.children].indexOf(li) + 1}`, li.dataset.stepAction, li.dataset.stepExpected);
    } else if (event.target.closest("[data-vnx-step-remove]")) {
      const next = li.nextElementSibling || li.previousElementSibling;
      li.remove();
      (next?.querySelector("[data-vnx-step-remove]") || add).focus();
    } else if (event.target.closest("[data-vnx-step-up]") && li.previousElementSibling) {
      keepFocus(event.target, () => li.previousElementSibling.before(li));
    } else if (event.target.closest("[data-vnx-step-down]") && li.nextElementSibling) {
      keepFocus(event.target, () => li.nextElementSibling.after(li));
    }
    updateSteps(form);
  });
  dialog?.querySelector("form").addEventListener("submit", (event) => {
    event.preventDefault();
    // One step for each opening of the dialog: a second click on "Save
    // step" while it closes adds nothing.
    if (!dialog.dataset.vnxStepOpen) return;
    const action = dialog.querySelector("[name=action]").value;
    const expected = dialog.querySelector("[name=expected]").value;
    const error = dialog.querySelector("[data-vnx-step-error]");
    if (action.trim() === "") {
      error.classList.remove("d-none");
      return;
    }
    error.classList.add("d-none");
    let li = editing;
    if (!li) {
      li = document.createElement("li");
      li.className = "vnx-step";
      li.dataset.vnxStep = "";
      list.append(li);
    }
    delete dialog.dataset.vnxStepOpen;
    renderStep(li, action, expected);
    updateSteps(form);
    hideModal(dialog);
  });

  wirePreconditions(form);
  wireSUTChoice(form, root);

  form.addEventListener("submit", (event) => {
    event.preventDefault();
    submitCase(form);
  });
}

// Moving a step takes its item out of the page for a moment, which drops
// the focus of the button that moved it; the button gets it back.
function keepFocus(target, move) {
  const button = target.closest("button");
  move();
  button?.focus();
}

function openStepDialog(dialog, title, action, expected) {
  if (!dialog) return;
  dialog.querySelector("[data-vnx-step-dialog-title]").textContent = title;
  dialog.querySelector("[name=action]").value = action;
  dialog.querySelector("[name=expected]").value = expected;
  dialog.querySelector("[data-vnx-step-error]").classList.add("d-none");
  dialog.dataset.vnxOpening = "true";
  dialog.dataset.vnxStepOpen = "true";
  // At the end of its fade the dialog takes the focus to itself: it goes
  // back to the field the user went to meanwhile, or to Action, so that
  // nothing typed lands in another field.
  let typing = null;
  const follow = (event) => {
    if (event.target.matches("input, textarea")) typing = event.target;
  };
  dialog.addEventListener("focusin", follow);
  dialog.addEventListener(
    "shown.bs.modal",
    () => {
      delete dialog.dataset.vnxOpening;
      dialog.removeEventListener("focusin", follow);
      (typing ?? dialog.querySelector("[name=action]")).focus();
    },
    { once: true },
  );
  modal(dialog)?.show();
}

// Fills a step item; the texts go in as text, never as markup. They are
// kept in data-step-action and data-step-expected: a data attribute named
// like a URL attribute ("data-action") would reach the page as a URL.
function renderStep(li, action, expected) {
  li.dataset.stepAction = action ?? "";
  li.dataset.stepExpected = expected ?? "";
  li.innerHTML = `
    <div class="vnx-step-part"><div class="vnx-step-label">Action</div><div class="vnx-step-text" data-part="action"></div></div>
    <div class="vnx-step-part"><div class="vnx-step-label">Expected result</div><div class="vnx-step-text" data-part="expected"></div></div>
    <div class="vnx-step-tools btn-group btn-group-sm" role="group" aria-label="Step">
      <button type="button" class="btn btn-outline-secondary" data-vnx-step-up aria-label="Move up"><i class="bi bi-arrow-up" aria-hidden="true"></i></button>
      <button type="button" class="btn btn-outline-secondary" data-vnx-step-down aria-label="Move down"><i class="bi bi-arrow-down" aria-hidden="true"></i></button>
      <button type="button" class="btn btn-outline-secondary" data-vnx-step-edit aria-label="Edit the step"><i class="bi bi-pencil" aria-hidden="true"></i></button>
      <button type="button" class="btn btn-outline-danger" data-vnx-step-remove aria-label="Remove the step"><i class="bi bi-trash" aria-hidden="true"></i></button>
    </div>`;
  li.querySelector("[data-part=action]").textContent = li.dataset.stepAction;
  li.querySelector("[data-part=expected]").textContent = li.dataset.stepExpected || "—";
}

function updateSteps(form) {
  const list = form.querySelector("[data-vnx-step-list]");
  form.querySelector("[data-vnx-step-empty]")?.classList.toggle("d-none", list.children.length > 0);
  // Each row's buttons name their step, by its place and its action.
  [...list.children].forEach((li, i) => {
    const step = `step ${i + 1}`;
    const text = shortText(li.dataset.stepAction);
    const named = (what) => (text ? `${what}: ${text}` : what);
    li.querySelector(".vnx-step-tools")?.setAttribute("aria-label", `Step ${i + 1}`);
    li.querySelector("[data-vnx-step-up]")?.setAttribute("aria-label", named(`Move ${step} up`));
    li.querySelector("[data-vnx-step-down]")?.setAttribute("aria-label", named(`Move ${step} down`));
    li.querySelector("[data-vnx-step-edit]")?.setAttribute("aria-label", named(`Edit ${step}`));
    li.querySelector("[data-vnx-step-remove]")?.setAttribute("aria-label", named(`Remove ${step}`));
  });
}

// A text as a button's name shows it: on one line, cut after 60 characters.
function shortText(text) {
  const line = (text ?? "").replace(/\s+/g, " ").trim();
  return line.length > 60 ? `${line.slice(0, 59)}…` : line;
}

// Each precondition's remove button names it, by its place and its text.
function updatePreconditions(list) {
  [...list.querySelectorAll("[data-vnx-precondition]")].forEach((li, i) => {
    const text = shortText(li.querySelector("span")?.textContent);
    const what = `Remove precondition ${i + 1}`;
    li.querySelector("[data-vnx-precondition-remove]")?.setAttribute("aria-label", text ? `${what}: ${text}` : what);
  });
}

// The preconditions of a case or sequence form: added by the input's text,
// removed by their buttons; the texts go in as text.
export function wirePreconditions(form) {
  const list = form.querySelector("[data-vnx-precondition-list]");
  const input = form.querySelector("[data-vnx-precondition-input]");
  updatePreconditions(list);
  const add = () => {
    const text = input.value.trim();
    if (!text) return;
    const li = document.createElement("li");
    li.className = "vnx-precondition";
    li.dataset.vnxPrecondition = "";
    li.innerHTML = `<span></span><button type="button" class="btn btn-sm btn-link text-danger" data-vnx-precondition-remove aria-label="Remove the precondition"><i class="bi bi-x-lg" aria-hidden="true"></i></button>`;
    li.querySelector("span").textContent = text;
    list.append(li);
    updatePreconditions(list);
    input.value = "";
    input.focus();
  };
  // The second click of a double click is the same intent as the first.
  form.querySelector("[data-vnx-precondition-add]").addEventListener("click", (event) => {
    if (event.detail < 2) add();
  });
  input.addEventListener("keydown", (event) => {
    if (event.key === "Enter") {
      event.preventDefault();
      add();
    }
  });
  // The focus goes on to the next precondition's remove button, or the one
  // before, or the field when none is left. An added precondition moves
  // the field and its button down, so that the second click of a double
  // click on Add meets the new item's remove button: the second click of a
  // double click removes nothing.
  list.addEventListener("click", (event) => {
    if (!event.target.closest("[data-vnx-precondition-remove]") || event.detail > 1) return;
    const li = event.target.closest("[data-vnx-precondition]");
    const next = li.nextElementSibling || li.previousElementSibling;
    li.remove();
    updatePreconditions(list);
    (next?.querySelector("[data-vnx-precondition-remove]") || input).focus();
  });
}

// The SUT versions dialog: a variant implies its version; the choice of
// the edited version is checked at the start. A case applies to variants:
// the store links a version through its variants only, so a version ticked
// without a variant would not be saved. Such a version is left out of the
// summary and of what the form sends, the dialog says so beside it and,
// once more, when it is about to close (closed again, it unticks it); a
// version without variants cannot be ticked at all.
function wireSUTChoice(form, root) {
  const dialog = root.querySelector("[data-vnx-sut-dialog]");
  const summary = form.querySelector("[data-vnx-sut-summary]");
  if (!dialog) return;
  const chosen = root.querySelector("[data-vnx-sut-chosen]");
  if (chosen) {
    chosen.querySelectorAll("[data-version]").forEach((li) => {
      const set = dialog.querySelector(`[data-vnx-sut-version="${CSS.escape(li.dataset.version)}"]`);
      if (!set) return;
      set.querySelector("[data-vnx-sut-version-check]").checked = true;
      li.querySelectorAll("[data-variant]").forEach((v) => {
        const box = set.querySelector(`[data-vnx-sut-variant="${CSS.escape(v.dataset.variant)}"]`);
        if (box) box.checked = true;
      });
    });
  }
  const show = () => {
    markSUTChoice(dialog);
    const names = Object.values(sutVersions(dialog)).map((v) => `${v.Name} (${v.Variants.map((x) => x.Name).join(", ")})`);
    summary.textContent = names.length ? names.join("; ") : "None chosen";
  };
  // Every change of the list shows anew, also one the dialog's own
  // additions, renames and removals announce on the list itself.
  dialog.addEventListener("change", (event) => {
    const set = event.target.closest("[data-vnx-sut-version]");
    if (set) {
      const versionBox = set.querySelector("[data-vnx-sut-version-check]");
      if (event.target.matches("[data-vnx-sut-variant]") && event.target.checked) versionBox.checked = true;
      if (event.target === versionBox && !versionBox.checked) {
        set.querySelectorAll("[data-vnx-sut-variant]").forEach((b) => (b.checked = false));
      }
    }
    delete dialog.dataset.vnxSutWarned;
    show();
  });
  dialog.addEventListener("show.bs.modal", () => {
    delete dialog.dataset.vnxSutWarned;
    show();
  });
  dialog.addEventListener("hide.bs.modal", (event) => {
    if (event.target !== dialog) return;
    const loose = looseVersions(dialog);
    if (loose.length === 0) return;
    if (!dialog.dataset.vnxSutWarned) {
      event.preventDefault();
      dialog.dataset.vnxSutWarned = "true";
      warnLoose(dialog, loose);
      return;
    }
    // Closed once more: the lone versions are no choice, and the dialog no
    // longer shows them as one.
    loose.forEach((set) => (set.querySelector("[data-vnx-sut-version-check]").checked = false));
    delete dialog.dataset.vnxSutWarned;
    show();
  });
  show();
}

let sutHints = 0;

// The ticked versions of the dialog that have no variant ticked.
function looseVersions(dialog) {
  return [...dialog.querySelectorAll("[data-vnx-sut-version]")].filter(
    (set) =>
      set.querySelector("[data-vnx-sut-version-check]")?.checked && !set.querySelector("[data-vnx-sut-variant]:checked"),
  );
}

// The state of each version of the dialog: a version without variants
// cannot be ticked, a ticked one without a ticked variant says it is not
// saved so; the warning of the last close goes once nothing is loose.
function markSUTChoice(dialog) {
  dialog.querySelectorAll("fieldset[data-vnx-sut-version]").forEach((set) => {
    const box = set.querySelector("[data-vnx-sut-version-check]");
    if (!box) return;
    let hint = set.querySelector("[data-vnx-sut-hint]");
    if (!hint) {
      hint = document.createElement("div");
      hint.className = "form-text text-warning-emphasis ms-4 mt-0 mb-1";
      hint.id = `vnx-sut-hint-${++sutHints}`;
      hint.dataset.vnxSutHint = "";
      box.setAttribute("aria-describedby", hint.id);
    }
    // Below the variants, also below those added since.
    set.append(hint);
    const name = set.dataset.vnxSutVersion;
    const hasVariants = set.querySelector("[data-vnx-sut-variant]") !== null;
    box.disabled = !hasVariants;
    if (!hasVariants) box.checked = false;
    let text = "";
    if (!hasVariants) text = `${name} has no variants yet, so a test case cannot apply to it.`;
    else if (box.checked && !set.querySelector("[data-vnx-sut-variant]:checked")) {
      text = `Tick a variant of ${name}: without one, ${name} is not saved with the test case.`;
    }
    hint.textContent = text;
    hint.hidden = text === "";
  });
  const warning = dialog.querySelector("[data-vnx-sut-loose]");
  if (warning && looseVersions(dialog).length === 0) warning.remove();
}

function warnLoose(dialog, loose) {
  const names = loose.map((set) => set.dataset.vnxSutVersion);
  const list = names.length === 1 ? names[0] : `${names.slice(0, -1).join(", ")} and ${names[names.length - 1]}`;
  let warning = dialog.querySelector("[data-vnx-sut-loose]");
  if (!warning) {
    warning = document.createElement("div");
    warning.className = "alert alert-warning mt-3 mb-0";
    warning.setAttribute("role", "alert");
    warning.tabIndex = -1;
    warning.dataset.vnxSutLoose = "";
    dialog.querySelector("[data-vnx-sut-versions]").after(warning);
  }
  warning.textContent =
    names.length === 1
      ? `${list} has no variant ticked, so it will not be saved with the test case. Tick a variant of it, or close the dialog again to leave it out.`
      : `${list} have no variant ticked, so they will not be saved with the test case. Tick a variant of each, or close the dialog again to leave them out.`;
  warning.focus();
}

// The versions and variants chosen: only versions with a ticked variant,
// the only ones the case can be saved with.
function sutVersions(dialog) {
  const out = {};
  dialog?.querySelectorAll("[data-vnx-sut-version]").forEach((set) => {
    if (!set.querySelector("[data-vnx-sut-version-check]")?.checked) return;
    const variants = [...set.querySelectorAll("[data-vnx-sut-variant]:checked")].map((b) => ({ Name: b.dataset.vnxSutVariant }));
    if (variants.length === 0) return;
    const name = set.dataset.vnxSutVersion;
    out[name] = { Name: name, Variants: variants };
  });
  return out;
}

function wholeNumber(value) {
  const n = Number.parseInt(value, 10);
  return Number.isFinite(n) ? n : 0;
}

// The record TestCaseInput of the form.
export function caseInput(form) {
  const root = form.closest("#tab-content") || document;
  const el = form.elements;
  return {
    InputTestCaseName: el.inputTestCaseName.value,
    InputTestCaseDescription: el.inputTestCaseDescription.value,
    InputTestCasePreconditions: [...form.querySelectorAll("[data-vnx-precondition] span")].map((s) => s.textContent),
    InputTestCaseLabels: [...form.querySelectorAll("[data-vnx-case-label]:checked")].map((b) => ({
      Name: b.dataset.vnxCaseLabel,
      Description: b.dataset.description,
      Color: b.dataset.color,
    })),
    InputHours: wholeNumber(el.inputHours.value),
    InputMinutes: wholeNumber(el.inputMinutes.value),
    InputTestCaseSUTVersions: sutVersions(root.querySelector("[data-vnx-sut-dialog]")),
    InputSteps: [...form.querySelectorAll("[data-vnx-step]")].map((li, i) => ({
      ID: i + 1,
      Actual: li.dataset.stepAction,
      Expected: li.dataset.stepExpected,
    })),
  };
}

async function submitCase(form) {
  const error = form.querySelector("[data-vnx-form-error]");
  const button = form.querySelector("button[type=submit]");
  error.classList.add("d-none");
  button.disabled = true;
  form.setAttribute("aria-busy", "true");
  try {
    const input = caseInput(form);
    const edit = form.dataset.vnxCaseForm === "edit";
    // The edit names the version it was made on, so that an edit of a page
    // that another save overtook is refused (409) instead of undoing that
    // save.
    const body = edit
      ? {
          IsMinor: form.elements.isMinor.checked,
          InputCommitMessage: form.elements.inputCommitMessage.value,
          EditedVersion: wholeNumber(form.elements.editedVersion?.value),
          Data: input,
        }
      : input;
    // The paths the server escaped for the form, rather than the names
    // again: a name may hold characters that need escaping.
    const base = form.dataset.vnxCaseBase || `${projectPath()}/testcases/`;
    // The edit names the case's row too, so that a rename another save made
    // meanwhile is refused (409) rather than answered as a case not there.
    const row = form.dataset.vnxCaseRow ? `?testId=${encodeURIComponent(form.dataset.vnxCaseRow)}` : "";
    const target = edit ? fragmentURL(`${form.dataset.vnxCasePath || testPath()}update${row}`) : `${base}save`;
    const response = await fetch(target, {
      method: edit ? "PUT" : "POST",
      credentials: "same-origin",
      redirect: "follow",
      headers: { "Content-Type": "application/json" },
      body: JSON.stringify(body),
    });
    if (!response.ok) {
      // The entries stay in the form, and the save goes on after the sign-in.
      if (await isSessionEnded(response)) return offerSignIn(error, () => submitCase(form));
      error.textContent = (await answerText(response)) || `The server answered ${response.status}.`;
      error.classList.remove("d-none");
      error.focus();
      return;
    }
    if (edit) {
      const name = headerValue(response, NEW_NAME_HEADER) ?? input.InputTestCaseName;
      await loadAnswer(response, { push: false });
      history.pushState({ vnxFragment: true, target: "#tab-content" }, "", `${base}${segment(name)}/`);
      notify("The test case was saved.");
    } else {
      // Followed to the case list: the new case is in it.
      await loadAnswer(response);
      notify(`The test case ${input.InputTestCaseName.trim()} was created.`);
    }
  } catch {
    error.textContent = "The server cannot be reached. Please try again.";
    error.classList.remove("d-none");
  } finally {
    button.disabled = false;
    form.removeAttribute("aria-busy");
  }
}

// --- Comments, testers, deletion ----------------------------------------

// The test page's own path ("/owner/project/testcases/name/").
function testPath() {
  const parts = window.location.pathname.split("/");
  return parts.slice(0, 5).join("/") + "/";
}

function wireCommentForm(form) {
  if (!once(form)) return;
  form.addEventListener("submit", async (event) => {
    event.preventDefault();
    const text = form.elements.commentText.value;
    if (text.trim() === "" || form.dataset.vnxSending) return;
    // One comment for each intent: the button rests while it is sent.
    const button = form.querySelector("[type=submit]");
    form.dataset.vnxSending = "true";
    if (button) button.disabled = true;
    let response;
    try {
      response = await send(testPath(), { commentText: text }, "PUT");
    } catch {
      response = new Response("The server cannot be reached. Please try again.", { status: 503 });
    } finally {
      delete form.dataset.vnxSending;
      if (button) button.disabled = false;
    }
    if (!response.ok) {
      // The dialog offers the sign-in; the comment is sent after it.
      if (await isSessionEnded(response)) resumeAfterSignIn(form, () => form.requestSubmit());
      return showAnswer(response);
    }
    const section = form.closest(".vnx-comments");
    const list = section.querySelector("[data-vnx-comment-list]");
    const doc = new DOMParser().parseFromString(await response.text(), "text/html");
    const comment = doc.querySelector(".vnx-comment");
    if (comment) list.append(showComment(document.importNode(comment, true)));
    section.querySelector("[data-vnx-comment-empty]")?.remove();
    const count = section.querySelector("[data-vnx-comment-count]");
    if (count) count.textContent = String(list.children.length);
    form.reset();
  });
}

function wireTesterForm(form) {
  if (!once(form)) return;
  form.addEventListener("click", (event) => {
    const pick = event.target.closest("[data-vnx-tester-pick]");
    if (!pick) return;
    const input = form.elements.testers;
    const names = input.value.split(",").map((s) => s.trim()).filter(Boolean);
    if (!names.includes(pick.dataset.vnxTesterPick)) names.push(pick.dataset.vnxTesterPick);
    input.value = names.join(", ");
  });
  let assigned = null; // the notice of this form's last assignment
  form.addEventListener("submit", async (event) => {
    event.preventDefault();
    const names = form.elements.testers.value.split(",").map((s) => s.trim()).filter(Boolean);
    const error = form.querySelector("[data-vnx-form-error]");
    error.classList.add("d-none");
    // A new try speaks for itself: the notice of the one before goes.
    dismissNotice(assigned);
    assigned = null;
    let response;
    try {
      // As a fragment, a refusal is the error dialog's text alone.
      response = await send(`${testPath()}tester`, { newtesters: JSON.stringify(names), [FRAGMENT]: "true" }, "PUT");
    } catch {
      response = null;
    }
    if (!response?.ok) {
      error.textContent = response
        ? (await answerText(response)) || `The server answered ${response.status}.`
        : "The server cannot be reached. Please try again.";
      error.classList.remove("d-none");
      return;
    }
    modal(form.closest(".modal"))?.hide();
    assigned = names.length ? `Assigned ${names.join(", ")}.` : "No tester assigned.";
    notify(assigned);
    await showTesters();
  });
}

// Takes away the notice of that text, if it is still shown.
function dismissNotice(text) {
  if (!text) return;
  document.querySelectorAll(".toast").forEach((toast) => {
    if (toast.querySelector(".toast-body")?.textContent === text) toast.remove();
  });
}

// The Details name the testers with an open task: read anew from the
// page after an assignment, so that they agree with it.
async function showTesters() {
  const shown = document.querySelector("[data-vnx-testers]");
  if (!shown) return;
  try {
    const response = await fetch(fragmentURL(window.location.href), { credentials: "same-origin" });
    if (!response.ok) return;
    const doc = new DOMParser().parseFromString(await response.text(), "text/html");
    const fresh = doc.querySelector("[data-vnx-testers]");
    if (fresh) shown.replaceChildren(...[...fresh.childNodes].map((n) => document.importNode(n, true)));
  } catch {
    // The Details show the assignment after the next load of the page.
  }
}

function wireDeleteButton(button) {
  if (!once(button)) return;
  button.addEventListener("click", async () => {
    const dialog = button.closest(".modal");
    const url = dialog?.dataset.vnxDelete || testPath();
    const response = await send(url, { [FRAGMENT]: "true" }, "DELETE");
    modal(dialog)?.hide();
    if (!response.ok) return showAnswer(response);
    await loadAnswer(response);
    const name = dialog?.dataset.vnxDeleteName;
    notify(name ? `Deleted “${name}”.` : "Deleted.");
  });
}

// A comment the server answered with, made to look as the page's own: its
// time as the rest of the page shows times, its avatar with the initials.
function showComment(node) {
  initTimeago(node);
  node.querySelectorAll("[data-vnx-initials]").forEach((el) => (el.textContent = initials(el.dataset.vnxInitials)));
  return node;
}

// The author of a comment edits its text in place; the answer is the edited
// comment, which takes the old one's place.
function wireCommentEditing(list) {
  if (!once(list)) return;
  list.addEventListener("click", (event) => {
    const edit = event.target.closest("[data-vnx-comment-edit]");
    if (edit) openCommentEditor(edit.closest(".vnx-comment"), edit);
  });
}

function openCommentEditor(comment, editButton) {
  if (!comment || comment.querySelector("form[data-vnx-comment-edit-form]")) return;
  const text = comment.querySelector("[data-vnx-comment-text]");
  const source = comment.querySelector("template[data-vnx-comment-source]");
  const form = document.createElement("form");
  form.dataset.vnxCommentEditForm = "";
  form.noValidate = true;
  const label = document.createElement("label");
  label.className = "visually-hidden";
  label.htmlFor = `vnx-comment-edit-${comment.dataset.vnxComment}`;
  label.textContent = "Comment";
  const area = document.createElement("textarea");
  area.className = "form-control mb-2";
  area.id = label.htmlFor;
  area.name = "commentText";
  area.rows = 3;
  area.value = source ? source.content.textContent : text.textContent;
  const error = document.createElement("div");
  error.className = "alert alert-danger d-none";
  error.setAttribute("role", "alert");
  const buttons = document.createElement("div");
  buttons.className = "d-flex gap-2 justify-content-end";
  const cancel = document.createElement("button");
  cancel.type = "button";
  cancel.className = "btn btn-link text-decoration-none";
  cancel.textContent = "Cancel";
  const save = document.createElement("button");
  save.type = "submit";
  save.className = "btn btn-primary";
  save.textContent = "Save";
  buttons.append(cancel, save);
  form.append(label, area, error, buttons);

  text.hidden = true;
  editButton.hidden = true;
  text.after(form);
  area.focus();
  const close = () => {
    form.remove();
    text.hidden = false;
    editButton.hidden = false;
    editButton.focus();
  };
  cancel.addEventListener("click", close);
  form.addEventListener("submit", async (event) => {
    event.preventDefault();
    save.disabled = true;
    form.setAttribute("aria-busy", "true");
    try {
      const response = await send(`${projectPath()}/comment`, {
        commentId: comment.dataset.vnxComment,
        commentText: area.value,
      }, "PUT");
      if (!response.ok) {
        error.textContent = (await answerText(response)) || `The server answered ${response.status}.`;
        error.classList.remove("d-none");
        return;
      }
      const doc = new DOMParser().parseFromString(await response.text(), "text/html");
      const edited = doc.querySelector(".vnx-comment");
      if (!edited) return close();
      const node = showComment(document.importNode(edited, true));
      comment.replaceWith(node);
      node.querySelector("[data-vnx-comment-edit]")?.focus();
      notify("The comment was saved.");
    } catch {
      error.textContent = "The server cannot be reached. Please try again.";
      error.classList.remove("d-none");
    } finally {
      save.disabled = false;
      form.removeAttribute("aria-busy");
    }
  });
}

// The copy's page is shown in place of the source's, and the address bar
// names the copy.
function wireDuplicateForm(form) {
  if (!once(form)) return;
  form.addEventListener("submit", async (event) => {
    event.preventDefault();
    const error = form.querySelector("[data-vnx-form-error]");
    const button = form.querySelector("[type=submit]");
    const name = form.elements.inputTestCaseName.value;
    error.classList.add("d-none");
    button.disabled = true;
    form.setAttribute("aria-busy", "true");
    try {
      const response = await send(`${testPath()}duplicate`, {
        inputTestCaseName: name,
        version: form.elements.version.value,
        [FRAGMENT]: "true",
      });
      if (!response.ok) {
        error.textContent = (await answerText(response)) || `The server answered ${response.status}.`;
        error.classList.remove("d-none");
        return;
      }
      const copy = headerValue(response, NEW_NAME_HEADER) ?? name;
      // The dialog lies in the content that the copy's page replaces: it
      // is closed first, so that no backdrop stays behind.
      const dialog = form.closest(".modal");
      if (dialog?.classList.contains("show")) {
        await new Promise((done) => {
          dialog.addEventListener("hidden.bs.modal", done, { once: true });
          hideModal(dialog);
        });
      }
      await loadFragment(`${projectPath()}/testcases/${segment(copy)}/`);
      notify(`The copy ${copy} was created.`);
    } catch {
      error.textContent = "The server cannot be reached. Please try again.";
      error.classList.remove("d-none");
    } finally {
      button.disabled = false;
      form.removeAttribute("aria-busy");
    }
  });
}
