// The page script of Vorantis. Every page loads this module; it wires the
// parts below to the markup through data-vnx-* attributes, so pages need no
// script of their own.
//
//   modules/http.js       form values, requests, answer headers, fragments
//   modules/dialogs.js    error answers and short notices
//   modules/session.js    the sign-in dialog and sign-out
//   modules/fragments.js  tabs loaded as fragments, 303 redirects to fragments
//   modules/forms.js      the action forms (new project, group, account, settings)
//   modules/markdown.js   the Markdown preview through /markdown and /sanitize
//   modules/timeago.js    relative times of the "+0000" stamps
//   modules/page.js       navigation state, filters, initials, the site-wide message

import { initSession } from "./modules/session.js";
import { initFragments } from "./modules/fragments.js";
import { initForms } from "./modules/forms.js";
import { initMarkdownEditors } from "./modules/markdown.js";
import { initTimeago } from "./modules/timeago.js";
import { initPage } from "./modules/page.js";

function init(root = document) {
  initPage(root);
  initTimeago(root);
  initMarkdownEditors(root);
  initForms(root);
}

initSession();
initFragments(init);
init();
