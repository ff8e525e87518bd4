// The page's settings, remembered on the phone, with one owner: set() checks a value, keeps it and
// tells every listener; nothing else changes them. What was stored is checked too, so that an old or
// damaged entry can only fall back to the defaults.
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

// storage: {read(), write(values)}; the browser's local storage by default.
export function createSettings(storage = { read: () => readJson(KEY, {}), write: values => writeJson(KEY, values) }) {
  const stored = storage.read();
  const values = { ...DEFAULTS };
  for (const name of Object.keys(DEFAULTS)) {
    if (stored && VALID[name](stored[name])) values[name] = stored[name];
  }
  const listeners = new Set();
  return {
    get: name => values[name],
    all: () => ({ ...values }),
    // False, and nothing changes, for an unknown name or a value out of range. save: false while a
    // slider moves (it is kept once it is let go).
    set(name, value, { save = true } = {}) {
      if (!VALID[name] || !VALID[name](value)) return false;
      const changed = values[name] !== value;
      values[name] = value;
      if (save) storage.write(values);
      if (changed) for (const listener of listeners) listener(name, value);
      return true;
    },
    subscribe(listener) {
      listeners.add(listener);
      return () => listeners.delete(listener);
    },
  };
}
