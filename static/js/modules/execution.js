// The execution wizard of a test case or a test sequence. The server keeps
// nothing between the pages of a run, so the wizard's state lives here, in
// the page: the protocol being filled in (and, in a sequence run, the
// sequence protocol), the time needed so far and the page numbers. Every
// page of the run is posted URL-encoded with fragment=true and the whole
// state to the path the page came from; the answer is the next page, which
// takes the place of the current one. At the save of a single case the
// server answers with a redirect to the case page, which is shown in the
// same way; in a sequence run the saves of the cases lead to the start page
// of the next case, and the last one to the sequence's summary.
//
// A run stays with the test it began on: every page names the test by its
// row ("testId", posted back on every page) and by the path of its name as
// it is now, which the next request goes to. A test renamed during the run
// is saved under its new name; one deleted is answered so, and the
// entries stay.
//
// Nothing typed is lost: while a run lasts its state and the page shown
// are kept in the tab's session storage, so a reload resumes at the same
// page with the entries made; leaving the run asks first; a request that
// fails says why and leaves the page and its entries as they were. The
// kept state is dropped when the run is saved or aborted.
//
// The clock runs from the Start of a run until its save: not on the page
// the run starts from (the start page of a case run alone or of a sequence
// run), and no more once the sequence's protocol is stored. A sequence
// run's later case start pages are part of the run, and count.
//
// Durations travel as {"hours","minutes","seconds"}; the server hands
// them out as {"Duration": nanoseconds}, and the state holds milliseconds.
// A step's result is written at its position in the step list, so going
// back and forth never adds a second one.

import { send } from "./http.js";
import { loadAnswer } from "./fragments.js";
import { SESSION_ENDED_EVENT, notify, returnFocusOnHide, showAnswer, showHTMLOrText } from "./dialogs.js";
import { applyStyles } from "./page.js";
import { SESSION_ENDED_TITLE, SIGNED_IN_EVENT, isSessionEnded } from "./session.js";

const NS_PER_MS = 1e6;
const STATE_KEY = "vnx-execution";
const PAGE_KEY = "vnx-execution-page";
const OFFLINE_TITLE = "The server could not be reached";
const OFFLINE_TEXT = "Your entries are kept on this page. Please check the connection and try again.";
const LEAVE_QUESTION = "Leave the execution? The results entered so far are not saved.";
const ENDED_TEXT =
  "You are no longer signed in: the server was restarted, or the session expired. Your entries are kept on " +
  "this page. Sign in again, and the execution goes on where it was.";
const SAVED_PARAM = "saved";
const BUTTONS = "[data-vnx-exec-start],[data-vnx-exec-next],[data-vnx-exec-back],[data-vnx-exec-save],[data-vnx-exec-finish]";

// The run in progress, or null; it survives the fragment loads of the run.
let run = null;
let ticker = null;
// Set when the page is loaded anew after a sign-in: the run is kept for the
// reload, which resumes it, so leaving asks nothing.
let resuming = false;

window.addEventListener("beforeunload", (event) => {
  if (!inProgress()) return;
  saveState();
  if (resuming) return;
  event.preventDefault();
  event.returnValue = "";
});
document.addEventListener(SIGNED_IN_EVENT, () => {
  if (!inProgress()) return;
  saveState();
  resuming = true;
});
// Registered before the fragment loader's own listener, so that a step back
// in the history that would replace the wizard can be declined.
window.addEventListener("popstate", (event) => {
  if (!inProgress() || window.location.pathname === run.startPath) return;
  if (window.confirm(LEAVE_QUESTION)) {
    dropRun();
    return;
  }
  event.stopImmediatePropagation();
  history.pushState({ vnxFragment: true, target: "#tab-content" }, "", run.startHref);
});
document.addEventListener("click", guardLinks, true);

export function initExecution(root = document) {
  const el = root.querySelector?.("[data-vnx-execution]") ?? (root.matches?.("[data-vnx-execution]") ? root : null);
  if (!el) {
    if (root === document || root.id === "tab-content") stopRun();
    return;
  }
  if (!run && el.dataset.vnxExecution === "start" && resume(el)) return;
  show(el);
}

// Takes the page into the run: a new run on the start page of a case or
// sequence, the next case of a sequence run on a case's start page inside
// it, the same run on every other page.
function show(el) {
  const page = el.dataset.vnxExecution;
  const kind = el.dataset.vnxExecKind;
  const inSequence = el.dataset.vnxExecInSequence === "true";
  const laterCase = page === "start" && kind === "case" && inSequence && run?.inSequence;
  if (page === "start") {
    if (laterCase) nextCase(el);
    else startRun(el);
  } else if (!run) {
    startRun(el);
  }
  followTest(el);
  run.el = el;
  run.page = page;
  run.pageStarted = performance.now();
  run.pageBefore = 0;
  if (page === "step") fillStep(el, Number(el.dataset.vnxExecStep));
  // The sequence's summary is shown once its protocol is stored.
  if (page === "summary" && kind === "sequence") run.finished = true;
  run.clock = (page !== "start" || laterCase) && !run.finished;
  tick();
  wire(el);
  showTime();
  if (run.finished) clearState();
  else savePage(el);
}

function readJSON(el, selector) {
  const script = el.querySelector(selector);
  if (!script) return null;
  try {
    return JSON.parse(script.textContent);
  } catch {
    return null;
  }
}

function caseProtocolOf(el) {
  const protocol = readJSON(el, "[data-vnx-exec-protocol]") || {};
  protocol.StepProtocols = Array.isArray(protocol.StepProtocols) ? protocol.StepProtocols : [];
  return protocol;
}

function startRun(el) {
  const kind = el.dataset.vnxExecKind || "case";
  const url = el.dataset.vnxExecUrl;
  run = {
    kind,
    url,
    leave: url.replace(/execute$/, ""),
    testId: el.dataset.vnxExecTestId || "",
    user: signedIn(),
    startPath: window.location.pathname,
    startHref: window.location.href,
    // The version of the case or sequence the page shows, posted on every
    // page; in a sequence run it chooses the sequence's version only, and
    // each case runs in its newest version, so a case's page never names it.
    version: kind === "case" && el.dataset.vnxExecInSequence === "true" ? null : el.dataset.vnxExecVersion,
    steps: Number(el.dataset.vnxExecSteps) || 0,
    caseNr: el.dataset.vnxExecCase,
    inSequence: el.dataset.vnxExecInSequence === "true",
    seqProtocol: readJSON(el, "[data-vnx-exec-seq-protocol]"),
    protocol: caseProtocolOf(el),
    // Time needed before this page, and the time outside the steps.
    neededMs: fromParts(el.dataset.vnxExecHours, el.dataset.vnxExecMinutes, el.dataset.vnxExecSeconds),
    otherMs: 0,
    paused: false,
    clock: false,
    busy: false,
    started: false,
    finished: false,
  };
}

// The display follows the clock while it runs.
function tick() {
  if (run?.clock && !ticker) ticker = setInterval(showTime, 500);
  if (!run?.clock && ticker) {
    clearInterval(ticker);
    ticker = null;
  }
}

// Each page names the run's test as it is now: the next request goes to its
// path, which a rename of the test during the run has changed.
function followTest(el) {
  const url = el.dataset.vnxExecUrl;
  if (url) {
    run.url = url;
    run.leave = url.replace(/execute$/, "");
  }
  if (el.dataset.vnxExecTestId) run.testId = el.dataset.vnxExecTestId;
}

// The start page of the next case of a sequence run: a new case protocol,
// the sequence protocol as the server handed it back with the saved case.
function nextCase(el) {
  run.protocol = caseProtocolOf(el);
  run.seqProtocol = readJSON(el, "[data-vnx-exec-seq-protocol]") ?? run.seqProtocol;
  run.steps = Number(el.dataset.vnxExecSteps) || 0;
  run.caseNr = el.dataset.vnxExecCase;
  run.otherMs = 0;
  run.neededMs = fromParts(el.dataset.vnxExecHours, el.dataset.vnxExecMinutes, el.dataset.vnxExecSeconds);
}

function stopRun() {
  run = null;
  if (ticker) clearInterval(ticker);
  ticker = null;
}

// Ends the run without saving it: nothing is kept for a reload.
function dropRun() {
  clearState();
  stopRun();
}

// A run is in progress from the first entry or request on until it is
// saved or dropped; a start page looked at and left loses nothing.
function inProgress() {
  return Boolean(run && run.started && !run.finished);
}

function signedIn() {
  return document.querySelector("[data-vnx-signed-in]")?.dataset.vnxSignedIn ?? "";
}

// --- Keeping the run for a reload ---

function storage() {
  try {
    return window.sessionStorage;
  } catch {
    return null;
  }
}

function stateOf() {
  const { el, busy, pageStarted, pageBefore, ...kept } = run;
  return { ...kept, pageMs: pageMs(), drafts: el ? draftsOf(el) : {} };
}

function saveState() {
  if (!inProgress()) return;
  try {
    storage()?.setItem(STATE_KEY, JSON.stringify(stateOf()));
  } catch {
    // A full or disabled storage only loses the resumption.
  }
}

function savePage(el) {
  try {
    // Kept without the styles the page script set: put back as markup, they
    // would be inline styles, which the content security policy refuses.
    // They are set again from the page's data when it is resumed.
    const copy = el.cloneNode(true);
    copy.removeAttribute("style");
    copy.querySelectorAll("[style]").forEach((styled) => styled.removeAttribute("style"));
    storage()?.setItem(PAGE_KEY, copy.outerHTML);
  } catch {
    // as above
  }
  saveState();
}

function clearState() {
  storage()?.removeItem(STATE_KEY);
  storage()?.removeItem(PAGE_KEY);
}

// The entries of the page as typed: texts, the chosen SUT, the anonymous
// choice and the chosen result.
function draftsOf(el) {
  const drafts = { fields: {} };
  el.querySelectorAll("textarea, input[data-vnx-exec-precondition]").forEach((f) => {
    if (f.id) drafts.fields[f.id] = f.value;
  });
  const sut = el.querySelector("[data-vnx-exec-sut]");
  if (sut) drafts.sut = sut.selectedIndex;
  const anonymous = el.querySelector("[data-vnx-exec-anonymous]");
  if (anonymous) drafts.anonymous = anonymous.checked;
  const result = el.querySelector("[data-vnx-exec-result]:checked");
  if (result) drafts.result = result.value;
  return drafts;
}

function restoreDrafts(el, drafts = {}) {
  for (const [id, value] of Object.entries(drafts.fields || {})) {
    const f = el.querySelector(`#${CSS.escape(id)}`);
    if (f) f.value = value;
  }
  const sut = el.querySelector("[data-vnx-exec-sut]");
  if (sut && Number.isInteger(drafts.sut) && drafts.sut < sut.options.length) sut.selectedIndex = drafts.sut;
  const anonymous = el.querySelector("[data-vnx-exec-anonymous]");
  if (anonymous && typeof drafts.anonymous === "boolean") anonymous.checked = drafts.anonymous;
  if (drafts.result !== undefined) {
    const radio = el.querySelector(`[data-vnx-exec-result][value="${Number(drafts.result) || 0}"]`);
    if (radio) radio.checked = true;
  }
}

// After a reload of the page the run started on: the page the run had
// reached takes the start page's place, with the entries made on it.
function resume(startEl) {
  const store = storage();
  let state = null;
  let html = null;
  try {
    state = JSON.parse(store?.getItem(STATE_KEY) || "null");
    html = store?.getItem(PAGE_KEY);
  } catch {
    state = null;
  }
  if (!state || !html) return false;
  if (state.startPath !== window.location.pathname || state.user !== signedIn()) {
    clearState();
    return false;
  }
  const holder = document.createElement("div");
  holder.innerHTML = html;
  const el = holder.querySelector("[data-vnx-execution]");
  if (!el) {
    clearState();
    return false;
  }
  startEl.replaceWith(el);
  applyStyles(el);
  const { pageMs: before, drafts, ...kept } = state;
  run = { ...kept, busy: false, el, pageStarted: performance.now(), pageBefore: Number(before) || 0 };
  run.clock = Boolean(kept.clock);
  tick();
  if (run.paused) {
    run.paused = false;
    togglePause(el.querySelector("[data-vnx-exec-timer-toggle]"));
  }
  if (run.page === "step") fillStep(el, Number(el.dataset.vnxExecStep));
  restoreDrafts(el, drafts);
  wire(el);
  showTime();
  el.dataset.vnxExecResumed = "";
  notify("The execution goes on where it was, with the entries made.", "info");
  return true;
}

// --- Leaving the run ---

// A link that would take the tester away from a run in progress asks first.
function guardLinks(event) {
  if (!inProgress() || event.defaultPrevented || event.button !== 0) return;
  const link = event.target.closest?.("a[href]");
  if (!link || (link.target && link.target !== "_self") || link.hasAttribute("download")) return;
  if (link.getAttribute("href").startsWith("#") || link.hasAttribute("data-bs-toggle")) return;
  if (event.metaKey || event.ctrlKey || event.shiftKey || event.altKey) return;
  const url = new URL(link.href, window.location.href);
  if (url.origin === window.location.origin && url.pathname === window.location.pathname && url.hash) return;
  if (window.confirm(LEAVE_QUESTION)) {
    dropRun();
    return;
  }
  event.preventDefault();
  event.stopPropagation();
}

// --- Time ---

function fromParts(h, m, s) {
  return ((Number(h) || 0) * 3600 + (Number(m) || 0) * 60 + (Number(s) || 0)) * 1000;
}

// {"hours","minutes","seconds"} of a span in milliseconds (whole seconds).
export function toParts(ms) {
  const total = Math.max(0, Math.floor(ms / 1000));
  return { hours: Math.floor(total / 3600), minutes: Math.floor(total / 60) % 60, seconds: total % 60 };
}

// A duration as the server writes it, in milliseconds.
function durationMs(d) {
  if (d && typeof d === "object" && "Duration" in d) return Number(d.Duration) / NS_PER_MS;
  if (d && typeof d === "object" && ("hours" in d || "minutes" in d || "seconds" in d)) {
    return fromParts(d.hours, d.minutes, d.seconds);
  }
  return 0;
}

// The protocol as it is posted: every duration as hours, minutes, seconds.
export function postedProtocol(protocol) {
  const copy = structuredClone(protocol);
  copy.OtherNeededTime = toParts(durationMs(copy.OtherNeededTime));
  copy.StepProtocols = (copy.StepProtocols || []).map((s) => ({ ...s, NeededTime: toParts(durationMs(s.NeededTime)) }));
  return copy;
}

// The sequence protocol as it is posted.
function postedSequence(protocol) {
  const copy = structuredClone(protocol);
  copy.OtherNeededTime = toParts(durationMs(copy.OtherNeededTime));
  return copy;
}

// Time spent on the current page, without the pauses; none while the
// clock stands.
function pageMs() {
  if (!run || !run.clock) return 0;
  return run.pageBefore + (run.paused ? 0 : performance.now() - run.pageStarted);
}

function showTime() {
  if (!run || !run.el) return;
  const t = toParts(run.neededMs + pageMs());
  const text = [t.hours, t.minutes, t.seconds].map((n) => String(n).padStart(2, "0")).join(":");
  run.el.querySelectorAll("[data-vnx-exec-timer]").forEach((e) => (e.textContent = text));
}

function togglePause(button) {
  if (!run || !button || !run.clock) return;
  if (run.paused) {
    run.paused = false;
    run.pageStarted = performance.now();
  } else {
    run.pageBefore = pageMs();
    run.paused = true;
  }
  button.textContent = run.paused ? "Continue" : "Pause";
  button.setAttribute("aria-pressed", String(run.paused));
  run.el.toggleAttribute("data-vnx-exec-paused", run.paused);
  showTime();
  saveState();
}

// --- The entries of the pages ---

function chosenResult(el) {
  const checked = el.querySelector("[data-vnx-exec-result]:checked");
  return checked ? Number(checked.value) : 0;
}

function fillStep(el, k) {
  const saved = run.protocol.StepProtocols[k - 1];
  if (!saved || !saved.Visited) return;
  el.querySelector("[data-vnx-exec-observed]").value = saved.ObservedBehavior || "";
  el.querySelector("[data-vnx-exec-comment]").value = saved.Comment || "";
  const radio = el.querySelector(`[data-vnx-exec-result][value="${Number(saved.Result) || 0}"]`);
  if (radio) radio.checked = true;
}

// Writes the step page's entries at the step's position.
function recordStep(el, k) {
  const list = run.protocol.StepProtocols;
  while (list.length < k) {
    list.push({ NeededTime: { Duration: 0 }, ObservedBehavior: "", Result: 0, Comment: "", Visited: false });
  }
  const before = durationMs(list[k - 1].NeededTime);
  list[k - 1] = {
    NeededTime: { Duration: (before + pageMs()) * NS_PER_MS },
    ObservedBehavior: el.querySelector("[data-vnx-exec-observed]").value,
    Result: chosenResult(el),
    Comment: el.querySelector("[data-vnx-exec-comment]").value,
    Visited: true,
  };
}

// The start page's entries: of the case protocol, or on the sequence's own
// start page of the sequence protocol.
function recordStart(el) {
  const p = el.dataset.vnxExecKind === "sequence" ? run.seqProtocol : run.protocol;
  if (!p) return;
  const option = el.querySelector("[data-vnx-exec-sut]")?.selectedOptions[0];
  p.SUTVersion = option?.dataset.version || "";
  p.SUTVariant = option?.dataset.variant || "";
  p.IsAnonymous = Boolean(el.querySelector("[data-vnx-exec-anonymous]")?.checked);
  el.querySelectorAll("[data-vnx-exec-precondition]").forEach((input) => {
    const entry = p.PreconditionResults?.[Number(input.dataset.vnxExecPrecondition)];
    if (entry) entry.Result = input.value;
  });
  if (p === run.seqProtocol) p.OtherNeededTime = { Duration: (durationMs(p.OtherNeededTime) + pageMs()) * NS_PER_MS };
  else run.otherMs += pageMs();
}

function recordSummary(el) {
  const p = run.protocol;
  p.Result = chosenResult(el);
  p.Comment = el.querySelector("[data-vnx-exec-comment]").value;
  p.OtherNeededTime = { Duration: (run.otherMs + pageMs()) * NS_PER_MS };
}

// --- Requests ---

// While a request runs, the page's buttons are disabled and the one that
// sent it shows a spinner; a failed request gives them back as they were.
function setBusy(el, button, busy) {
  el.toggleAttribute("aria-busy", busy);
  el.querySelectorAll(BUTTONS).forEach((b) => {
    if (busy) {
      b.dataset.vnxExecWasDisabled = String(b.disabled);
      b.disabled = true;
    } else {
      b.disabled = b.dataset.vnxExecWasDisabled === "true";
      delete b.dataset.vnxExecWasDisabled;
    }
  });
  button?.querySelector("[data-vnx-exec-spinner]")?.classList.toggle("d-none", !busy);
}

// Records the page's entries (record), posts the page the request comes
// from with the whole state and shows the answer: the next page, or after
// the save the case's or sequence's page. A failed request restores the
// state as it was before the entries were recorded, so that sending the
// page again counts its time once.
async function post(button, values, record = () => {}) {
  if (!run || run.busy) return false;
  const el = run.el;
  const before = structuredClone({ protocol: run.protocol, seqProtocol: run.seqProtocol, otherMs: run.otherMs });
  run.busy = true;
  run.started = true;
  setBusy(el, button, true);
  record();
  const neededBefore = run.neededMs + pageMs();
  const form = { fragment: "true", duration: JSON.stringify(toParts(neededBefore)), ...values };
  if (run.version) form.version = run.version;
  if (run.testId) form.testId = run.testId;
  if (el.dataset.vnxExecKind === "case") form.caseProtocol = JSON.stringify(postedProtocol(run.protocol));
  if (form.case === undefined && run.caseNr !== undefined && run.caseNr !== "" && Number(run.caseNr) >= 0) {
    form.case = run.caseNr;
  }
  if (run.inSequence) {
    form.isInSequenceExecution = "true";
    if (run.seqProtocol) form.seqProtocol = JSON.stringify(postedSequence(run.seqProtocol));
  }
  let shown = false;
  try {
    const response = await send(run.url, form, "POST");
    if (!response.ok) {
      if (await isSessionEnded(response)) showSessionEnded();
      else await showAnswer(response);
    } else if (response.redirected) {
      dropRun();
      shown = await loadAnswer(response);
      // The page of the test starts at its top, where its heading has the
      // focus, and the confirmation finds its place in that view.
      if (shown) {
        window.scrollTo({ top: 0, behavior: "instant" });
        confirmSaved(response);
      }
    } else {
      run.neededMs = neededBefore;
      shown = await loadAnswer(response, { push: false });
      if (shown) window.scrollTo({ top: 0, behavior: "instant" });
    }
  } catch {
    showHTMLOrText(OFFLINE_TEXT, false, OFFLINE_TITLE);
  } finally {
    if (run) run.busy = false;
  }
  if (!shown && run && run.el === el) {
    Object.assign(run, before);
    setBusy(el, button, false);
    saveState();
  }
  return shown;
}

// The save of a single case leads back to the case page (under the case's
// name as it is now), the number of the new protocol in "saved": say so,
// with the way to the protocol, and keep the number out of the address bar.
function confirmSaved(response) {
  const url = new URL(response.url, window.location.href);
  const casePath = url.pathname;
  const nr = url.searchParams.get(SAVED_PARAM);
  if (!/^\d+$/.test(nr ?? "")) return;
  const shown = new URL(window.location.href);
  if (shown.searchParams.has(SAVED_PARAM)) {
    shown.searchParams.delete(SAVED_PARAM);
    history.replaceState(history.state, "", shown.pathname + shown.search + shown.hash);
  }
  const protocol = casePath.replace(/\/testcases\/([^/]+)\/$/, `/protocols/testcases/$1/${nr}`);
  notify(`The protocol ${nr} was saved.`, "success", { href: protocol, text: "Show the protocol" });
}

function showSessionEnded() {
  const el = showHTMLOrText(ENDED_TEXT, false, SESSION_ENDED_TITLE);
  el.dataset.vnxSessionEnded = "";
  document.dispatchEvent(new CustomEvent(SESSION_ENDED_EVENT));
  const ok = el.querySelector(".modal-footer .btn-primary");
  if (!ok) return;
  ok.textContent = "Sign in";
  ok.removeAttribute("data-bs-dismiss");
  ok.setAttribute("data-vnx-sign-in-offer", "");
  const later = document.createElement("button");
  later.type = "button";
  later.className = "btn btn-outline-secondary";
  later.setAttribute("data-bs-dismiss", "modal");
  later.textContent = "Not now";
  ok.before(later);
  if (!window.bootstrap) later.addEventListener("click", () => el.remove());
}

function wire(el) {
  const k = Number(el.dataset.vnxExecStep);
  const kind = el.dataset.vnxExecKind;
  const on = (selector, handler) => {
    const button = el.querySelector(selector);
    button?.addEventListener("click", () => {
      if (!button.disabled && run && !run.busy) handler(button);
    });
  };
  el.querySelector("[data-vnx-exec-timer-toggle]")?.addEventListener("click", (e) => togglePause(e.currentTarget));
  on("[data-vnx-exec-start]", (b) =>
    post(b, kind === "sequence" ? { case: "0", step: "0" } : { step: "0" }, () => recordStart(el)),
  );
  on("[data-vnx-exec-next]", (b) => post(b, { step: String(k) }, () => recordStep(el, k)));
  on("[data-vnx-exec-back]", (b) => {
    if (run.page === "step") {
      if (k > 1) post(b, { step: String(k - 2) }, () => recordStep(el, k));
    } else {
      post(b, { step: String(Math.max(0, run.steps - 1)) }, () => (run.otherMs += pageMs()));
    }
  });
  on("[data-vnx-exec-save]", (b) => post(b, { step: String(run.steps + 1) }, () => recordSummary(el)));
  on("[data-vnx-exec-finish]", (b) => post(b, { case: "0", step: "1" }));
  el.querySelector("[data-vnx-exec-abort-confirm]")?.addEventListener("click", () => {
    const leave = run?.leave || el.dataset.vnxExecUrl.replace(/execute$/, "");
    dropRun();
    window.location.assign(leave);
  });
  el.querySelector("[data-vnx-exec-upload]")?.addEventListener("change", (e) => upload(el, e.currentTarget));
  const entered = () => {
    if (!run) return;
    run.started = true;
    saveState();
  };
  el.addEventListener("input", entered);
  el.addEventListener("change", entered);
}

// --- Uploads ---

function readAsDataURL(file) {
  return new Promise((resolve, reject) => {
    const reader = new FileReader();
    reader.onload = () => resolve(reader.result);
    reader.onerror = () => reject(reader.error);
    reader.readAsDataURL(file);
  });
}

function wrongFile(el, reason) {
  const dialog = el.querySelector("#wrong-file");
  if (!dialog) return;
  dialog.querySelector("[data-vnx-wrong-file-reason]").textContent = reason;
  returnFocusOnHide(dialog, el.querySelector("[data-vnx-exec-upload]"));
  if (window.bootstrap) window.bootstrap.Modal.getOrCreateInstance(dialog).show();
  else dialog.classList.add("d-block", "show");
}

// Sends the chosen file as a data URL and puts a link to the stored file
// into the text the input names.
async function upload(el, input) {
  const file = input.files?.[0];
  if (!file) return;
  const status = el.querySelector("[data-vnx-exec-upload-status]");
  const target = el.querySelector(input.dataset.vnxExecUpload);
  if (file.size === 0) {
    wrongFile(el, "The file is empty.");
    return;
  }
  if (status) status.textContent = `Uploading ${file.name} …`;
  try {
    const source = await readAsDataURL(file);
    const response = await send(input.dataset.vnxExecUploadUrl, { uploadSrc: source, uploadName: file.name });
    if (!response.ok) {
      if (status) status.textContent = "";
      wrongFile(el, `The server did not take the file (${response.status}).`);
      return;
    }
    const path = JSON.parse(await response.text());
    const name = file.name.replace(/[[\]]/g, "");
    const link = file.type.startsWith("image/") ? `![${name}](${encodeURI(path)})` : `[${name}](${encodeURI(path)})`;
    if (target) {
      const at = target.selectionEnd ?? target.value.length;
      const before = target.value.slice(0, at);
      const gap = before === "" || before.endsWith("\n") ? "" : "\n";
      target.value = `${before}${gap}${link}\n${target.value.slice(at)}`;
      target.dispatchEvent(new Event("input", { bubbles: true }));
    }
    if (status) {
      status.replaceChildren("Attached: ");
      const a = document.createElement("a");
      a.href = path;
      a.target = "_blank";
      a.rel = "noopener";
      a.textContent = file.name;
      a.dataset.vnxExecUploaded = "";
      status.append(a);
    }
  } catch {
    if (status) status.textContent = "";
    wrongFile(el, "The file could not be read or sent. Please check the connection and try again.");
  } finally {
    input.value = "";
  }
}
