// The wire: how one request of the page reaches the PC and what its answer means. Nothing above this
// module knows about URLs, bodies, tokens, status codes or the seal.
//
//   const wire = createWire({ token, key, sealing, fetch });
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
//   'expired'    the PC refuses this page's link for good (it was started again), or the page has no key
//   'refused'    the PC answered that it will not take this request; sending it again changes nothing
//   'retry'      the PC answered but could not act now (a fault on its side); a later try may work
//   'noAnswer'   no answer arrived, or none that could be read ({timedOut} is the caller's to add)
//
// Every request is sealed (seal.js): its fields travel in one field "s" that only this start of the PC
// can open, and the PC's status comes back sealed in the answer, so only an answer that opens under this
// page's session says what became of a request. Each page load opens a session of its own on its first
// request; when the PC no longer knows it (it keeps a few dozen), a new one is opened and the same fields
// (the same id) go again, which the PC's id memory keeps from typing twice. The queue above never sees it.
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
      // The PC leaves it out of its log and out of the clipboard's history.
      if (item.private) fields.push(['private', '1']);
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

// The PC's plain answers to a sealed request that it cannot answer sealed.
export const UNKNOWN_SESSION = 'Unknown session.';
export const NOT_THIS_START = "Refused: not sealed with this start's key.";

// A session is opened again at most this many times for one request: the PC forgets a session only when
// some 32 newer ones pushed it out, so a second "unknown" at once means something else is wrong.
const OPENS_PER_REQUEST = 2;

// The key the QR code's fragment carried (22 base64url characters: 16 bytes), or null.
export function keyBytes(text, decode) {
  if (typeof text !== 'string' || !/^[A-Za-z0-9_-]{22}$/.test(text)) return null;
  const bytes = decode(text);
  return bytes && bytes.length === 16 ? bytes : null;
}

// Every request carries the access token of the page's own address, and sends no cookie and no referrer.
// key: the secret's 16 bytes, or null (the page was opened without it: nothing is sent at all).
// sealing: createSealing(...) of seal.js.
export function createWire({ token, key, sealing, fetch = globalThis.fetch.bind(globalThis) }) {
  const query = '?token=' + encodeURIComponent(token);
  let session = null;   // this page load's session, once the PC answered its open
  let opening = null;   // the open under way, which every request that waits for a session shares

  // {status, body} of one POST, or {status: 0} when none came.
  async function post(route, field, { signal, keepalive }) {
    try {
      const response = await fetch(PATHS[route] + query, {
        method: 'POST',
        headers: { 'Content-Type': 'application/x-www-form-urlencoded' },
        body: 's=' + field,  // base64url: nothing to escape
        cache: 'no-store',
        // The pool of connections the page's own files came through: a second pool for requests
        // without credentials would double the connections one phone holds (the PC sets no cookie).
        credentials: 'same-origin',
        referrerPolicy: 'no-referrer',
        keepalive,
        signal,
      });
      let body = '';
      try { body = await response.text(); } catch (_) { return { status: 0 }; }
      return { status: response.status, body };
    } catch (_) {
      return { status: 0 };  // no network, refused, or given up on
    }
  }

  // What a plain (unsealed) answer means: the PC could not open the request at all.
  function plainOutcome(route, answer) {
    if (answer.status === 403 && answer.body === UNKNOWN_SESSION) return { kind: 'unknownSession', status: 403 };
    if (answer.status === 200) return { kind: 'noAnswer', status: 0 };  // a 200 that does not open says nothing
    return outcomeOf(route, answer.status);
  }

  // The session, opened with this request's route when there is none: {session} or {outcome}.
  function sessionFor(route, options) {
    if (session) return Promise.resolve({ session });
    if (!opening) {
      opening = (async () => {
        const { field, pageRandom } = sealing.openRequest(key, PATHS[route]);
        const answer = await post(route, field, options);
        const opened = answer.status === 200 ? sealing.takeOpenAnswer(key, pageRandom, PATHS[route], answer.body) : null;
        if (opened) {
          session = opened;
          return { session };
        }
        const outcome = plainOutcome(route, answer);
        return { outcome: outcome.kind === 'unknownSession' ? { kind: 'noAnswer', status: 0 } : outcome };
      })().finally(() => { opening = null; });
    }
    return opening;
  }

  async function sendSealed(route, text, options) {
    for (let opens = 0; ; ++opens) {
      const got = await sessionFor(route, options);
      if (!got.session) return got.outcome;
      const { field, counter } = sealing.sealRequest(got.session, PATHS[route], text);
      const answer = await post(route, field, options);
      if (answer.status === 200) {
        const opened = sealing.openAnswer(got.session, PATHS[route], counter, answer.body);
        return opened ? outcomeOf(route, opened.status) : { kind: 'noAnswer', status: 0 };
      }
      const outcome = plainOutcome(route, answer);
      if (outcome.kind !== 'unknownSession') return outcome;
      if (session === got.session) session = null;  // requests still under way in it learn the same
      if (opens + 1 >= OPENS_PER_REQUEST || options.signal?.aborted) return { kind: 'noAnswer', status: 0 };
    }
  }

  return {
    async send(route, fields, { signal, keepalive = false } = {}) {
      if (!key) return { kind: 'expired', status: 0 };  // without the key nothing goes out
      try {
        return await sendSealed(route, encodeFields(fields), { signal, keepalive });
      } catch (_) {
        return { kind: 'noAnswer', status: 0 };  // the platform's random source failed, or the like
      }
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
