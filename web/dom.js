// SPDX-License-Identifier: GPL-3.0-or-later
// The page's small helpers: its elements by id, what it says to screen
// readers, and a copy to the clipboard.

export const $ = (id) => document.getElementById(id);

export function announce(text) {
  $('announce').textContent = text;
}

// Copies text; with no clipboard permission the field is left selected for
// a copy by hand. Says what it did on button.
export async function copyText(text, button, field = null) {
  const label = button.dataset.label || button.textContent;
  button.dataset.label = label;
  let copied = false;
  try {
    await navigator.clipboard.writeText(text);
    copied = true;
  } catch {
    if (field) {
      field.select();
      copied = document.execCommand('copy');
    }
  }
  button.textContent = copied ? 'Copied' : label;
  announce(copied ? `${label.replace(/^Copy /, '')} copied` : 'Copying is not allowed here');
  setTimeout(() => { button.textContent = label; }, 1500);
}
