// What the page remembers on the phone, in the browser's local storage. Private mode or a full storage
// only means that nothing is remembered: the page works on.

export function readJson(key, fallback) {
  try {
    const value = JSON.parse(localStorage.getItem(key));
    return value === null || value === undefined ? fallback : value;
  } catch (_) {
    return fallback;
  }
}

// False when the browser did not take it.
export function writeJson(key, value) {
  try {
    localStorage.setItem(key, JSON.stringify(value));
    return true;
  } catch (_) {
    return false;
  }
}

export function forget(key) {
  try { localStorage.removeItem(key); } catch (_) { /* nothing was stored then */ }
}
