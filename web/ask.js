// SPDX-License-Identifier: GPL-3.0-or-later
// A question before an act that cannot be undone (resigning, a draw offer,
// deleting a game): the page's own modal dialog, which leaves the clocks and
// the engine running, unlike the browser's confirm().

const $ = (id) => document.getElementById(id);

// Resolves true when the player answers yes (the button says yes), false on
// No, Escape or a click outside the question.
export function ask(question, yes) {
  const dialog = $('ask');
  $('ask-text').textContent = question;
  $('ask-yes').textContent = yes;
  return new Promise((resolve) => {
    const done = (answer) => {
      $('ask-yes').onclick = null;
      $('ask-no').onclick = null;
      dialog.onclose = null;
      if (dialog.open) dialog.close();
      resolve(answer);
    };
    $('ask-yes').onclick = () => done(true);
    $('ask-no').onclick = () => done(false);
    dialog.onclose = () => done(false);
    dialog.showModal();
    $('ask-no').focus();
  });
}
