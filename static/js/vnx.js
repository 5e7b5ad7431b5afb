// The page script of Vorantis. Every page loads this module; it wires the
// parts below to the markup through data-vnx-* attributes, so pages need no
// script of their own.
//
//   modules/http.js       form values, requests, answer headers, fragments
//   modules/dialogs.js    error answers and short notices
//   modules/carried-notice.js  a notice shown after the reload of a saved page
//   modules/session.js    the sign-in dialog and sign-out
//   modules/fragments.js  tabs loaded as fragments, 303 redirects to fragments
//   modules/forms.js      the action forms (new project, group, account, settings)
//   modules/enter-key.js  Enter in a single-line field moves on instead of sending the form
//   modules/markdown.js   the Markdown preview through /markdown and /sanitize
//   modules/timeago.js    relative times of the "+0000" stamps
//   modules/page.js       navigation state, filters, initials, the site-wide message
//   modules/execution.js  the execution wizard: its state, timer, uploads and saving
//   modules/protocol-list.js  the protocol list's choice and the chosen test's protocols
//   modules/print.js      the printable protocol pages
//   modules/tests.js      project tabs, label filter, test case form, comments, testers, deletion
//   modules/tasks.js      the task list's tabs and done buttons
//   modules/sequences.js  the test sequence form with its case selection and shared SUT versions
//   modules/labels.js     label colours and the label dialogs of projects and tests
//   modules/sut-versions.js  adding SUT versions and variants from the SUT dialog
//   modules/settings.js   a project's settings tabs, its form and image, its roles table
//   modules/members.js    adding members, their roles, removing them

import { initSession } from "./modules/session.js";
import { initFragments } from "./modules/fragments.js";
import { initForms } from "./modules/forms.js";
import { initEnterKey } from "./modules/enter-key.js";
import { initMarkdownEditors } from "./modules/markdown.js";
import { initTimeago } from "./modules/timeago.js";
import { initPage } from "./modules/page.js";
import { initExecution } from "./modules/execution.js";
import { initProtocolList } from "./modules/protocol-list.js";
import { initPrint } from "./modules/print.js";
import { initTests } from "./modules/tests.js";
import { initSequences } from "./modules/sequences.js";
import { initTasks } from "./modules/tasks.js";
import { initLabels } from "./modules/labels.js";
import { initSUTVersions } from "./modules/sut-versions.js";
import { initSettings } from "./modules/settings.js";
import { initMembers } from "./modules/members.js";
import { showCarriedNotice } from "./modules/carried-notice.js";

function init(root = document) {
  initPage(root);
  initTimeago(root);
  initMarkdownEditors(root);
  initForms(root);
  initEnterKey(root);
  initExecution(root);
  initProtocolList(root);
  // Before the tests' deletion dialogs: the project's own is wired there.
  initSettings(root, init);
  initMembers(root);
  initPrint(root);
  initTests(root);
  initSequences(root);
  initTasks(root);
  initLabels(root);
  initSUTVersions(root);
}

initSession();
initFragments(init);
init();
showCarriedNotice();
