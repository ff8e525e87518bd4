// The wire: what a request's fields become on the way to the PC, and what each answer means.
import assert from 'node:assert/strict';
import { describe, test } from 'node:test';
import { gcm } from '../../../page-libraries/node_modules/@noble/ciphers/aes.js';
import { hkdf } from '../../../page-libraries/node_modules/@noble/hashes/hkdf.js';
import { sha256 } from '../../../page-libraries/node_modules/@noble/hashes/sha2.js';
import { base64UrlDecode, base64UrlEncode, createSealing } from '../../../webroot/js/seal.js';
import { splitText } from '../../../webroot/js/text.js';
import {
  createWire, encodeFields, fieldsOf, keyBytes, NOT_THIS_START, outcomeOf, UNKNOWN_SESSION,
} from '../../../webroot/js/wire.js';

const randomBytes = n => crypto.getRandomValues(new Uint8Array(n));
const sealing = createSealing({ gcm, hkdf, sha256, randomBytes });
const SECRET = randomBytes(16);
const enc = new TextEncoder();
const concat = (...parts) => Uint8Array.from(parts.flatMap(p => [...p]));
const be64 = n => { const b = new Uint8Array(8); new DataView(b.buffer).setBigUint64(0, BigInt(n)); return b; };

// A PC that speaks the sealed forms with the page's own primitives (the C++ side is checked against
// the same forms by the vector file): it opens sessions, opens requests and seals its answers.
// script(request) may override an answer: {status, body} plain, or 'seal' for the default.
function fakePc({ secret = SECRET, script = () => 'seal', status = () => 200 } = {}) {
  const sessions = new Map();
  const pc = { calls: [], opens: 0, nonces: [], fields: [] };
  const openKey = sealing.hkdfSha256(secret, new Uint8Array(0), enc.encode('vantoro open'), 32);
  pc.fetch = async (url, init) => {
    if (init.signal?.aborted) throw new DOMException('aborted', 'AbortError');
    const route = url.split('?')[0];
    const field = new URLSearchParams(init.body).get('s');
    const bytes = base64UrlDecode(field);
    pc.calls.push({ url, init, route, kind: String.fromCharCode(bytes[1]) });
    const reply = (code, body) => ({ status: code, text: async () => body });
    const override = script(pc.calls.at(-1), pc);
    if (override === 'throw') throw new TypeError('network');
    if (override !== 'seal') return reply(override.status, override.body);
    if (bytes[1] === 0x4f) {  // open
      const header = bytes.subarray(0, 30);
      if (!sealing.aesGcmOpen(openKey, header.subarray(18, 30), concat(header, enc.encode(route)), bytes.subarray(30))) {
        return reply(403, NOT_THIS_START);
      }
      const pageRandom = bytes.subarray(2, 18);
      const id = randomBytes(16);
      const salt = concat(id, pageRandom);
      const s = { id, pageKey: sealing.hkdfSha256(secret, salt, enc.encode('vantoro page to pc'), 32),
                  pcKey: sealing.hkdfSha256(secret, salt, enc.encode('vantoro pc to page'), 32), answers: 0 };
      sessions.set(base64UrlEncode(id), s);
      pc.opens++;
      const answerHeader = concat([1, 0x6f], id, be64(0));
      const sealed = sealing.aesGcmSeal(s.pcKey, nonce(2, 0), concat(answerHeader, enc.encode(route), pageRandom),
                                        concat([0, 200], enc.encode('open')));
      s.answers = 1;
      return reply(200, base64UrlEncode(concat(answerHeader, sealed)));
    }
    const s = sessions.get(base64UrlEncode(bytes.subarray(2, 18)));
    if (!s) return reply(403, UNKNOWN_SESSION);
    const counterBytes = bytes.subarray(18, 26);
    const counter = Number(new DataView(counterBytes.buffer, counterBytes.byteOffset, 8).getBigUint64(0));
    const plain = sealing.aesGcmOpen(s.pageKey, nonce(1, counter), concat(bytes.subarray(0, 26), enc.encode(route)),
                                     bytes.subarray(26));
    if (!plain) return reply(403, NOT_THIS_START);
    pc.nonces.push(base64UrlEncode(s.id) + '/1/' + counter);
    pc.fields.push(new TextDecoder().decode(plain.subarray(2, 2 + ((plain[0] << 8) | plain[1]))));
    const code = status(pc.fields.at(-1));
    const answerCounter = s.answers++;
    pc.nonces.push(base64UrlEncode(s.id) + '/2/' + answerCounter);
    const answerHeader = concat([1, 0x41], s.id, be64(answerCounter));
    const sealed = sealing.aesGcmSeal(s.pcKey, nonce(2, answerCounter), concat(answerHeader, enc.encode(route), be64(counter)),
                                      concat([code >> 8, code & 255], enc.encode('')));
    return reply(200, base64UrlEncode(concat(answerHeader, sealed)));
  };
  pc.forget = () => sessions.clear();
  return pc;
}
function nonce(direction, counter) {
  const n = new Uint8Array(12);
  n[3] = direction;
  n.set(be64(counter), 4);
  return n;
}
const wireFor = (pc, key = SECRET) => createWire({ token: 'T0', key, sealing, fetch: pc.fetch });
const TEXT = [['text', 'pässwörd 🔑'], ['id', 'a.1']];

describe('wire', () => {
  test('each answer is one of the fixed outcomes', () => {
    const table = [
      ['text', 200, 'delivered'], ['key', 204, 'delivered'], ['pointer', 200, 'delivered'],
      ['probe', 400, 'delivered'],  // a PC that is there refuses the empty key and takes the link
      ['text', 403, 'expired'], ['probe', 403, 'expired'],
      ['text', 400, 'refused'], ['key', 413, 'refused'],
      ['text', 500, 'retry'], ['pointer', 503, 'retry'],
      ['text', 0, 'noAnswer'], ['probe', 0, 'noAnswer'],
    ];
    for (const [route, status, kind] of table) assert.equal(outcomeOf(route, status).kind, kind, route + ' ' + status);
  });

  test('fields in order, the id last; repeated names for a touchpad batch; a probe carries no key code', () => {
    assert.deepEqual(fieldsOf({ kind: 'text', text: 'a&b', id: 'x.1' }), [['text', 'a&b'], ['id', 'x.1']]);
    assert.deepEqual(fieldsOf({ kind: 'key', vk: 8, mods: 'ctrl', repeat: 3, id: 'x.2' }),
                     [['vk', '8'], ['mods', 'ctrl'], ['repeat', '3'], ['id', 'x.2']]);
    assert.equal(encodeFields(fieldsOf({ kind: 'pointer', mods: '', id: 'x.3',
      events: [{ type: 'move', dx: 1, dy: -2 }, { type: 'button', button: 'left', action: 'click' }] })),
      'ev=move%3A1%2C-2&ev=button%3Aleft%2Cclick&id=x.3');
    assert.deepEqual(fieldsOf({ kind: 'probe' }), [['probe', '1']]);
  });

  // Same-origin credentials, as the page's own files are fetched: a browser keeps a separate pool of
  // connections for requests without them, and two pools from one phone come close to the PC's limit of
  // connections per address (the PC sets no cookie, so nothing more travels).
  test('a sealed POST with the token, in the page\'s own connection pool and no referrer; the fields travel only inside "s"', async () => {
    const pc = fakePc();
    const wire = wireFor(pc);
    assert.deepEqual(await wire.send('text', TEXT, { keepalive: true }), { kind: 'delivered', status: 200 });
    assert.deepEqual(pc.calls.map(c => c.kind + ' ' + c.url), ['O /input?token=T0', 'R /input?token=T0']);
    for (const { init } of pc.calls) {
      assert.equal(init.method, 'POST');
      assert.equal(init.credentials, 'same-origin');
      assert.equal(init.referrerPolicy, 'no-referrer');
      assert.equal(init.keepalive, true);
      assert.match(init.body, /^s=[A-Za-z0-9_-]+$/);
      assert.ok(init.body.length <= 8192);
    }
    assert.deepEqual(pc.fields, [encodeFields(TEXT)]);
    // The session stays: the next request opens none.
    await wire.send('key', [['vk', '13'], ['id', 'a.2']]);
    assert.deepEqual(pc.calls.map(c => c.kind), ['O', 'R', 'R']);
    assert.equal(pc.calls[2].route, '/key');
  });

  test('what the PC\'s answer means, sealed or plain: only an answer that opens can say delivered', async () => {
    const sealedStatus = code => ({ status: () => code });
    const plainAnswer = (status, body) => ({ script: c => (c.kind === 'R' ? { status, body } : 'seal') });
    const rows = [
      ['sealed 200', 'text', sealedStatus(200), 'delivered', 200],
      ['sealed 400 to a probe', 'probe', sealedStatus(400), 'delivered', 400],
      ['sealed 400 to a text', 'text', sealedStatus(400), 'refused', 400],
      ['sealed 403', 'text', sealedStatus(403), 'expired', 403],
      ['sealed 413', 'key', sealedStatus(413), 'refused', 413],
      ['sealed 500', 'pointer', sealedStatus(500), 'retry', 500],
      ['plain 200 that does not open', 'text', plainAnswer(200, 'OK'), 'noAnswer', 0],
      ['plain 200, empty', 'text', plainAnswer(200, ''), 'noAnswer', 0],
      ['another start\'s key', 'text', plainAnswer(403, NOT_THIS_START), 'expired', 403],
      ['the guard\'s 403', 'text', plainAnswer(403, 'Forbidden'), 'expired', 403],
      ['plain 400', 'text', plainAnswer(400, 'Vantoro http 400 error'), 'refused', 400],
      ['plain 503', 'text', plainAnswer(503, ''), 'retry', 503],
      ['no network', 'text', { script: c => (c.kind === 'R' ? 'throw' : 'seal') }, 'noAnswer', 0],
      ['open refused: another start', 'text', { script: () => ({ status: 403, body: NOT_THIS_START }) }, 'expired', 403],
      ['open answered by something else', 'text', { script: () => ({ status: 200, body: 'AQ' }) }, 'noAnswer', 0],
      ['open not reached', 'probe', { script: () => 'throw' }, 'noAnswer', 0],
      ['an open under another secret', 'text', { secret: randomBytes(16) }, 'expired', 403],
    ];
    for (const [name, route, options, kind, status] of rows) {
      const fields = route === 'probe' ? [['probe', '1']] : TEXT;
      assert.deepEqual(await wireFor(fakePc(options)).send(route, fields), { kind, status }, name);
    }
  });

  test('a sealed answer given back to a later request, or to another session, does not count', async () => {
    const pc = fakePc();
    let first = null;  // the PC's sealed answer to the first request
    const replaying = async (url, init) => {
      const r = await pc.fetch(url, init);
      const body = await r.text();
      if (pc.calls.at(-1).kind !== 'R') return { status: r.status, text: async () => body };
      first ??= body;
      return { status: r.status, text: async () => first };
    };
    const wire = createWire({ token: 'T0', key: SECRET, sealing, fetch: replaying });
    assert.deepEqual(await wire.send('text', TEXT), { kind: 'delivered', status: 200 });
    assert.deepEqual(await wire.send('text', [['text', 'b'], ['id', 'a.2']]), { kind: 'noAnswer', status: 0 });
    assert.deepEqual(await wire.send('pointer', [['ev', 'wheel:1'], ['id', 'a.3']]), { kind: 'noAnswer', status: 0 });
    const other = createWire({ token: 'T0', key: SECRET, sealing, fetch: replaying });
    assert.deepEqual(await other.send('text', TEXT), { kind: 'noAnswer', status: 0 });
  });

  test('"Unknown session." opens a new session and sends the same fields once more; twice in a row gives up', async () => {
    const pc = fakePc();
    const wire = wireFor(pc);
    await wire.send('text', TEXT);
    pc.forget();
    assert.deepEqual(await wire.send('text', [['text', 'b'], ['id', 'a.2']]), { kind: 'delivered', status: 200 });
    assert.deepEqual(pc.calls.map(c => c.kind), ['O', 'R', 'R', 'O', 'R']);
    assert.deepEqual(pc.fields, [encodeFields(TEXT), 'text=b&id=a.2']);
    const stubborn = fakePc({ script: c => (c.kind === 'R' ? { status: 403, body: UNKNOWN_SESSION } : 'seal') });
    assert.deepEqual(await wireFor(stubborn).send('text', TEXT), { kind: 'noAnswer', status: 0 });
    assert.deepEqual(stubborn.calls.map(c => c.kind), ['O', 'R', 'O', 'R']);
  });

  test('requests sent at once share one open; no (key, nonce) pair repeats over sessions, reloads and retries', async () => {
    const pc = fakePc();
    const wire = wireFor(pc);
    const outcomes = await Promise.all(Array.from({ length: 8 }, (_, i) => wire.send('key', [['vk', '9'], ['id', 'k.' + i]])));
    assert.ok(outcomes.every(o => o.kind === 'delivered'));
    assert.equal(pc.opens, 1);
    // A retry of the same fields, a second page load with the same key (a reload, a duplicated tab),
    // a session the PC forgot.
    await wire.send('key', [['vk', '9'], ['id', 'k.0']]);
    const reloaded = wireFor(pc);
    await reloaded.send('key', [['vk', '9'], ['id', 'k.0']]);
    pc.forget();
    await wire.send('text', TEXT);
    assert.equal(pc.opens, 3);
    assert.equal(new Set(pc.nonces).size, pc.nonces.length, 'a (key, nonce) pair used twice');
    const counters = pc.calls.filter(c => c.kind === 'R').map(c => base64UrlDecode(new URLSearchParams(c.init.body).get('s')).subarray(2, 26));
    assert.equal(new Set(counters.map(b => base64UrlEncode(b))).size, counters.length);
  });

  test('without the key nothing is sent at all; only 22 base64url characters of 16 bytes are a key', async () => {
    const pc = fakePc();
    assert.deepEqual(await wireFor(pc, null).send('probe', [['probe', '1']]), { kind: 'expired', status: 0 });
    assert.deepEqual(await wireFor(pc, null).send('text', TEXT), { kind: 'expired', status: 0 });
    assert.equal(pc.calls.length, 0);
    const rows = [
      ['AAAAAAAAAAAAAAAAAAAAAA', 16], ['-_-_-_-_-_-_-_-_-_-_-w', 16],
      ['', null], [undefined, null], ['AAAAAAAAAAAAAAAAAAAAA', null], ['AAAAAAAAAAAAAAAAAAAAAAA', null],
      ['AAAAAAAAAAAAAAAAAAAAA+', null], ['AAAAAAAAAAAAAAAAAAAAA=', null], ['AAAAAAAAAAAAAAAAAAAAAB', null],
    ];
    for (const [text, length] of rows) assert.equal(keyBytes(text, base64UrlDecode)?.length ?? null, length, String(text));
  });

  test('a given-up request resolves as no answer, also while its session is being opened', async () => {
    const controller = new AbortController();
    controller.abort();
    const pc = fakePc();
    assert.deepEqual(await wireFor(pc).send('text', TEXT, { signal: controller.signal }), { kind: 'noAnswer', status: 0 });
    assert.equal(pc.fields.length, 0);
  });

  test('a private text says so to the PC, inside the seal', () => {
    assert.deepEqual(fieldsOf({ kind: 'text', text: 'hunter2', private: true, id: 'p.1' }),
                     [['text', 'hunter2'], ['private', '1'], ['id', 'p.1']]);
    assert.deepEqual(fieldsOf({ kind: 'text', text: 'hi', id: 'p.2' }), [['text', 'hi'], ['id', 'p.2']]);
  });

  test('the largest piece of a text, sealed with its id and "private", fits the server\'s 8,192 bytes', async () => {
    const pc = fakePc();
    const wire = wireFor(pc);
    const id = 'f'.repeat(24) + '.' + 'z'.repeat(12);
    for (const unit of ['a', ' ', '&', 'é', '€', '🔑']) {
      const [piece] = splitText(unit.repeat(10_000));
      assert.deepEqual(await wire.send('text', [['text', piece], ['private', '1'], ['id', id]]),
                       { kind: 'delivered', status: 200 }, unit);
      const body = pc.calls.at(-1).init.body;
      assert.ok(body.length <= 8192 && body.length > 7000, unit + ': ' + body.length + ' bytes');
    }
  });
});
