// The touchpad view: the pad's fingers go through the gesture machine to the queue, the Left click and
// Right click buttons under it hold their button while pressed, and latched modifiers (Ctrl, Alt, Shift,
// Win) go with the next click, drag or scroll.
import { GestureMachine } from './gestures.js';
import { createModifierLatch } from './modifiers.js';

export function createTouchpad({ elements, queue, settings }) {
  const { pad, strip, dragBadge, leftButton, rightButton, modButtons } = elements;
  const machine = new GestureMachine({ pointerSpeed: settings.get('pointerSpeed'), scrollSpeed: settings.get('scrollSpeed') });
  settings.subscribe((name, value) => { if (name === 'pointerSpeed' || name === 'scrollSpeed') machine[name] = value; });
  const latch = createModifierLatch(modButtons);
  const dots = new Map();
  let timer = 0;
  let modsUsed = false;
  let off = false;  // the link expired

  // The machine's events to the queue, the latched modifiers on buttons and wheel turns. They are held for
  // one click, drag or scroll, and let go once it is over: its button up, its fingers lifted.
  function deliver(events) {
    const mods = latch.current();
    for (const event of events) {
      if (mods && event.type !== 'move') {
        event.mods = mods;
        modsUsed ||= event.type !== 'button' || event.action !== 'down';
      }
    }
    if (events.length) queue.addPointer(events);
    if (modsUsed && !machine.touching) {
      modsUsed = false;
      latch.clear();
    }
    schedule();
    render();
  }

  // The machine's one timer: a tap that waits for a second touch.
  function schedule() {
    clearTimeout(timer);
    const deadline = machine.deadline;
    if (deadline !== null) timer = setTimeout(() => deliver(machine.tick(performance.now())), deadline - performance.now());
  }

  function render() {
    pad.classList.toggle('is-active', machine.touching);
    strip.classList.toggle('is-active', machine.scrollingInStrip);
    dragBadge.hidden = !machine.dragging;
  }

  function showDot(id, x, y) {
    let dot = dots.get(id);
    if (!dot) {
      dot = document.createElement('span');
      dot.className = 'pad-dot';
      pad.appendChild(dot);
      dots.set(id, dot);
    }
    dot.style.transform = 'translate(' + x + 'px, ' + y + 'px)';
  }

  function hideDot(id) {
    dots.get(id)?.remove();
    dots.delete(id);
  }

  // Event times are on the same clock as performance.now(), which the timer uses.
  function fingerOf(event) {
    const rect = pad.getBoundingClientRect();
    return { id: event.pointerId, x: event.clientX, y: event.clientY, time: event.timeStamp,
             local: { x: event.clientX - rect.left, y: event.clientY - rect.top } };
  }

  pad.addEventListener('pointerdown', e => {
    if (off || (!e.isPrimary && !machine.touching)) return;
    e.preventDefault();
    try { pad.setPointerCapture(e.pointerId); } catch (_) { /* a finger that is already gone */ }
    const finger = fingerOf(e);
    showDot(finger.id, finger.local.x, finger.local.y);
    const inStrip = strip.contains(e.target) || finger.local.x >= pad.clientWidth - strip.offsetWidth;
    deliver(machine.down({ ...finger, inStrip }));
  });
  pad.addEventListener('pointermove', e => {
    if (!machine.fingers.has(e.pointerId)) return;
    e.preventDefault();
    const finger = fingerOf(e);
    showDot(finger.id, finger.local.x, finger.local.y);
    deliver(machine.move(finger));
  });
  for (const type of ['pointerup', 'pointercancel']) {
    pad.addEventListener(type, e => {
      if (!machine.fingers.has(e.pointerId)) return;
      hideDot(e.pointerId);
      deliver(type === 'pointerup' ? machine.up(fingerOf(e)) : machine.cancel(fingerOf(e)));
    });
  }
  pad.addEventListener('contextmenu', e => e.preventDefault());

  // The buttons under the pad: down while the finger is on them, so that a finger on the pad can drag.
  function setUpButton(button, name) {
    let held = null;  // the finger holding it
    const up = e => {
      if (held === null || (e && e.pointerId !== held)) return;
      held = null;
      button.classList.remove('is-down');
      deliver([{ type: 'button', button: name, action: 'up' }]);
    };
    button.addEventListener('pointerdown', e => {
      if (held !== null || off) return;
      e.preventDefault();
      try { button.setPointerCapture(e.pointerId); } catch (_) { /* gone already */ }
      held = e.pointerId;
      button.classList.add('is-down');
      deliver([{ type: 'button', button: name, action: 'down' }]);
    });
    button.addEventListener('pointerup', up);
    button.addEventListener('pointercancel', up);
    button.addEventListener('contextmenu', e => e.preventDefault());
    // From a keyboard or a screen reader: a plain click.
    button.addEventListener('click', e => {
      if (e.detail === 0 && !off) deliver([{ type: 'button', button: name, action: 'click' }]);
    });
    return () => up();
  }
  const letGoLeft = setUpButton(leftButton, 'left');
  const letGoRight = setUpButton(rightButton, 'right');

  // Whatever the fingers hold lets go (the page is hidden, the view changes, the link expired).
  function end() {
    for (const id of [...dots.keys()]) hideDot(id);
    deliver(machine.reset());
    letGoLeft();
    letGoRight();
  }

  queue.subscribe(({ state }) => {
    if ((state === 'expired') === off) return;
    off = state === 'expired';
    pad.classList.toggle('is-disabled', off);
    leftButton.disabled = rightButton.disabled = off;
    latch.setEnabled(!off);
    if (off) end();
  });

  return { end };
}
