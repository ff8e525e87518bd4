// What the page remembers on the phone: settings and (when turned on) the history in the browser's
// local storage; texts that wait for the PC's answer in the tab's session storage, which ends with the
// tab. Private mode or a full storage only means that nothing is remembered: the page works on.

function read(area, key, fallback) {
  try {
    const value = JSON.parse(globalThis[area].getItem(key));
    return value === null || value === undefined ? fallback : value;
  } catch (_) {
    return fallback;
  }
}

// False when the browser did not take it.
function write(area, key, value) {
  try {
    globalThis[area].setItem(key, JSON.stringify(value));
    return true;
  } catch (_) {
    return false;
  }
}

function remove(area, key) {
  try { globalThis[area].removeItem(key); } catch (_) { /* nothing was stored then */ }
}

export const readJson = (key, fallback) => read('localStorage', key, fallback);
export const writeJson = (key, value) => write('localStorage', key, value);
export const forget = key => remove('localStorage', key);

// {load(), save(value)} for one key of the tab's session storage; saving an empty list removes it.
export function sessionSlot(key) {
  return {
    load: () => read('sessionStorage', key, null),
    save: value => (Array.isArray(value) && !value.length ? remove('sessionStorage', key) : write('sessionStorage', key, value)),
  };
}
