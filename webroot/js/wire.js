// The wire: how one request of the page reaches the PC and what its answer means. Nothing above this
// module knows about URLs, bodies, tokens or status codes.
//
//   const wire = createWire({ token, fetch });
//   const outcome = await wire.send(route, fields, { signal, keepalive });
//
// route   'text' | 'key' | 'pointer' | 'probe'  (probe: asks whether the PC is there and the link valid,
//         touching nothing on the PC)
// fields  [[name, value], ...] in order, names may repeat ('ev' of a touchpad batch); the request's id
//         is one of them. fieldsOf(item) makes them from a queue item.
// signal  an AbortSignal: the caller gives up on the answer (its time is over). The promise then
//         resolves as noAnswer; send() never rejects.
// keepalive  the request must outlive the page (it is being hidden or closed).
//
// outcome {kind, status}, kind one of:
//   'delivered'  the PC took it
//   'repeat'     the PC had taken this id before (it did not act again); as good as delivered
//   'expired'    the PC refuses this page's link for good (it was started again)
//   'refused'    the PC answered that it will not take this request; sending it again changes nothing
//   'retry'      the PC answered but could not act now (a fault on its side); a later try may work
//   'noAnswer'   no answer arrived, or none that could be read ({timedOut} is the caller's to add)
//
// A layer that seals requests slots in here: it turns fields into its own body, opens the answer, maps
// an answer that does not open to noAnswer, and handles "unknown session" itself by opening a new
// session and sending the same fields (the same id) again, so the queue above never sees it.

export const PATHS = { text: '/input', key: '/key', pointer: '/pointer', probe: '/key' };

export function pointerEventText(event) {
  switch (event.type) {
    case 'move': return 'move:' + event.dx + ',' + event.dy;
    case 'button': return 'button:' + event.button + ',' + event.action;
    default: return event.type + ':' + event.notches;  // wheel, hwheel
  }
}

// The fields of a queue item ({kind: 'text'|'key'|'pointer', id, ...}), or of a probe ({kind: 'probe'}).
// A POST to "/key" without a key code is checked for the token and then refused with 400 without
// touching anything: the cheap question whether the PC is there.
export function fieldsOf(item) {
  const fields = [];
  switch (item.kind) {
    case 'text':
      fields.push(['text', item.text]);
      break;
    case 'key':
      fields.push(['vk', String(item.vk)]);
      if (item.mods) fields.push(['mods', item.mods]);
      if (item.repeat > 1) fields.push(['repeat', String(item.repeat)]);
      break;
    case 'pointer':
      if (item.mods) fields.push(['mods', item.mods]);
      for (const event of item.events) fields.push(['ev', pointerEventText(event)]);
      break;
    case 'probe':
      return [['probe', '1']];
  }
  fields.push(['id', item.id]);
  return fields;
}

export function encodeFields(fields) {
  return fields.map(([name, value]) => name + '=' + encodeURIComponent(value)).join('&');
}

// What a status means. A probe is answered 400 by a PC that is there and takes the link.
export function outcomeOf(route, status) {
  if (status === 0) return { kind: 'noAnswer', status };
  if (status >= 200 && status < 300) return { kind: 'delivered', status };
  if (route === 'probe' && status === 400) return { kind: 'delivered', status };
  if (status === 403) return { kind: 'expired', status };
  if (status >= 500) return { kind: 'retry', status };
  return { kind: 'refused', status };
}

// Every request carries the access token of the page's own address, and sends no cookie and no referrer.
export function createWire({ token, fetch = globalThis.fetch.bind(globalThis) }) {
  const query = '?token=' + encodeURIComponent(token);
  return {
    async send(route, fields, { signal, keepalive = false } = {}) {
      let status = 0;
      try {
        const response = await fetch(PATHS[route] + query, {
          method: 'POST',
          headers: { 'Content-Type': 'application/x-www-form-urlencoded' },
          body: encodeFields(fields),
          cache: 'no-store',
          credentials: 'omit',
          referrerPolicy: 'no-referrer',
          keepalive,
          signal,
        });
        try { await response.arrayBuffer(); } catch (_) { /* the status is all we need */ }
        status = response.status;
      } catch (_) {
        status = 0;  // no network, refused, or given up on
      }
      return outcomeOf(route, status);
    },
  };
}

// The first part of this page's request ids (the queue numbers the rest): random, so that ids are new
// to the PC across pages and reloads. Items kept over a reload keep the ids they had.
export function newIdBase(crypto = globalThis.crypto) {
  const bytes = new Uint8Array(12);
  crypto.getRandomValues(bytes);
  return Array.from(bytes, b => b.toString(16).padStart(2, '0')).join('');
}
