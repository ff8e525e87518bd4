// The two views, Keyboard and Touchpad, switched at the bottom of the screen without a reload; the
// page remembers the last one.

export function createViews({ buttons, settings, saveSettings, onChange }) {
  function show(view) {
    if (view !== 'touchpad') view = 'keyboard';
    document.body.dataset.view = view;
    for (const b of buttons) {
      if (b.dataset.view === view) b.setAttribute('aria-current', 'page'); else b.removeAttribute('aria-current');
    }
    onChange(view);
    if (settings.view !== view) {
      settings.view = view;
      saveSettings(settings);
    }
  }
  for (const b of buttons) {
    b.addEventListener('mousedown', e => e.preventDefault());
    b.addEventListener('click', () => show(b.dataset.view));
  }
  show(settings.view);
}
