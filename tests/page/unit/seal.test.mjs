// The page's sealing (webroot/js/seal.js) with the audited modules it is given in the page: NIST's GCM
// and RFC 5869's HKDF vectors from Debian's python3-cryptography-vectors, and the conversation that the
// PC's module sealed for it (tests/data/sealed-vectors.txt, checked from the other side by
// tests/test_sealed_sessions.cpp).
import assert from 'node:assert/strict';
import { existsSync, readFileSync } from 'node:fs';
import path from 'node:path';
import { test } from 'node:test';
import { fileURLToPath } from 'node:url';

import { gcm } from '../../../page-libraries/node_modules/@noble/ciphers/aes.js';
import { hkdf } from '../../../page-libraries/node_modules/@noble/hashes/hkdf.js';
import { sha256 } from '../../../page-libraries/node_modules/@noble/hashes/sha2.js';
import { base64UrlDecode, base64UrlEncode, createSealing, PADDING } from '../../../webroot/js/seal.js';

const root = path.resolve(path.dirname(fileURLToPath(import.meta.url)), '../../..');
const VECTORS = '/usr/lib/python3/dist-packages/cryptography_vectors';
const hex = text => Uint8Array.from((text.match(/../g) || []).map(h => parseInt(h, 16)));
const toHex = bytes => Buffer.from(bytes).toString('hex');
const systemRandom = n => crypto.getRandomValues(new Uint8Array(n));

// The records of a CAVP-style file: each starts at its Count line and carries the section it stands in.
function readVectors(relative) {
  const records = [];
  let section = {};
  for (const raw of readFileSync(path.join(VECTORS, relative), 'utf8').split('\n')) {
    const line = raw.trim();
    if (!line || line.startsWith('#')) continue;
    if (line === 'FAIL') {
      records[records.length - 1].fail = true;
      continue;
    }
    const bracketed = line.startsWith('[') && line.endsWith(']');
    const body = bracketed ? line.slice(1, -1) : line;
    const equals = body.indexOf('=');
    if (equals < 0) continue;
    const key = body.slice(0, equals).trim();
    const value = body.slice(equals + 1).trim();
    if (bracketed) section = { ...section, [key]: value };
    else if (key === 'Count' || key === 'COUNT') records.push({ fields: { [key]: value }, section, fail: false });
    else records[records.length - 1].fields[key] = value;
  }
  return records;
}

const used = r => r.section.Keylen === '256' && r.section.IVlen === '96' && r.section.Taglen === '128';
const sealing = createSealing({ gcm, hkdf, sha256, randomBytes: systemRandom });

test('AES-256-GCM matches every NIST encryption vector with a 96-bit nonce and a 128-bit tag', () => {
  const rows = readVectors('ciphers/AES/GCM/gcmEncryptExtIV256.rsp').filter(used);
  assert.equal(rows.length, 375);
  for (const { fields: f } of rows) {
    const sealed = sealing.aesGcmSeal(hex(f.Key), hex(f.IV), hex(f.AAD), hex(f.PT));
    assert.equal(toHex(sealed), f.CT + f.Tag, `Count ${f.Count}`);
  }
});

test('AES-256-GCM opens the NIST decryption vectors and refuses every FAIL row', () => {
  const rows = readVectors('ciphers/AES/GCM/gcmDecrypt256.rsp').filter(used);
  assert.equal(rows.length, 375);
  assert.equal(rows.filter(r => r.fail).length, 191);
  for (const { fields: f, fail } of rows) {
    const opened = sealing.aesGcmOpen(hex(f.Key), hex(f.IV), hex(f.AAD), hex(f.CT + f.Tag));
    if (fail) assert.equal(opened, null, `Count ${f.Count}`);
    else assert.equal(toHex(opened), f.PT, `Count ${f.Count}`);
  }
});

test('HKDF-SHA256 gives RFC 5869\'s output for its three cases', () => {
  const rows = readVectors('KDF/rfc-5869-HKDF-SHA256.txt');
  assert.equal(rows.length, 3);
  for (const { fields: f } of rows) {
    assert.equal(toHex(sealing.hkdfSha256(hex(f.IKM), hex(f.salt), hex(f.info), Number(f.L))), f.OKM);
  }
});

function readConversation() {
  const values = {};
  for (const line of readFileSync(path.join(root, 'tests/data/sealed-vectors.txt'), 'utf8').split('\n')) {
    const equals = line.indexOf('=');
    if (line && !line.startsWith('#') && equals > 0) values[line.slice(0, equals)] = line.slice(equals + 1);
  }
  return values;
}

test('the page makes the vector file\'s open and requests byte for byte and opens the PC\'s answers', () => {
  const v = readConversation();
  const randoms = [hex(v.page_random), hex(v.open_nonce)];
  const fixed = createSealing({ gcm, hkdf, sha256, randomBytes: n => {
    const bytes = randoms.shift();
    assert.equal(bytes.length, n);
    return bytes;
  } });
  const secret = hex(v.secret);
  const open = fixed.openRequest(secret, v.open_route);
  assert.equal(open.field, v.open);
  const session = fixed.takeOpenAnswer(secret, open.pageRandom, v.open_route, v.open_answer);
  assert.ok(session);
  assert.equal(toHex(session.id), v.pc_nonce);
  assert.equal(fixed.takeOpenAnswer(secret, hex('00'.repeat(16)), v.open_route, v.open_answer), null,
               'an open answer names its open');
  for (const n of ['1', '2']) {
    const request = fixed.sealRequest(session, v['route_' + n], v['fields_' + n]);
    assert.equal(request.field, v['request_' + n]);
    assert.equal(request.counter, Number(n));
    assert.deepEqual(fixed.openAnswer(session, v['route_' + n], request.counter, v['answer_' + n]),
                     { status: Number(v['status_' + n]), body: v['body_' + n] });
    // Not as the answer to another request or route.
    assert.equal(fixed.openAnswer(session, v['route_' + n], request.counter + 1, v['answer_' + n]), null);
    assert.equal(fixed.openAnswer(session, '/pointer', request.counter, v['answer_' + n]), null);
  }
});

test('a text\'s length shows only as its padded size, and a changed answer byte does not open', () => {
  const session = { id: systemRandom(16), pageKey: systemRandom(32), pcKey: systemRandom(32), next: 1 };
  const size = fields => base64UrlDecode(sealing.sealRequest(session, '/input', fields).field).length;
  assert.equal(size('text=a'), size('text=' + 'b'.repeat(PADDING - 8)));
  assert.ok(size('text=' + 'c'.repeat(PADDING)) > size('text=a'));
  const v = readConversation();
  const bytes = base64UrlDecode(v.answer_1);
  const fixedSession = createSealing({ gcm, hkdf, sha256, randomBytes: systemRandom })
    .takeOpenAnswer(hex(v.secret), hex(v.page_random), v.open_route, v.open_answer);
  for (let at = 0; at < bytes.length; at++) {
    const changed = Uint8Array.from(bytes);
    changed[at] ^= 1;
    assert.equal(sealing.openAnswer(fixedSession, v.route_1, 1, base64UrlEncode(changed)), null, `byte ${at}`);
  }
});

test('base64url round-trips and refuses what no bytes encode to', () => {
  for (let length = 0; length < 40; length++) {
    const bytes = Uint8Array.from({ length }, (_, i) => (i * 37 + 251) & 255);
    assert.deepEqual(base64UrlDecode(base64UrlEncode(bytes)), bytes);
  }
  assert.equal(base64UrlEncode(Uint8Array.of(0xfb, 0xff)), '-_8');
  for (const text of ['A', 'AB', '-_9', 'ab=c', 'a b', 'abc+', 'abc/']) assert.equal(base64UrlDecode(text), null, text);
  assert.ok(existsSync(VECTORS));
});
