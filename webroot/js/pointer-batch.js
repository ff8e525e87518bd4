// Touchpad input into requests the PC takes: moves added up, wheel turns added up with turns of their
// kind, nothing reordered, a button or a wheel turn never merged away, and every request within the
// PC's limits. Pure functions on the queue's list of items: they return a new list and change nothing.

export const EVENTS_PER_REQUEST = 60;  // the PC takes up to 64 events in one request
export const MOVE_LIMIT = 2000;        // what the PC takes in one move event, each way
export const WHEEL_LIMIT = 20;         // notches in one wheel event

export const isButtonUp = event => event.type === 'button' && event.action === 'up';
export const isButtonDown = event => event.type === 'button' && event.action === 'down';
// Buttons and wheel turns are what modifiers are held around; moves carry none.
const takesMods = event => event.type !== 'move';
const clamp = (value, limit) => Math.max(-limit, Math.min(limit, value));

// Splits a move or wheel event into pieces the PC takes.
function withinLimits(event) {
  if (event.type === 'button') return [event];
  const out = [];
  if (event.type === 'move') {
    let { dx, dy } = event;
    do {
      const x = clamp(dx, MOVE_LIMIT), y = clamp(dy, MOVE_LIMIT);
      out.push({ type: 'move', dx: x, dy: y });
      dx -= x;
      dy -= y;
    } while (dx || dy);
    return out;
  }
  let notches = event.notches;
  do {
    const part = clamp(notches, WHEEL_LIMIT);
    out.push({ ...event, notches: part });
    notches -= part;
  } while (notches);
  return out;
}

const plain = ({ type, dx, dy, button, action, notches }) =>
  type === 'move' ? { type, dx, dy } : type === 'button' ? { type, button, action } : { type, notches };

// Adds one event: into the last item while that has not gone out yet (on a slow link moves then merge,
// so the queue does not grow), else as new items made by newItem(). {type: 'move', dx, dy} |
// {type: 'button', button, action, mods} | {type: 'wheel'|'hwheel', notches, mods}.
export function addPointerEvent(items, event, newItem) {
  const out = items.slice();
  const mods = takesMods(event) ? event.mods || '' : null;
  const fits = candidate => candidate && candidate.kind === 'pointer' && !candidate.sent &&
    candidate.events.length < EVENTS_PER_REQUEST &&
    (mods === null || candidate.mods === mods || !candidate.events.some(takesMods));
  let at = out.length - 1;
  let item = fits(out[at]) ? { ...out[at], events: out[at].events.slice() } : null;
  const last = item && item.events[item.events.length - 1];
  if (last && last.type === 'move' && event.type === 'move' &&
      Math.abs(last.dx + event.dx) <= MOVE_LIMIT && Math.abs(last.dy + event.dy) <= MOVE_LIMIT) {
    item.events[item.events.length - 1] = { type: 'move', dx: last.dx + event.dx, dy: last.dy + event.dy };
    out[at] = item;
    return out;
  }
  if (last && last.type === event.type && (event.type === 'wheel' || event.type === 'hwheel') &&
      Math.abs(last.notches + event.notches) <= WHEEL_LIMIT) {
    item.events[item.events.length - 1] = { type: event.type, notches: last.notches + event.notches };
    out[at] = item;
    return out;
  }
  if (item) out[at] = item;
  for (const piece of withinLimits(event)) {
    if (!fits(item)) {
      item = { ...newItem(), kind: 'pointer', events: [], mods: '' };
      out.push(item);
      at = out.length - 1;
    }
    if (mods !== null) item.mods = mods;
    item.events.push(plain(piece));
  }
  return out;
}

// Touchpad input of an item cut down to its button-ups (null when nothing is left).
export function keepButtonUps(item) {
  const events = item.events.filter(isButtonUp);
  if (!events.length) return null;
  if (events.length === item.events.length) return item;
  return { ...item, events, mods: events.some(takesMods) ? item.mods : '' };
}
