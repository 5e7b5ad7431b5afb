// A notice that outlives a reload. A page that reloads itself to show what
// was saved (the project's frame after its settings, the site-wide message
// after the system settings) leaves its notice for the page that comes,
// which shows it once.

import { notify } from "./dialogs.js";

const KEY = "vnx-carried-notice";

export function notifyAfterReload(message) {
  try {
    sessionStorage.setItem(KEY, message);
  } catch {
    // Without storage the notice shows now, for the moment before the reload.
    notify(message);
  }
}

export function showCarriedNotice() {
  let message = null;
  try {
    message = sessionStorage.getItem(KEY);
    sessionStorage.removeItem(KEY);
  } catch {
    return;
  }
  if (message) notify(message);
}
