// The page's settings, remembered on the phone. What was stored is checked, so that an old or damaged
// entry can only fall back to the defaults.
import { readJson, writeJson } from './storage.js';

const KEY = 'vantoro.settings';

// Pointer and scroll speed multiply the touchpad's own curve; 1 is the curve as it is.
export const SPEED_MIN = 0.25;
export const SPEED_MAX = 3;

const DEFAULTS = {
  enterSends: false,
  live: false,
  keepHistory: false,
  view: 'keyboard',
  pointerSpeed: 1,
  scrollSpeed: 1,
};

const VALID = {
  enterSends: v => typeof v === 'boolean',
  live: v => typeof v === 'boolean',
  keepHistory: v => typeof v === 'boolean',
  view: v => v === 'keyboard' || v === 'touchpad',
  pointerSpeed: v => typeof v === 'number' && v >= SPEED_MIN && v <= SPEED_MAX,
  scrollSpeed: v => typeof v === 'number' && v >= SPEED_MIN && v <= SPEED_MAX,
};

export function loadSettings() {
  const stored = readJson(KEY, {});
  const settings = { ...DEFAULTS };
  for (const name of Object.keys(DEFAULTS)) {
    if (stored && VALID[name](stored[name])) settings[name] = stored[name];
  }
  return settings;
}

export function saveSettings(settings) {
  writeJson(KEY, settings);
}
