// A row of modifier buttons (Ctrl, Alt, Shift, Win) that latch: a tapped one stays on for the next key,
// click or drag, then lets go; tapped again it lets go at once. The latched set lives here; the buttons'
// aria-pressed only shows it.

const ORDER = ['ctrl', 'alt', 'shift', 'win'];

export function createModifierLatch(buttons) {
  const latched = new Set();
  let enabled = true;
  const render = () => {
    for (const b of buttons) {
      b.setAttribute('aria-pressed', String(latched.has(b.dataset.mod)));
      b.disabled = !enabled;
    }
  };
  for (const button of buttons) {
    button.addEventListener('mousedown', e => e.preventDefault());  // the focus (and phone keyboard) stays
    button.addEventListener('click', () => {
      if (!enabled) return;
      const mod = button.dataset.mod;
      if (latched.has(mod)) latched.delete(mod); else latched.add(mod);
      render();
    });
  }
  render();
  return {
    // "ctrl,shift": the latched modifiers in the order the PC presses them; empty for none.
    current() {
      return [...latched].sort((a, b) => ORDER.indexOf(a) - ORDER.indexOf(b)).join(',');
    },
    clear() {
      latched.clear();
      render();
    },
    setEnabled(on) {
      enabled = on;
      if (!on) latched.clear();
      render();
    },
  };
}
