// Enter in a single-line field of a form marked data-vnx-enter-next moves
// on to the next field, as Tab would, instead of sending the form half
// filled in: the browser would otherwise submit a test case without its
// steps the moment Enter ends its name. From the last field Enter moves to
// the form's submit button, where a second Enter sends the form on purpose.
//
// A field that gives Enter a meaning of its own (adding a precondition)
// handles the key on the field itself and calls preventDefault; such keys
// are left alone here. Text areas keep Enter for new lines.

// Input types that are controls rather than fields: Enter keeps its own
// meaning on them.
const CONTROLS = new Set(["submit", "button", "reset", "image", "file"]);

export function initEnterKey(root = document) {
  root.querySelectorAll("form[data-vnx-enter-next]").forEach((form) => {
    if (form.dataset.vnxEnterWired) return;
    form.dataset.vnxEnterWired = "true";
    form.addEventListener("keydown", (event) => onKeyDown(form, event));
  });
}

function onKeyDown(form, event) {
  if (event.key !== "Enter" || event.defaultPrevented || event.isComposing) return;
  const field = event.target;
  if (!(field instanceof HTMLInputElement) || CONTROLS.has(field.type)) return;
  event.preventDefault();
  nextStop(form, field)?.focus();
}

function reachable(el) {
  return !el.disabled && el.tabIndex >= 0 && el.type !== "hidden" && el.getClientRects().length > 0;
}

// The next field after the given one in the form, in document order, or
// the form's submit button when it is the last.
function nextStop(form, field) {
  const fields = [...form.querySelectorAll("input, select, textarea")].filter(
    (el) => (el === field || reachable(el)) && !CONTROLS.has(el.type),
  );
  const after = fields[fields.indexOf(field) + 1];
  if (after) return after;
  return [...form.querySelectorAll("button[type=submit], input[type=submit]")].find(reachable) ?? null;
}
