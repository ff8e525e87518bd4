// A row of modifier buttons (Ctrl, Alt, Shift, Win) that latch: a tapped one stays on for the next key,
// click or drag, then lets go; tapped again it lets go at once.

const ORDER = ['ctrl', 'alt', 'shift', 'win'];

export function createModifierLatch(buttons) {
  for (const button of buttons) {
    button.addEventListener('mousedown', e => e.preventDefault());  // the focus (and phone keyboard) stays
    button.addEventListener('click', () => {
      if (button.disabled) return;
      button.setAttribute('aria-pressed', String(button.getAttribute('aria-pressed') !== 'true'));
    });
  }
  return {
    // "ctrl,shift": the latched modifiers in the order the PC presses them; empty for none.
    current() {
      return buttons.filter(b => b.getAttribute('aria-pressed') === 'true').map(b => b.dataset.mod)
        .sort((a, b) => ORDER.indexOf(a) - ORDER.indexOf(b)).join(',');
    },
    clear() {
      for (const b of buttons) b.setAttribute('aria-pressed', 'false');
    },
    setEnabled(on) {
      for (const b of buttons) b.disabled = !on;
      if (!on) this.clear();
    },
  };
}
