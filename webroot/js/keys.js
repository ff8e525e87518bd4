// The page's keys: the grid, the strip above the phone's keyboard, the shortcuts and the media keys.
//
// A key acts when the finger lifts, so that a swipe that starts on it (the browser scrolls and cancels
// the pointer, or the finger moves off) sends nothing. Keys marked data-repeat repeat while held, after
// a delay, and the release then adds nothing. Each key follows its own finger, so that a thumb holding
// one key does not block a tap on another. A key of the grid takes the latched modifiers; a shortcut has
// its own (data-mods).
import { createModifierLatch } from './modifiers.js';

const REPEAT_DELAY_MS = 420;
const REPEAT_EVERY_MS = 90;
const TAP_SLOP_PX = 10;  // a finger that moves further on a key is scrolling, not tapping

// pressKey(vk, mods) sends one press.
export function createKeys({ root, queue, pressKey }) {
  const buttons = Array.from(root.querySelectorAll('button[data-vk]'));
  const latch = createModifierLatch(Array.from(root.querySelectorAll('.keys .mod[data-mod]')));
  let enabled = true;  // false once the link expired

  function setUp(button) {
    const vk = Number(button.dataset.vk);
    const repeats = button.hasAttribute('data-repeat');
    const ownMods = button.dataset.mods || '';
    const takesLatched = !!button.closest('.keygrid');
    let press = null;  // the finger holding the key: {id, x, y, timer, repeated, mods}
    const modsNow = () => (takesLatched ? latch.current() : ownMods);
    const used = () => { if (takesLatched) latch.clear(); };

    const release = () => {
      if (!press) return;
      clearTimeout(press.timer);
      if (press.repeated) used();
      press = null;
      button.classList.remove('is-down');
    };
    const repeat = () => {
      if (!press || !enabled) { release(); return; }
      press.repeated = true;
      // Held keys repeat, but never faster than the PC takes them.
      if (queue.backlog() < 2 && queue.state !== 'stopped') pressKey(vk, press.mods);
      press.timer = setTimeout(repeat, REPEAT_EVERY_MS);
    };

    button.addEventListener('mousedown', e => e.preventDefault());  // the focus (and phone keyboard) stays
    button.addEventListener('pointerdown', e => {
      if (press || e.button !== 0) return;
      e.preventDefault();
      press = { id: e.pointerId, x: e.clientX, y: e.clientY, timer: 0, repeated: false, mods: modsNow() };
      if (repeats) press.timer = setTimeout(repeat, REPEAT_DELAY_MS);
      button.classList.add('is-down');
    });
    button.addEventListener('pointermove', e => {
      if (press && e.pointerId === press.id && Math.hypot(e.clientX - press.x, e.clientY - press.y) > TAP_SLOP_PX) {
        release();
      }
    });
    button.addEventListener('pointerup', e => {
      if (!press || e.pointerId !== press.id) return;
      const tapped = !press.repeated;
      const mods = press.mods;
      release();
      if (tapped) { pressKey(vk, mods); used(); }
    });
    for (const type of ['pointercancel', 'pointerleave']) {
      button.addEventListener(type, e => { if (press && e.pointerId === press.id) release(); });
    }
    button.addEventListener('contextmenu', e => e.preventDefault());  // a long press must not open a menu
    // A click that follows a pointer counts its presses in detail and was handled above; one with detail 0
    // comes from a keyboard or a screen reader.
    button.addEventListener('click', e => { if (e.detail === 0) { pressKey(vk, modsNow()); used(); } });
  }

  buttons.forEach(setUp);
  queue.subscribe(({ state }) => {
    const on = state !== 'expired';
    enabled = on;
    for (const b of buttons) b.disabled = !on;
    latch.setEnabled(on);
  });
}
