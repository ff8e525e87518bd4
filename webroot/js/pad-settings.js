// The touchpad's settings: pointer speed and scroll speed, on top of the pad's own acceleration,
// remembered on the phone.
import { SPEED_MAX, SPEED_MIN } from './settings.js';

const percent = value => Math.round(value * 100) + '%';

// The sliders show the settings; a moving slider sets its value at once and keeps it when let go.
export function createPadSettings({ elements, settings }) {
  const { dialog, openButton, doneButton, pointerSlider, scrollSlider, pointerValue, scrollValue } = elements;

  for (const [slider, output, name] of [[pointerSlider, pointerValue, 'pointerSpeed'], [scrollSlider, scrollValue, 'scrollSpeed']]) {
    slider.min = String(SPEED_MIN);
    slider.max = String(SPEED_MAX);
    const show = () => {
      slider.value = String(settings.get(name));
      output.textContent = percent(settings.get(name));
    };
    show();
    settings.subscribe(changed => { if (changed === name) show(); });
    slider.addEventListener('input', () => settings.set(name, Number(slider.value), { save: false }));
    slider.addEventListener('change', () => settings.set(name, Number(slider.value)));
  }

  openButton.addEventListener('click', () => dialog.showModal());
  doneButton.addEventListener('click', () => dialog.close());
  // A tap beside the sheet closes it, as on any phone.
  dialog.addEventListener('click', e => { if (e.target === dialog) dialog.close(); });
}
