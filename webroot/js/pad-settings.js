// The touchpad's settings: pointer speed and scroll speed, on top of the pad's own acceleration,
// remembered on the phone.
import { SPEED_MAX, SPEED_MIN } from './settings.js';

const percent = value => Math.round(value * 100) + '%';

// onChange({pointerSpeed, scrollSpeed}) after every change.
export function createPadSettings({ elements, settings, saveSettings, onChange }) {
  const { dialog, openButton, doneButton, pointerSlider, scrollSlider, pointerValue, scrollValue } = elements;

  for (const [slider, output, name] of [[pointerSlider, pointerValue, 'pointerSpeed'], [scrollSlider, scrollValue, 'scrollSpeed']]) {
    slider.min = String(SPEED_MIN);
    slider.max = String(SPEED_MAX);
    slider.value = String(settings[name]);
    output.textContent = percent(settings[name]);
    slider.addEventListener('input', () => {
      settings[name] = Number(slider.value);
      output.textContent = percent(settings[name]);
      onChange(settings);
    });
    slider.addEventListener('change', () => saveSettings(settings));
  }

  openButton.addEventListener('click', () => dialog.showModal());
  doneButton.addEventListener('click', () => dialog.close());
  // A tap beside the sheet closes it, as on any phone.
  dialog.addEventListener('click', e => { if (e.target === dialog) dialog.close(); });
  onChange(settings);
}
