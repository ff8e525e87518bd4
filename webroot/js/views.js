// The two views, Keyboard and Touchpad, switched at the bottom of the screen without a reload; the
// page remembers the last one.

export function createViews({ buttons, settings, onChange }) {
  function show(view) {
    document.body.dataset.view = view;
    for (const b of buttons) {
      if (b.dataset.view === view) b.setAttribute('aria-current', 'page'); else b.removeAttribute('aria-current');
    }
    onChange(view);
  }
  for (const b of buttons) {
    b.addEventListener('mousedown', e => e.preventDefault());
    b.addEventListener('click', () => settings.set('view', b.dataset.view));
  }
  settings.subscribe((name, view) => { if (name === 'view') show(view); });
  show(settings.get('view'));
}
