// The strip of keys used while typing (Esc, Tab, arrows, Backspace, Enter): shown while the text box
// has the focus, docked at the bottom of the visual viewport, the part of the page that the phone's
// keyboard leaves visible. For a keyboard user it is one Tab stop, its keys reached with the arrows.

export function createStrip({ strip, box }) {
  let shown = !strip.hidden;
  // Without visualViewport the style sheet keeps the strip at the bottom of the window. With it, the strip
  // follows the visible area, at its normal size even when the page is zoomed.
  function place() {
    const view = window.visualViewport;
    if (!view || !shown) return;
    const scale = view.scale || 1;
    strip.classList.add('follows-view');
    strip.style.width = view.width * scale + 'px';
    strip.style.transform = 'translate(' + view.offsetLeft + 'px, ' + (view.offsetTop + view.height) + 'px) ' +
                            'scale(' + 1 / scale + ') translateY(-100%)';
  }

  function update() {
    const active = document.activeElement;
    const show = active === box || strip.contains(active);
    if (shown === show) return;
    shown = show;
    strip.hidden = !show;
    document.body.classList.toggle('typing', show);
    place();
  }

  const buttons = Array.from(strip.querySelectorAll('button'));
  buttons.forEach((b, i) => { b.tabIndex = i === 0 ? 0 : -1; });
  strip.addEventListener('keydown', e => {
    const at = buttons.indexOf(document.activeElement);
    const last = buttons.length - 1;
    const to = { ArrowRight: at + 1, ArrowLeft: at - 1, Home: 0, End: last }[e.key];
    if (at < 0 || to === undefined) return;
    e.preventDefault();
    const next = buttons[(to + buttons.length) % buttons.length];
    buttons[at].tabIndex = -1;
    next.tabIndex = 0;
    next.focus();
  });

  // Focus moves between the box and the strip's own keys without hiding it; a blur that is followed by a
  // focus at once is not seen, so the check waits for the focus to settle.
  document.addEventListener('focusin', update);
  document.addEventListener('focusout', () => setTimeout(update, 0));
  if (window.visualViewport) {
    visualViewport.addEventListener('resize', place);
    visualViewport.addEventListener('scroll', place);
  }
  update();
}
