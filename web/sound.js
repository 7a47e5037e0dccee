// SPDX-License-Identifier: GPL-3.0-or-later
// A short click on every move, made with Web Audio so that the page needs no
// sound files. Browsers let audio start only after a user's gesture: the
// context is made when sound is first switched on.

let context = null;

export function enableSound() {
  if (context) return;
  const AudioContext = window.AudioContext || window.webkitAudioContext;
  if (AudioContext) context = new AudioContext();
}

// A lower, longer note for a capture.
export function moveSound(capture = false) {
  if (!context) return;
  const now = context.currentTime;
  const tone = context.createOscillator();
  const gain = context.createGain();
  tone.type = 'triangle';
  tone.frequency.value = capture ? 220 : 440;
  gain.gain.setValueAtTime(0.25, now);
  gain.gain.exponentialRampToValueAtTime(0.001, now + (capture ? 0.18 : 0.09));
  tone.connect(gain).connect(context.destination);
  tone.start(now);
  tone.stop(now + 0.2);
}
